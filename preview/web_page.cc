// The one page the run serves in the browser: the device dialog, the wait
// between it and the preview, and the preview. Everything it needs is in it;
// it loads nothing from elsewhere. It learns what to show from state, sends
// the user's answer to answer, calls in every few seconds while it is open and says
// gone when it is closed.
namespace ech35 {

// Holds markup, styles and script as one constant text. The script is a small state machine: poll
// fetches the state, a changed seq selects the dialog, the preview, the wait or the end, and the
// matching function fills that part of the page. The user's answer goes back through send, stamped
// with the seq it belongs to, and the reply decides whether the page stays open for a correction,
// waits or finishes. The variables at the top of the script (seq, view, total, ended, busy) are
// shared by these paths, so a new view must fit them all.
extern const char kWebPage[];
// The delimiter ech35page lets the text hold quotes, backslashes and a bracket followed by a
// quote, as in the title that ends in "página)"; a plain raw string would stop there. The text may
// hold anything but the closing sequence with that delimiter. The page declares itself UTF-8, so
// its accented letters must reach the browser as UTF-8 bytes. The array ends in a null, which
// sizeof counts and strlen does not.
const char kWebPage[] = R"ech35page(<!DOCTYPE html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>ECH35 · Facturas de venta</title>
<style>
  :root { --barra: 52px; --fondo: #5f6368; --panel: #f1f3f4; --borde: #c4c7c5; --acento: #0b57d0; }
  * { box-sizing: border-box; }
  html, body { margin: 0; height: 100%; font: 14px/1.4 "Liberation Sans", Arial, sans-serif; color: #1f1f1f; }
  body { background: var(--fondo); display: flex; flex-direction: column; }
  header { min-height: var(--barra); flex: none; display: flex; flex-wrap: wrap; align-items: center; gap: 6px;
           padding: 6px 10px; background: var(--panel); border-bottom: 1px solid var(--borde); }
  header h1 { font-size: 15px; margin: 0 12px 0 0; white-space: nowrap; }
  header .grupo { display: flex; align-items: center; gap: 4px; padding: 0 8px; border-left: 1px solid var(--borde);
                  white-space: nowrap; }
  #acciones { margin-left: auto; }
  button { font: inherit; padding: 5px 10px; border: 1px solid var(--borde); border-radius: 4px; background: #fff;
           cursor: pointer; }
  button:hover { background: #e8eaed; }
  button[aria-pressed="true"] { background: #d3e3fd; border-color: var(--acento); }
  button.principal { background: var(--acento); color: #fff; border-color: var(--acento); }
  button.principal:hover { background: #0842a0; }
  button:disabled { opacity: .5; cursor: default; }
  input[type=number].pagina { width: 4.5em; font: inherit; padding: 4px; }
  #porcentaje { min-width: 3.5em; text-align: right; }
  .corto { display: none; }
  main { flex: 1; overflow: auto; position: relative; }
  #hojas { display: flex; flex-direction: column; align-items: center; gap: 16px; padding: 16px; }
  .hoja { background: #fff; box-shadow: 0 1px 4px rgba(0,0,0,.5); line-height: 0; max-width: none; }
  .hoja img { display: block; }
  .ancho .hoja { width: 100%; }
  .ancho .hoja img { width: 100%; height: auto; }
  .pagina-completa .hoja img { height: var(--alto, calc(100vh - var(--barra) - 32px)); width: auto; }
  .escala { align-items: flex-start; }
  .escala .hoja { margin: 0 auto; }
  .hoja img:not([data-cargada]) { min-width: 300px; aspect-ratio: 8.5 / 11; }
  .aviso { max-width: 34em; margin: 12vh auto; background: #fff; padding: 24px 28px; border-radius: 6px;
           box-shadow: 0 1px 6px rgba(0,0,0,.4); }
  .aviso h2 { margin-top: 0; font-size: 18px; }
  .aviso p { overflow-wrap: anywhere; }  /* a long path breaks rather than widen the page */
  form.dialogo { max-width: 34em; margin: 6vh auto; background: #fff; padding: 20px 28px; border-radius: 6px;
                 box-shadow: 0 1px 6px rgba(0,0,0,.4); }
  form.dialogo h2 { margin: 0 0 14px; font-size: 18px; }
  form.dialogo label { display: grid; grid-template-columns: 9em 1fr; align-items: center; gap: 10px; margin: 8px 0; }
  form.dialogo input[type=text], form.dialogo input[type=number] { font: inherit; padding: 5px; width: 100%; min-width: 0; }
  form.dialogo .nota { margin: -6px 0 0 calc(9em + 10px); font-size: 12px; color: #555; }
  form.dialogo .botones { display: flex; justify-content: flex-end; gap: 8px; margin-top: 18px; }
  [aria-invalid="true"] { outline: 2px solid #b3261e; }
  #mensaje { color: #b3261e; min-height: 1.4em; margin: 10px 0 0; }
  #sin-imprimir { display: none; }
  [hidden] { display: none !important; }
  /* A phone: the bar in two rows, short labels, the dialog across the screen. */
  @media (max-width: 720px) {
    header { padding: 6px; gap: 4px; }
    header h1 { display: none; }
    header .grupo { padding: 0; border-left: none; gap: 3px; }
    button { padding: 5px 8px; }
    .largo { display: none; }
    .corto { display: inline; }
    #hojas { padding: 8px; gap: 8px; }
    .aviso, form.dialogo { margin: 12px; padding: 16px; }
    form.dialogo label { grid-template-columns: 6.5em 1fr; gap: 8px; }
    form.dialogo .nota { margin-left: calc(6.5em + 8px); }
  }
  /* The browser's own printing: every page of the run, one to a sheet, when
     all have been drawn here; else a note that Imprimir prints them. */
  @page { margin: 0; }
  @media print {
    html, body { height: auto; background: #fff; display: block; }
    header, #aviso, #dialogo { display: none !important; }
    main { overflow: visible; }
    #hojas { display: block; padding: 0; }
    .hoja { box-shadow: none; width: 100% !important; break-after: page; }
    .hoja:last-child { break-after: auto; }
    .hoja img { width: 100% !important; height: auto !important; }
    body.incompleta #hojas { display: none !important; }
    body.incompleta #sin-imprimir { display: block; margin: 2cm; font-size: 14pt; }
  }
</style>
</head>
<body>
<header id="barra">
  <h1 id="titulo">ECH35</h1>
  <div id="navegacion" class="grupo" hidden>
    <button type="button" data-nav="first" title="Primera página">&laquo;</button>
    <button type="button" data-nav="previous" title="Página anterior">&lsaquo;</button>
    <label>Página <input id="numero" class="pagina" type="number" min="1" value="1" aria-label="Número de página"></label>
    <span>de <span id="total">0</span></span>
    <button type="button" data-nav="next" title="Página siguiente">&rsaquo;</button>
    <button type="button" data-nav="last" title="Última página">&raquo;</button>
  </div>
  <div id="zoom" class="grupo" hidden>
    <button type="button" data-zoom="ancho" aria-pressed="true" title="Ajustar al ancho"><span class="largo">Ajustar al ancho</span><span class="corto">&harr;</span></button>
    <button type="button" data-zoom="pagina-completa" aria-pressed="false" title="Página completa"><span class="largo">Página completa</span><span class="corto">&#9645;</span></button>
    <button type="button" data-zoom="real" aria-pressed="false" title="Tamaño real">100 %</button>
    <button type="button" data-zoom="menos" title="Alejar (tecla -)">&minus;</button>
    <span id="porcentaje" aria-live="polite"></span>
    <button type="button" data-zoom="mas" title="Acercar (tecla +)">+</button>
  </div>
  <div id="acciones" class="grupo" hidden>
    <button type="button" class="principal" data-action="print" title="Imprimir (Ctrl+P)">Imprimir</button>
    <button type="button" data-action="close" title="Cerrar (Esc)">Cerrar</button>
  </div>
</header>
<main id="area">
  <div id="hojas" class="ancho" hidden></div>
  <form id="dialogo" class="dialogo" hidden novalidate>
    <h2 id="dialogo-titulo">Dispositivo de salida</h2>
    <label>Destino <input type="text" data-field="KRD:DESTINO" list="destinos" maxlength="9" autocomplete="off"></label>
    <div class="nota">Disco, Archivo, MetaFile, o vacío para la impresora</div>
    <datalist id="destinos"><option value="Disco"><option value="Archivo"><option value="MetaFile"></datalist>
    <label>Archivo <input type="text" data-field="KRD:TMPFILE" maxlength="60" autocomplete="off"></label>
    <label>Copias <input type="number" data-field="KRD:NCOPIAS" min="1" max="999" step="1"></label>
    <label>Impresora <input type="text" data-field="KRD:GENPRINT" maxlength="30" autocomplete="off"></label>
    <label>Fuente <input type="text" data-field="KRD:TYPEFACE" maxlength="20" autocomplete="off"></label>
    <div class="nota">Una fuente para todo el formato; vacío: las del diseño</div>
    <label>Orientación <span><input type="checkbox" data-field="KRD:LANDSCAPE"> Horizontal</span></label>
    <p id="mensaje" role="alert"></p>
    <div class="botones">
      <button type="submit" class="principal" data-action="confirm">Aceptar</button>
      <button type="button" data-action="cancel">Cancelar</button>
    </div>
  </form>
  <div id="aviso" class="aviso" hidden><h2 id="aviso-titulo"></h2><p id="aviso-texto"></p></div>
  <p id="sin-imprimir">Aún no se han dibujado todas las páginas aquí. Use el botón Imprimir (o Ctrl+P) de la vista
    previa: imprime todas las páginas de la ejecución.</p>
</main>
<script>
"use strict";
(function () {
  const base = location.pathname.endsWith("/") ? location.pathname : location.pathname + "/";
  const $ = (id) => document.getElementById(id);
  let seq = -1, view = "", total = 0, ended = false, busy = false, previewFollows = false, failedPolls = 0;

  function show(part) {
    for (const id of ["hojas", "dialogo", "aviso"]) $(id).hidden = id !== part;
    const preview = part === "hojas";
    $("navegacion").hidden = !preview;
    $("zoom").hidden = !preview;
    $("acciones").hidden = !preview;
  }

  function notice(title, text) {
    $("aviso-titulo").textContent = title;
    $("aviso-texto").textContent = text || "";
    show("aviso");
  }

  function finish(title, text) {
    ended = true;
    notice(title, text);
    document.title = "ECH35 · " + title;
  }

  async function send(action, fields) {
    const r = await fetch(base + "answer", {
      method: "POST", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ seq: seq, action: action, fields: fields || {} })
    });
    let body = {};
    try { body = await r.json(); } catch (e) { }
    return { status: r.status, body: body };
  }

  // The dialog.
  function fillDialog(state) {
    $("dialogo-titulo").textContent = "Dispositivo de salida" + (state.proceso ? " · " + state.proceso : "");
    for (const input of $("dialogo").querySelectorAll("[data-field]")) {
      const v = state.fields[input.dataset.field];
      if (input.type === "checkbox") input.checked = !!v; else input.value = v == null ? "" : String(v);
      input.removeAttribute("aria-invalid");
    }
    $("mensaje").textContent = "";
    show("dialogo");
    const first = $("dialogo").querySelector("[data-field]");
    if (first) first.focus();
  }

  function dialogFields() {
    const f = {};
    for (const input of $("dialogo").querySelectorAll("[data-field]"))
      f[input.dataset.field] = input.type === "checkbox" ? input.checked : input.value;
    return f;
  }

  async function answerDialog(action) {
    if (busy) return;
    busy = true;
    try {
      const r = await send(action, action === "confirm" ? dialogFields() : {});
      if (r.status === 200) {
        if (action === "cancel") finish("Impresión cancelada", "Puede cerrar esta pestaña.");
        else if (previewFollows) { view = "wait"; notice("Preparando las páginas…", "La vista previa aparecerá aquí."); }
        else finish("Dispositivo aceptado", "La impresión sigue. Puede cerrar esta pestaña.");
        return;
      }
      for (const input of $("dialogo").querySelectorAll("[data-field]"))
        input.setAttribute("aria-invalid", input.dataset.field === r.body.field ? "true" : "false");
      $("mensaje").textContent = r.body.error || "La respuesta no fue aceptada.";
    } catch (e) {
      finish("Sin conexión", "El programa ya no atiende esta página.");
    } finally {
      busy = false;
    }
  }

  $("dialogo").addEventListener("submit", (e) => { e.preventDefault(); answerDialog("confirm"); });
  $("dialogo").querySelector('[data-action="cancel"]').addEventListener("click", () => answerDialog("cancel"));

  // The preview.
  // Runs of this many pages or fewer are all drawn ahead, so that the
  // browser's own printing finds every page; longer runs draw the pages as
  // they are shown, and print through Imprimir.
  const drawnAhead = 60;
  let target = "", mode = "ancho", scale = 1;

  function fillPreview(state) {
    total = state.pages;
    target = state.target || "";
    const hojas = $("hojas");
    hojas.replaceChildren();
    for (let n = 1; n <= total; n++) {
      const hoja = document.createElement("div");
      hoja.className = "hoja";
      hoja.dataset.page = String(n);
      const img = document.createElement("img");
      img.alt = "Página " + n;
      img.loading = total <= drawnAhead ? "eager" : "lazy";
      img.decoding = "async";
      img.addEventListener("load", () => {
        img.setAttribute("data-cargada", "");
        sizeImage(img);
        if (view === "preview") showScale();
      });
      img.src = base + "page/" + n + "?v=" + seq;
      hoja.appendChild(img);
      hojas.appendChild(hoja);
    }
    $("total").textContent = String(total);
    $("numero").max = String(Math.max(total, 1));
    document.title = "ECH35 · Vista previa (" + total + (total === 1 ? " página)" : " páginas)");
    $("titulo").textContent = "Vista previa";
    if (total === 0) {
      const vacio = document.createElement("div");
      vacio.className = "aviso";
      vacio.textContent = "La ejecución no produjo páginas.";
      hojas.appendChild(vacio);
    }
    show("hojas");
    fitHeight();
    goTo(state.first || 1);
    showScale();
  }

  function current() {
    const area = $("area"), top = area.getBoundingClientRect().top;
    let n = 1;
    for (const hoja of $("hojas").children) {
      if (hoja.getBoundingClientRect().top - top <= area.clientHeight / 3) n = Number(hoja.dataset.page); else break;
    }
    return n;
  }

  function goTo(n) {
    if (total < 1) return;
    n = Math.min(Math.max(1, Math.round(n) || 1), total);
    const hoja = $("hojas").querySelector('[data-page="' + n + '"]');
    if (hoja) hoja.scrollIntoView({ block: "start" });
    $("numero").value = String(n);
  }

  // Zoom: fit the width, the whole page, or a scale of the real size (100 %
  // is the page at its size on paper).
  function sizeImage(img) {
    img.style.width = mode === "escala" ? Math.round((img.naturalWidth || 816) * scale) + "px" : "";
  }

  function fitHeight() {
    document.documentElement.style.setProperty("--alto", Math.max(100, $("area").clientHeight - 32) + "px");
  }

  // The scale the current page is shown at.
  function shownScale() {
    const hoja = $("hojas").querySelector('[data-page="' + current() + '"]');
    const img = hoja && hoja.querySelector("img");
    if (!img || !img.naturalWidth) return mode === "escala" ? scale : 1;
    return img.clientWidth / img.naturalWidth;
  }

  function showScale() {
    $("porcentaje").textContent = total > 0 ? Math.round(shownScale() * 100) + " %" : "";
  }

  function zoom(to, factor) {
    const n = current();
    if (factor) { scale = Math.min(4, Math.max(0.25, shownScale() * factor)); to = "escala"; }
    if (to === "real") { scale = 1; to = "escala"; }
    mode = to;
    $("hojas").className = mode;
    for (const o of document.querySelectorAll("[aria-pressed]"))
      o.setAttribute("aria-pressed", String(o.dataset.zoom === mode || (o.dataset.zoom === "real" && mode === "escala" && scale === 1)));
    for (const img of $("hojas").querySelectorAll("img")) sizeImage(img);
    goTo(n);
    showScale();
  }

  $("area").addEventListener("scroll", () => { if (view === "preview") $("numero").value = String(current()); });
  window.addEventListener("resize", () => { fitHeight(); if (view === "preview") showScale(); });
  $("numero").addEventListener("change", () => goTo(Number($("numero").value)));
  for (const b of document.querySelectorAll("[data-nav]")) {
    b.addEventListener("click", () => {
      const n = current();
      goTo({ first: 1, previous: n - 1, next: n + 1, last: total }[b.dataset.nav]);
    });
  }
  for (const b of document.querySelectorAll("[data-zoom]")) {
    b.addEventListener("click", () => {
      if (b.dataset.zoom === "mas") zoom(null, 1.25);
      else if (b.dataset.zoom === "menos") zoom(null, 1 / 1.25);
      else zoom(b.dataset.zoom);
    });
  }
  document.addEventListener("keydown", (e) => {
    const command = e.ctrlKey || e.metaKey;
    if (view === "dialog" && e.key === "Escape") { e.preventDefault(); answerDialog("cancel"); return; }
    if (view !== "preview") return;
    // Ctrl+P prints the run's pages, as Imprimir does, not this window.
    if (command && !e.altKey && (e.key === "p" || e.key === "P")) { e.preventDefault(); answerPreview("print"); return; }
    if (e.key === "Escape") { e.preventDefault(); answerPreview("close"); return; }
    if (command || e.altKey || e.target.tagName === "INPUT") return;
    if (e.key === "+" || e.key === "=") { zoom(null, 1.25); e.preventDefault(); }
    if (e.key === "-") { zoom(null, 1 / 1.25); e.preventDefault(); }
    if (e.key === "PageDown" || e.key === "ArrowRight") { goTo(current() + 1); e.preventDefault(); }
    if (e.key === "PageUp" || e.key === "ArrowLeft") { goTo(current() - 1); e.preventDefault(); }
    if (e.key === "Home") { goTo(1); e.preventDefault(); }
    if (e.key === "End") { goTo(total); e.preventDefault(); }
  });
  // The browser's own printing prints every page only once all are drawn.
  window.addEventListener("beforeprint", () => {
    const drawn = $("hojas").querySelectorAll("img[data-cargada]").length;
    document.body.classList.toggle("incompleta", view !== "preview" || drawn < total);
  });

  async function answerPreview(action) {
    if (busy) return;
    busy = true;
    for (const b of document.querySelectorAll("[data-action]")) b.disabled = true;
    try {
      const r = await send(action);
      if (r.status === 200) {
        if (action === "print")
          finish("Impresión enviada", (target || "Las páginas se imprimen.") + " Puede cerrar esta pestaña.");
        else finish("Vista previa cerrada", "No se imprimió nada. Puede cerrar esta pestaña.");
        return;
      }
      finish("Vista previa terminada", r.body.error || "");
    } catch (e) {
      finish("Sin conexión", "El programa ya no atiende esta página.");
    } finally {
      busy = false;
    }
  }
  $("acciones").querySelector('[data-action="print"]').addEventListener("click", () => answerPreview("print"));
  $("acciones").querySelector('[data-action="close"]').addEventListener("click", () => answerPreview("close"));

  // Every state call says whether the page is on the screen: the run takes
  // an on-screen page that stops calling as closed within seconds (a closed
  // tab may never send its "gone"), a hidden one, whose timers the browser
  // may slow to one a minute, only after minutes. A page put out of sight
  // still calls within seconds, and says so.
  function shownHeader() {
    return { "X-Page-Shown": document.visibilityState === "visible" ? "1" : "0" };
  }

  // What the run asks for now.
  async function poll() {
    if (ended) return;
    let state;
    try {
      const r = await fetch(base + "state", { cache: "no-store", headers: shownHeader() });
      if (!r.ok) throw new Error(String(r.status));
      state = await r.json();
    } catch (e) {
      // One call that fails (a busy machine, a connection closed as it was
      // reused) is asked again; only a run that stays silent ends the page.
      if (++failedPolls < 5) { setTimeout(poll, 1000); return; }
      if (view === "dialog" || view === "preview" || view === "wait")
        finish("Ventana terminada", "El programa ya no atiende esta página.");
      return;
    }
    failedPolls = 0;
    if (state.seq !== seq) {
      seq = state.seq;
      if (state.view === "dialog") { view = "dialog"; previewFollows = !!state.preview; fillDialog(state); }
      else if (state.view === "preview") { view = "preview"; fillPreview(state); }
      else if (state.view === "wait") { view = "wait"; notice(state.message || "Un momento…", state.text || ""); }
      else { view = "done"; finish(state.message || "Listo", "Puede cerrar esta pestaña."); }
    }
    setTimeout(poll, view === "wait" ? 500 : 3000);
  }

  // Said also when the page gave up on the run: a run still waiting then
  // learns that nobody is left to answer it.
  window.addEventListener("pagehide", () => { if (view !== "done") navigator.sendBeacon(base + "gone", ""); });
  poll();
})();
</script>
</body>
</html>
)ech35page";

}  // namespace ech35
