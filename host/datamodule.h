// The host's data module: relation managers (RELATE:), access managers
// (ACCESS:) and the tables' own operations, over the record buffers of the
// calling thread.
//
// Every operation answers as the host does: 0 for success, or an error state
// that the caller tests at once. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/records.h"

namespace ech35 {

class Database;

enum class Table : uint8_t { FCT, FCTI, PRO, CIU, IPF, CPTV, RET, GCSS, DTS, WDUM, CVRV };
enum class Key : uint8_t { PROLLAVE, CIULLAVE, IPFLLAVE, CPTVLLAVE };

const char* table_name(Table t);
const char* key_name(Key k);

// Error codes of the data module.
constexpr int kNoError = 0;
constexpr int kRecordNotFound = 35;
constexpr int kEndOfFile = 33;
constexpr int kFileNotOpen = 37;
constexpr int kDatabaseError = 90;

// Whether an answer of Next, Fetch or ErrorCode is a failed read (the
// database could not be read) rather than the end of the rows or a row that
// is not there.
inline bool read_failed(int code) { return code != kNoError && code != kEndOfFile && code != kRecordNotFound; }

class DataModule {
 public:
  explicit DataModule(Records& records) : rec(records) {}
  virtual ~DataModule() = default;

  // RELATE:<table> open and close. The argument is the host's mode byte.
  virtual uint8_t RelateOpen(Table t, uint8_t mode) = 0;
  virtual uint8_t RelateClose(Table t, uint8_t mode) = 0;
  // ACCESS:<table> use; kind 2 makes the table readable by key.
  virtual uint8_t UseFile(Table t, uint8_t kind) = 0;

  // The table's SQL statement (FCT, FCTI): the text is run as given; its rows
  // are then read with Next.
  virtual void SetSQL(Table t, std::string_view sql) = 0;
  // A statement that SetSQL(t, sql) will be given soon, told in the order the
  // statements will come: the data module may read it ahead. What every call
  // answers stays the same; the default ignores it.
  virtual void Expect(Table t, std::string_view sql) {
    (void)t;
    (void)sql;
  }
  // How many statements ahead of SetSQL those told are worth telling (see
  // Database::ExpectAhead, whose default this is).
  virtual size_t ExpectAhead() const { return 24; }
  // ACCESS:<table> next row: 0 and the row in the record buffer; kEndOfFile at
  // the end of the rows; any other code when the rows could not be read (a
  // failing statement, a lost connection, a row without a column the record
  // needs), with the cause in Error().
  virtual int Next(Table t) = 0;
  // ACCESS:<table> fetch by key, with the key fields set in the buffer: 0 and
  // the row in the buffer, kRecordNotFound when there is no such row, any
  // other code when the table could not be read (the buffer is then unchanged).
  virtual int Fetch(Key k) = 0;
  // Get by key on the table: the row in the buffer, or a pending error that
  // ErrorCode / Error report until the next operation (codes as for Fetch).
  virtual void Get(Key k) = 0;
  virtual int ErrorCode() const = 0;
  virtual std::string Error() const = 0;
  // Clears a record buffer: texts empty, numbers zero.
  virtual void Clear(Table t);

  // Problems of the backend met so far (a lost connection, a failing statement,
  // a row left out for a code longer than its field), in UTF-8, oldest first;
  // a failed read's is the text Error() gave for it. Read by the
  // tools for their reports; the module itself never looks.
  virtual std::vector<std::string> BackendProblems() const { return {}; }
  // Rows of table t (FCT, FCTI) left out so far for a code that does not fit
  // its field (each among the backend problems), so that a consecutive whose
  // every header row was left out is not also taken for one without any.
  virtual int64_t RowsLeftOut(Table t) const {
    (void)t;
    return 0;
  }

  Records& rec;
};

// The data module over a SQL database. Texts are converted between the
// database's UTF-8 and the buffers' Windows-1252; NULL reads as blank or zero.
// A free text longer than its field is cut; one holding a zero byte ends
// there, and that is named among the backend problems. A code or key (a
// customer or city code, an item's concept, nature, concept variable, a
// concept's kind, nature, class, group, digit) is never cut into another.
// Trailing blanks are padding: a value longer than its field only by them is
// the value without them. A row that holds a code longer than its field
// otherwise matches nothing (a header or item row is not delivered, a
// fetched row is not found); a customer's city code travels whole, and the
// look-up of a key that does not fit finds nothing (a city code of six
// characters, an item's concept of five as a concept variable's). Each is
// named once among the backend problems, with the invoice, the column and
// the value. The schema refuses such values; only a database written
// without it can hold them (or an item's concept that is longer than a
// concept variable's).
std::unique_ptr<DataModule> make_sql_data_module(Database& db, Records& records);

}  // namespace ech35
