-- The invoice module's database. One file for both backends: SQLite and
-- PostgreSQL read these types alike (dates as DATE, ISO text YYYY-MM-DD in
-- SQLite; amounts as DOUBLE PRECISION).
--
-- Every text column that a record field receives is declared with that
-- field's width, in characters, so that a longer value is refused when it is
-- written: VARCHAR(n) is enforced by PostgreSQL, and the CHECK on length by
-- SQLite, which keeps VARCHAR(n) as plain text (on PostgreSQL the CHECK says
-- the same again). A code cut to its field could turn into another, valid
-- one ("DBX" into "DB").

-- Invoice headers. One consecutive may have several header rows.
CREATE TABLE IF NOT EXISTS FCT (
  CNSFCT       VARCHAR(40) NOT NULL CHECK (length(CNSFCT) <= 40),
  TERCERO      VARCHAR(20) CHECK (length(TERCERO) <= 20),
  N_FACTURA    VARCHAR(16) CHECK (length(N_FACTURA) <= 16),
  F_FACTURA    DATE,
  F_VENCE      DATE,
  DES_CONCEPTO VARCHAR(4000) CHECK (length(DES_CONCEPTO) <= 4000)
);
CREATE INDEX IF NOT EXISTS FCT_CNSFCT ON FCT (CNSFCT);

-- Invoice items.
CREATE TABLE IF NOT EXISTS FCTI (
  CNSFCT     VARCHAR(40) NOT NULL CHECK (length(CNSFCT) <= 40),
  COD_IPF    VARCHAR(30) CHECK (length(COD_IPF) <= 30),
  VALOR      DOUBLE PRECISION,
  NATURALEZA VARCHAR(2) CHECK (length(NATURALEZA) <= 2),
  CONCEPTO   VARCHAR(10) CHECK (length(CONCEPTO) <= 10),
  CLAVE_CPTV VARCHAR(20) CHECK (length(CLAVE_CPTV) <= 20),
  TASA       DOUBLE PRECISION
);
CREATE INDEX IF NOT EXISTS FCTI_CNSFCT ON FCTI (CNSFCT);

-- Third parties (customers).
CREATE TABLE IF NOT EXISTS PRO (
  TERCERO     VARCHAR(20) PRIMARY KEY CHECK (length(TERCERO) <= 20),
  RAZONSOCIAL VARCHAR(200) CHECK (length(RAZONSOCIAL) <= 200),
  DIRECCION   VARCHAR(160) CHECK (length(DIRECCION) <= 160),
  TELEFONOS   VARCHAR(35) CHECK (length(TELEFONOS) <= 35),
  NIT         VARCHAR(20) CHECK (length(NIT) <= 20),
  DIGITO      VARCHAR(10) CHECK (length(DIGITO) <= 10),
  CIUDAD      VARCHAR(5) CHECK (length(CIUDAD) <= 5)
);

-- Cities.
CREATE TABLE IF NOT EXISTS CIU (
  CODIGO VARCHAR(5) PRIMARY KEY CHECK (length(CODIGO) <= 5),
  NOMBRE VARCHAR(160) CHECK (length(NOMBRE) <= 160)
);

-- Item concepts, per company.
CREATE TABLE IF NOT EXISTS IPF (
  CIA        VARCHAR(20) NOT NULL CHECK (length(CIA) <= 20),
  COD_IPF    VARCHAR(30) NOT NULL CHECK (length(COD_IPF) <= 30),
  DES_IPF    VARCHAR(100) CHECK (length(DES_IPF) <= 100),
  TIPO       VARCHAR(1) CHECK (length(TIPO) <= 1),
  NATURALEZA VARCHAR(2) CHECK (length(NATURALEZA) <= 2),
  CLASE      VARCHAR(1) CHECK (length(CLASE) <= 1),
  GRUPO      VARCHAR(2) CHECK (length(GRUPO) <= 2),
  SUBGRUPO   VARCHAR(1) CHECK (length(SUBGRUPO) <= 1),
  PRIMARY KEY (CIA, COD_IPF)
);

-- Concept variables: the caption of a (concept, key).
CREATE TABLE IF NOT EXISTS CPTV (
  CONCEPTO    VARCHAR(4) NOT NULL CHECK (length(CONCEPTO) <= 4),
  CLAVE       VARCHAR(12) NOT NULL CHECK (length(CLAVE) <= 12),
  DESCRIPCION VARCHAR(100) CHECK (length(DESCRIPCION) <= 100),
  PRIMARY KEY (CONCEPTO, CLAVE)
);

-- Values of the concept variables.
CREATE TABLE IF NOT EXISTS CVRV (
  VARIABLE TEXT NOT NULL,
  CONCEPTO VARCHAR(10) NOT NULL CHECK (length(CONCEPTO) <= 10),
  CLAVE    VARCHAR(20) NOT NULL CHECK (length(CLAVE) <= 20),
  VALOR    TEXT,
  PRIMARY KEY (VARIABLE, CONCEPTO, CLAVE)
);

-- Tables the module opens and closes but does not read.
CREATE TABLE IF NOT EXISTS RET  (ID TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS GCSS (ID TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS DTS  (ID TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS WDUM (ID TEXT PRIMARY KEY);

-- Parameter store of the utility library. CIA '' holds the value for all
-- companies.
CREATE TABLE IF NOT EXISTS VSV (
  CIA    VARCHAR(20) NOT NULL CHECK (length(CIA) <= 20),
  NOMBRE TEXT NOT NULL,
  VALOR  TEXT,
  PRIMARY KEY (CIA, NOMBRE)
);

-- Permissions of the operator library: a user may run a process of an
-- application. PROCESO '' grants every process of the application.
CREATE TABLE IF NOT EXISTS PERMISOS (
  USUARIO    VARCHAR(30) NOT NULL CHECK (length(USUARIO) <= 30),
  APLICACION VARCHAR(12) NOT NULL CHECK (length(APLICACION) <= 12),
  PROCESO    VARCHAR(25) NOT NULL CHECK (length(PROCESO) <= 25),
  PRIMARY KEY (USUARIO, APLICACION, PROCESO)
);
