// The calculator page: reads the fields, asks the WebAssembly module for the
// results, shows them and plots them; hands tables to a worker that runs
// them through the batch code. Every number and every message shown comes
// from the module; this script only places them.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const svgNamespace = "http://www.w3.org/2000/svg";
  let module = null;
  let description = null;

  // The module's WebAssembly, compiled once for the page and its workers
  // from the data URI in which the module's script holds it.
  const wasmModule = (() => {
    const script = $("talvore_module").textContent;
    const base64 = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(script)[1];
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return WebAssembly.compile(bytes);
  })();

  function createModule() {
    return wasmModule.then((compiled) => createTalvoreModule({ wasmModule: compiled }));
  }

  function describe() {
    return JSON.parse(module.ccall("talvore_describe", "string", [], []));
  }

  // ---- the results' elements, made once from the module's description

  // A term of the results, explained by the glossary on hover and on focus.
  function termElement(text, termKey) {
    const term = document.createElement("span");
    term.className = "term";
    term.textContent = text;
    term.tabIndex = 0;
    term.dataset.term = termKey;
    term.setAttribute("aria-describedby", "definition_" + termKey);
    return term;
  }

  function resultRow(key, name, unit, withSd, termKey) {
    const row = document.createElement("tr");
    const label = document.createElement("th");
    label.scope = "row";
    label.append(termKey ? termElement(name, termKey) : name);
    const value = document.createElement("td");
    value.className = "value";
    value.dataset.key = key;
    row.append(label, value);
    if (withSd) {
      const sd = document.createElement("td");
      sd.className = "sd";
      sd.dataset.key = "sd_" + key;
      row.append(sd);
    }
    const unitCell = document.createElement("td");
    unitCell.className = "unit";
    unitCell.textContent = unit;
    row.append(unitCell);
    return row;
  }

  function buildResults() {
    const box = $("result_groups");
    for (const group of description.groups) {
      const section = document.createElement("section");
      const title = document.createElement("h3");
      title.textContent = group.title;
      const table = document.createElement("table");
      for (const item of group.items) {
        table.append(resultRow(item.key, item.name, item.unit, true, item.term));
      }
      section.append(title, table);
      box.append(section);
    }
    for (const cell of box.querySelectorAll("[data-key]")) cells.set(cell.dataset.key, cell);
    $("note").textContent = description.note.split("\n").map((line) => line.trim()).join("\n");
    buildGlossary();
  }

  // ---- the glossary, and the tip that shows a term's definition

  const definitions = new Map();

  function buildGlossary() {
    const list = $("glossary");
    for (const entry of description.glossary) {
      const term = document.createElement("dt");
      term.id = "term_" + entry.key;
      term.textContent = entry.term;
      const definition = document.createElement("dd");
      definition.id = "definition_" + entry.key;
      definition.textContent = entry.definition;
      list.append(term, definition);
      definitions.set(entry.key, entry.definition);
    }
    for (const term of document.querySelectorAll(".term")) {
      term.title = definitions.get(term.dataset.term);
      term.addEventListener("mouseenter", () => showTip(term));
      term.addEventListener("focus", () => showTip(term));
      term.addEventListener("mouseleave", hideTip);
      term.addEventListener("blur", hideTip);
    }
  }

  function showTip(term) {
    const tip = $("term_tip");
    tip.textContent = definitions.get(term.dataset.term);
    tip.dataset.term = term.dataset.term;
    const box = term.getBoundingClientRect();
    tip.style.left = Math.max(0, Math.min(box.left + window.scrollX,
                                          document.documentElement.clientWidth - 320)) + "px";
    tip.style.top = (box.bottom + window.scrollY + 4) + "px";
    tip.hidden = false;
  }

  function hideTip() {
    $("term_tip").hidden = true;
  }

  // ---- calls of the module

  // Calls the module's entry `name` with `args` (numbers, and texts of no
  // more than one character beyond what a field may hold: see callEntry in
  // module_calls.js). Any failure of the module is caught: the reply is
  // then null, nothing of the eye is shown, the page says what happened and
  // starts the module afresh.
  function callModule(name, args) {
    const instance = module;
    if (!instance) return null;
    try {
      return instance.callEntry(name, args, description.max_field_characters);
    } catch (error) {
      moduleFailed(error);
      return null;
    }
  }

  // The one message the module cannot give: that it failed.
  function moduleFailed(error) {
    clearResults();
    const why = error && error.message ? error.message : String(error);
    $("module_failure").textContent = "The calculation failed inside the page (" + why +
        "), so no result is shown. The calculator has been started afresh: press Compute again.";
    $("module_failure").hidden = false;
    module = null;
    $("compute").disabled = true;
    document.body.dataset.ready = "false";
    createModule().then((instance) => {
      module = instance;
      refreshDerived();
      $("compute").disabled = false;
      document.body.dataset.ready = "true";
    });
  }

  // ---- one eye

  const inputIds = ["c40", "hoa", "pupil_diameter", "light", "sd_c40", "sd_hoa",
                    "zernike_vector", "measured_pupil", "zernike_order"];
  // The fields that a vector's derivation reads and writes.
  const zernikeIds = ["zernike_vector", "measured_pupil", "zernike_order", "pupil_diameter",
                      "c40", "hoa"];

  // Shows each problem beside its field, after clearing those of `ids`.
  function showProblems(problems, ids = inputIds) {
    for (const id of ids) {
      if ($(id + "_check").textContent !== "") $(id + "_check").textContent = "";
      if ($(id).hasAttribute("aria-invalid")) $(id).removeAttribute("aria-invalid");
    }
    for (const problem of problems) {
      const check = $(problem.field + "_check");
      check.textContent = check.textContent ? check.textContent + " " + problem.message
                                            : problem.message;
      $(problem.field).setAttribute("aria-invalid", "true");
    }
  }

  // The cells of the results by key, found once.
  const cells = new Map();

  function fill(results, prefix) {
    for (const result of results) {
      const cell = cells.get(result.key);
      cell.textContent = prefix + result.field;
      cell.dataset.value = result.value;
      cell.title = result.value;
    }
  }

  function clearSd() {
    for (const [key, cell] of cells) {
      if (!key.startsWith("sd_") || cell.textContent === "") continue;
      cell.textContent = "";
      delete cell.dataset.value;
      cell.removeAttribute("title");
    }
  }


  // The light's code for the module: 1 white, 2 monochromatic, 0 for
  // anything else, which the module refuses.
  function lightCode() {
    return { white: 1, monochromatic: 2 }[$("light").value] || 0;
  }

  // What the results on screen were computed from, for the report's header.
  let computed = null;

  function compute() {
    const light = lightCode();
    const reply = callModule("talvore_compute", [
      $("c40").value, $("hoa").value, $("pupil_diameter").value, light, $("sd_c40").value,
      $("sd_hoa").value, $("zernike_vector").value, $("measured_pupil").value,
      $("zernike_order").value]);
    if (!reply) return;
    $("module_failure").hidden = true;
    $("stale_note").hidden = true;
    if (reply.problems) {
      showProblems(reply.problems);
      clearResults();
      return;
    }
    showProblems([]);
    if (reply.derived) showDerived(reply.derived);
    computed = {
      c40: $("c40").value, hoa: $("hoa").value, pupil: $("pupil_diameter").value, light,
      sdC40: $("sd_c40").value, sdHoa: $("sd_hoa").value, derived: reply.derived || null,
    };
    fill(reply.results, "");
    if (reply.sd_results.length) {
      fill(reply.sd_results, "± ");
    } else {
      clearSd();
    }
    if ($("warning").textContent !== reply.warning) $("warning").textContent = reply.warning;
    showFlags(reply.flags);
    fillReportHeader();
    const byKey = new Map(reply.results.concat(reply.sd_results).map((r) => [r.key, r]));
    drawPlots(byKey);
    if ($("results").hidden) $("results").hidden = false;
  }

  // A refused entry leaves no result of the eye before it behind: no cell
  // keeps a value, and the plots, flags and warning are cleared.
  function clearResults() {
    withdrawResults();
    for (const id of ["mtf_plot", "focus_plot"]) {
      $(id).replaceChildren();
      delete $(id).dataset.frame;
    }
  }

  // Results whose inputs have changed are taken away: no cell keeps a
  // value, the flags, warning and report header go, and the section with
  // its plots is hidden (the plots stay drawn, to be moved in place by the
  // next results).
  function withdrawResults() {
    computed = null;
    for (const cell of cells.values()) {
      cell.textContent = "";
      delete cell.dataset.value;
      delete cell.dataset.flag;
      delete cell.dataset.kind;
      cell.removeAttribute("title");
    }
    $("warning").textContent = "";
    $("flags").replaceChildren();
    $("report_facts").replaceChildren();
    $("results").hidden = true;
  }

  // An input changed: results shown are no longer those of the inputs. The
  // identifier and the date are not inputs of the results, and the report's
  // header follows them.
  function inputChanged(event) {
    const id = event.target.id;
    if (id === "eye_id" || id === "measurement_date") {
      if (computed) fillReportHeader();
      return;
    }
    if (computed) {
      withdrawResults();
      $("stale_note").hidden = false;
    }
    if (zernikeIds.includes(id)) refreshDerived();
  }

  // What the printed report says of the eye besides its results: the
  // inputs as they were computed, where c(4,0) and HOA came from, and the
  // coefficients' table.
  function fillReportHeader() {
    const c = computed;
    const derived = c.derived ? " (derived)" : "";
    const facts = [
      ["eye", $("eye_id").value],
      ["measured", $("measurement_date").value],
      ["c(4,0)", c.c40 + " µm" + derived],
      ["HOA", c.hoa + " µm" + derived],
      ["derived", c.derived ? c.derived.note : ""],
      ["Zernike coefficients", c.derived ? c.derived.coefficients.join(" ") + " µm" : ""],
      ["pupil diameter", c.pupil + " mm"],
      ["light", c.light === 2 ? "monochromatic" : "white"],
      ["SD of c(4,0), of HOA", c.sdC40 || c.sdHoa ? c.sdC40 + " µm, " + c.sdHoa + " µm" : "none"],
      ["model", description.tables[c.light === 2 ? 1 : 0]],
      ["program", "talvore " + description.version],
    ];
    const list = $("report_facts");
    list.replaceChildren();
    for (const [name, value] of facts) {
      if (value === "") continue;
      const term = document.createElement("dt");
      term.textContent = name;
      const text = document.createElement("dd");
      text.textContent = value;  // typed text is shown as text, never as markup
      if (name === "eye") text.id = "report_eye_id";
      if (name === "Zernike coefficients") text.className = "coefficients";
      list.append(term, text);
    }
  }

  // ---- c(4,0) and HOA from a pasted Zernike vector

  // While the vector field holds a vector, it is the entry: c(4,0) and HOA
  // are derived from it at the pupil diameter as each of the three is
  // typed, shown in their fields, which cannot be edited, and derived again
  // by Compute; a refused derivation leaves them empty, with the reason
  // beside its field.
  function refreshDerived() {
    const reply = callModule("talvore_derive", [
      $("zernike_vector").value, $("measured_pupil").value, $("pupil_diameter").value,
      $("zernike_order").value]);
    if (!reply) return;
    const wasZernike = $("c40").readOnly;
    for (const id of ["c40", "hoa"]) {
      $(id).readOnly = reply.zernike;
      $(id).closest(".field").classList.toggle("derived", reply.zernike);
      if (wasZernike && !reply.zernike) $(id).value = "";
    }
    if (!reply.zernike) {
      showProblems([], ["zernike_vector", "measured_pupil", "zernike_order"]);
      $("zernike_note").textContent = "";
      return;
    }
    showProblems(reply.problems || [], zernikeIds);
    if (reply.derived) {
      showDerived(reply.derived);
    } else {
      $("c40").value = "";
      $("hoa").value = "";
      $("zernike_note").textContent = "";
    }
  }

  function showDerived(derived) {
    $("c40").value = derived.c40;
    $("hoa").value = derived.hoa;
    $("zernike_note").textContent = derived.note;
  }

  // What a flag's kind means for the results it concerns: a value that no
  // real eye can have, or none, against a term outside the range in which
  // the model performs best.
  const kindWords = {
    not_reportable: "Not to be reported",
    less_certain: "Less certain",
  };

  function showFlags(flags) {
    for (const cell of cells.values()) {
      if (cell.dataset.flag !== undefined) delete cell.dataset.flag;
      if (cell.dataset.kind !== undefined) delete cell.dataset.kind;
    }
    for (const flag of flags) {
      for (const key of flag.results) {
        const cell = cells.get(key);
        if (cell && cell.dataset.flag === undefined) {
          cell.dataset.flag = flag.key;
          cell.dataset.kind = flag.kind;
        }
      }
    }
    // The warning weighs as its gravest flag.
    const grave = flags.some((flag) => flag.kind === "not_reportable");
    $("warning").dataset.kind = grave || !flags.length ? "not_reportable" : "less_certain";
    const list = $("flags");
    list.replaceChildren();
    for (const flag of flags) {
      const item = document.createElement("li");
      const kind = document.createElement("span");
      kind.className = "flag-kind";
      kind.textContent = kindWords[flag.kind] + ": ";
      const text = document.createElement("span");
      text.className = "flag-text";
      text.textContent = flag.text;
      const advice = document.createElement("span");
      advice.className = "flag-advice";
      advice.textContent = flag.advice;
      item.append(kind, text, advice);
      item.title = flag.description;
      item.dataset.flag = flag.key;
      item.dataset.kind = flag.kind;
      item.className = "flagged";
      list.append(item);
    }
    $("no_flags").hidden = flags.length > 0;
  }

  // ---- plots, drawn as SVG

  function escapeText(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");
  }

  // One SVG element as markup: the plots are written as text and parsed
  // once, which is several times faster than building them node by node.
  function svgElement(name, attributes, content) {
    let markup = "<" + name;
    for (const [key, value] of Object.entries(attributes)) {
      markup += " " + key + '="' + escapeText(value) + '"';
    }
    if (content === undefined) return markup + "/>";
    return markup + ">" + content + "</" + name + ">";
  }

  // Round limits and a step for the value axis.
  function valueAxis(low, high) {
    if (!(high > low)) { low -= 0.5; high += 0.5; }
    const rough = (high - low) / 5;
    const magnitude = Math.pow(10, Math.floor(Math.log10(rough)));
    const step = [1, 2, 5, 10].map((m) => m * magnitude).find((s) => s >= rough);
    return { low: Math.floor(low / step) * step, high: Math.ceil(high / step) * step, step };
  }

  // Where a plot's values go: its size, the value axis that holds every
  // point with its error bar, and the two scales (frequency logarithmic
  // from 1 to 32 cpd).
  function plotGeometry(series, fixedRange) {
    // The legend goes under the axis title, one line per series.
    const width = 560, height = 340 + 18 * series.length;
    const left = 64, right = 24, top = 36, bottom = 54 + 18 * series.length;
    const values = [];
    for (const s of series) {
      for (const p of s.points) {
        if (!Number.isFinite(p.value)) continue;
        const sd = Number.isFinite(p.sd) ? Math.abs(p.sd) : 0;
        values.push(p.value - sd, p.value + sd);
      }
    }
    let low = values.length ? Math.min(...values) : 0;
    let high = values.length ? Math.max(...values) : 1;
    if (fixedRange) { low = Math.min(low, fixedRange[0]); high = Math.max(high, fixedRange[1]); }
    const axis = valueAxis(low, high);
    const minF = 1, maxF = 32;
    const x = (f) => left + (Math.log2(f / minF) / Math.log2(maxF / minF)) * (width - left - right);
    const y = (v) => top + (axis.high - v) / (axis.high - axis.low) * (height - top - bottom);
    // What the drawing depends on besides the points' places: a plot with
    // the same frame is updated in place.
    const ticks = Math.round((axis.high - axis.low) / axis.step) + 1;
    const frame = [ticks].concat(series.map((s) => s.points.map(
        (p) => !Number.isFinite(p.value) ? 0 : Number.isFinite(p.sd) && p.sd !== 0 ? 2 : 1)
        .join(""))).join(" ");
    return { width, height, left, right, top, bottom, axis, ticks, minF, maxF, x, y, frame };
  }

  function tickText(v) {
    return String(Number(v.toFixed(6)));
  }

  function hasErrorBar(p) {
    return Number.isFinite(p.sd) && p.sd !== 0;
  }

  function errorBarEnds(p, y) {
    const sd = Math.abs(p.sd);
    return { y1: y(p.value - sd), y2: y(p.value + sd) };
  }

  function linePoints(finite, g) {
    return finite.map((p) => g.x(p.frequency) + "," + g.y(p.value)).join(" ");
  }

  // Draws the plot into `box`, or, when its frame is the same as drawn,
  // moves only its lines, points and error bars.
  function showPlot(box, title, yTitle, series, fixedRange) {
    const g = plotGeometry(series, fixedRange);
    if (box.dataset.frame !== g.frame) {
      box.innerHTML = frequencyPlot(title, yTitle, series, g);
      box.dataset.frame = g.frame;
      return;
    }
    const lines = box.querySelectorAll("line.value-grid");
    const labels = box.querySelectorAll("text.value-tick");
    for (let i = 0; i < g.ticks; ++i) {
      const v = g.axis.low + i * g.axis.step;
      lines[i].setAttribute("y1", g.y(v));
      lines[i].setAttribute("y2", g.y(v));
      labels[i].setAttribute("y", g.y(v) + 4);
      labels[i].textContent = tickText(v);
    }
    const groups = box.querySelectorAll("g.series");
    series.forEach((s, index) => {
      const finite = s.points.filter((p) => Number.isFinite(p.value));
      const group = groups[index];
      group.querySelector("polyline").setAttribute("points", linePoints(finite, g));
      const points = group.querySelectorAll("circle.point");
      const bars = group.querySelectorAll("line.error-bar");
      let bar = 0;
      finite.forEach((p, i) => {
        points[i].setAttribute("cy", g.y(p.value));
        if (hasErrorBar(p)) {
          const ends = errorBarEnds(p, g.y);
          bars[bar].setAttribute("y1", ends.y1);
          bars[bar].setAttribute("y2", ends.y2);
          ++bar;
        }
      });
    });
  }

  // A plot of series against spatial frequency, as SVG markup. Each series:
  // {name, label, points: [{frequency, value, sd, key}]}.
  function frequencyPlot(title, yTitle, series, g) {
    const { width, height, left, right, top, bottom, axis, minF, maxF, x, y } = g;
    const parts = [];
    parts.push(svgElement("rect", { x: 0, y: 0, width, height, fill: "white" }));
    parts.push(svgElement("text", { x: left, y: 20, "font-size": "14", "font-weight": "bold" },
                          escapeText(title)));
    const grid = [];
    for (let f = minF; f <= maxF; f *= 2) {
      grid.push(svgElement("line", { x1: x(f), x2: x(f), y1: top, y2: height - bottom }));
      parts.push(svgElement("text", {
        class: "tick", "data-frequency": f, x: x(f), y: height - bottom + 16, "text-anchor": "middle",
      }, String(f)));
    }
    for (let i = 0; i < g.ticks; ++i) {
      const v = axis.low + i * axis.step;
      grid.push(svgElement("line", {
        class: "value-grid", x1: left, x2: width - right, y1: y(v), y2: y(v),
      }));
      parts.push(svgElement("text", {
        class: "tick value-tick", x: left - 6, y: y(v) + 4, "text-anchor": "end",
      }, tickText(v)));
    }
    parts.push(svgElement("g", { class: "axes", stroke: "#c9d0d8" }, grid.join("")));
    parts.push(svgElement("text", {
      class: "axis-title", "data-axis": "x", x: (left + width - right) / 2,
      y: height - bottom + 38, "text-anchor": "middle",
    }, escapeText("spatial frequency (cpd, logarithmic)")));
    parts.push(svgElement("text", {
      class: "axis-title", "data-axis": "y", x: 0, y: 0, "text-anchor": "middle",
      transform: "translate(16 " + (top + height - bottom) / 2 + ") rotate(-90)",
    }, escapeText(yTitle)));

    const colours = ["#1f5fa8", "#b5502a", "#2e7d32"];
    series.forEach((s, index) => {
      const colour = colours[index % colours.length];
      const finite = s.points.filter((p) => Number.isFinite(p.value));
      const marks = [svgElement("polyline", {
        fill: "none", "stroke-width": 2, points: linePoints(finite, g),
      })];
      for (const p of finite) {
        if (hasErrorBar(p)) {
          const ends = errorBarEnds(p, y);
          marks.push(svgElement("line", {
            class: "error-bar", x1: x(p.frequency), x2: x(p.frequency),
            y1: ends.y1, y2: ends.y2, "stroke-width": 1.5,
          }));
        }
        marks.push(svgElement("circle", {
          class: "point", "data-key": p.key, "data-frequency": p.frequency,
          cx: x(p.frequency), cy: y(p.value), r: 4,
        }));
      }
      const legendY = height - bottom + 60 + 18 * index;
      marks.push(svgElement("line", {
        x1: left, x2: left + 24, y1: legendY - 4, y2: legendY - 4, "stroke-width": 2,
      }));
      marks.push(svgElement("circle", { cx: left + 12, cy: legendY - 4, r: 4 }));
      marks.push(svgElement("text", {
        class: "series-label", x: left + 32, y: legendY, stroke: "none",
      }, escapeText(s.label)));
      parts.push(svgElement("g", {
        class: "series", "data-series": s.name, stroke: colour, fill: colour,
      }, marks.join("")));
    });
    return svgElement("svg", {
      xmlns: svgNamespace, viewBox: "0 0 " + width + " " + height, role: "img",
      "aria-label": title, "data-x-scale": "log", "font-family": "sans-serif", "font-size": "12",
    }, parts.join(""));
  }

  function seriesOf(groupIndex, byKey) {
    const group = description.groups.filter((g) => g.series)[groupIndex];
    return {
      name: group.series,
      label: group.title,
      points: group.items.map((item) => {
        const result = byKey.get(item.key);
        const sd = byKey.get("sd_" + item.key);
        return {
          key: item.key, frequency: item.frequency,
          value: Number(result.value), sd: sd ? Number(sd.value) : NaN,
        };
      }),
    };
  }

  // The groups at six frequencies (the report's second page), in its
  // order: the maximum modulation transfer, the focus that yields it, and
  // the modulation transfer with optimal focus for small optotypes.
  const maximumGroup = 0, focusGroup = 1, optimalFocusGroup = 2;

  function drawPlots(byKey) {
    showPlot($("mtf_plot"), "Modulation transfer", "modulation transfer",
             [seriesOf(maximumGroup, byKey), seriesOf(optimalFocusGroup, byKey)], [0, 1]);
    showPlot($("focus_plot"), "Focus of the maximum modulation transfer", "focus (D)",
             [seriesOf(focusGroup, byKey)], [0, 0]);
  }

  function saveSvg(boxId, name) {
    const svg = $(boxId).querySelector("svg");
    if (!svg) return;
    const text = '<?xml version="1.0" encoding="UTF-8"?>\n' +
        new XMLSerializer().serializeToString(svg);
    offerDownload(new Blob([text], { type: "image/svg+xml" }), name);
  }

  function offerDownload(blob, name) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  // ---- tables, on workers

  // A table runs on one worker for each core the browser has (up to
  // mostWorkers); the workers start while the page waits for a table. It is
  // cut where its records end into parts, two for each worker and none of
  // less than leastPartBytes, which the workers take one after another as
  // they are free, so that a worker slowed by other work takes fewer (more
  // parts cost more than they balance); the parts' outputs and messages,
  // joined in order, are the whole table's. The page finds the cuts with its own module, reading the file a slice
  // at a time, and a part can run as soon as its end is known; the first
  // part is the table's start (its header and first row, then rows), each
  // other one its rows alone, read with the table's head. A table that
  // cannot be cut (UTF-16, no row) runs whole. Tests set the workers, the
  // most parts and the slices' bytes as the body's data-table-workers,
  // data-table-parts and data-table-slice-bytes.
  const partsPerWorker = 2;
  const mostWorkers = 16;
  const leastPartBytes = 1 << 18;
  const sliceBytes = 1 << 20;
  // The slices that the cut asks the browser for ahead of the one it scans:
  // the reads take several times as long as the scan, and asked together
  // they overlap one another, so that the later workers start sooner.
  const slicesAhead = 3;
  // A header and first row longer than this (records beyond the reader's
  // bound) leave the table whole.
  const mostHeadBytes = 1 << 22;
  // The progress bar moves at most this often (milliseconds): each move
  // costs the page a frame (style, paint, compositing) on the cores that
  // the workers need.
  const progressInterval = 50;
  const shownMessages = 200;
  const previewRows = 200;
  // Started as tables need them and kept for the next, each with the part
  // it runs (null when free).
  const workers = [];
  let workerUrl = null;
  let tableRun = null;  // the run under way
  let runCount = 0;
  let tableUrl = null;

  function startWorker() {
    if (!workerUrl) {
      const source = $("talvore_module").textContent + "\n" + $("talvore_worker").textContent;
      workerUrl = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    }
    const worker = new Worker(workerUrl);
    worker.part = null;
    worker.onmessage = (event) => tableMessage(worker, event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      tableFailed(event.message);
    };
    wasmModule.then((compiled) => worker.postMessage({ wasmModule: compiled }));
    return worker;
  }

  // A run that failed in a worker (memory, say) or while cutting the table:
  // say so, and start fresh workers for the next file.
  function tableFailed(why) {
    for (const worker of workers) worker.terminate();
    workers.length = 0;
    tableRun = null;
    $("table_file").disabled = false;
    $("table_run").disabled = lastTable === null;
    $("table_progress").hidden = true;
    $("table_summary").textContent = "The table could not be run: " + why;
  }

  // The settings that stand in for the table's columns, as the worker
  // hands them to the module: the light's code (-1 for anything but the
  // three choices, which the module refuses) and the controls' texts.
  function tableSettings() {
    return {
      defaultLight: { 0: 0, 1: 1, 2: 2 }[$("table_light").value] ?? -1,
      pupil: $("table_pupil").value,
      measuredPupil: $("table_measured_pupil").value,
      measuredColumn: $("table_measured_column").value,
      zernikeOrder: $("table_zernike_order").value,
    };
  }

  const tableSettingIds = ["table_light", "table_pupil", "table_measured_column",
                           "table_measured_pupil", "table_zernike_order"];
  let lastTable = null;

  // The workers for the browser's cores, at most mostWorkers: each holds a
  // module's memory from the page's start, and a table of a few MiB has
  // no more parts of leastPartBytes to give them.
  function coreCount() {
    return Math.max(1, Math.min(mostWorkers, navigator.hardwareConcurrency || 1));
  }

  function startWorkers(count) {
    while (workers.length < count) workers.push(startWorker());
  }

  // A whole number that a test set on the body, else `otherwise`.
  function testSetting(name, otherwise) {
    const value = Number(document.body.dataset[name]);
    return Number.isInteger(value) && value > 0 ? value : otherwise;
  }

  function runTable(file) {
    if (!file) return;
    lastTable = file;
    $("table_progress").hidden = false;
    $("table_progress").value = 0;
    // Nothing of the table before stays beside the new one's run.
    $("table_download").hidden = true;
    $("table_messages").hidden = true;
    $("preview_box").hidden = true;
    $("table_preview").replaceChildren();
    $("table_summary").textContent = "Reading " + file.name + " ...";
    delete $("table_summary").dataset.status;
    $("table_file").disabled = true;
    $("table_run").disabled = true;
    const forcedWorkers = testSetting("tableWorkers", 0);
    const workerCount = forcedWorkers || coreCount();
    const forcedParts = testSetting("tableParts", 0);
    const run = {
      id: ++runCount, file, settings: tableSettings(), started: performance.now(),
      sliceBytes: testSetting("tableSliceBytes", sliceBytes),
      workerCount,
      mostParts: forcedParts || partsPerWorker * workerCount,
      leastPartBytes: forcedWorkers || forcedParts ? 1 : leastPartBytes,
      parts: [], handed: 0, results: [], bytes: [], cut: false, progressShown: -Infinity,
    };
    tableRun = run;
    startWorkers(workerCount);
    cutTable(run).then(() => {
      run.cut = true;
      joinWhenDone(run);
    }, (error) => {
      if (tableRun === run) tableFailed(error && error.message ? error.message : String(error));
    });
  }

  // Finds the parts of the run's table, each the records from the last cut
  // to the end of the first record that ends at least a part's share of
  // the table after it, and offers each to the workers as it is found.
  async function cutTable(run) {
    const file = run.file;
    const instance = module;
    const cuttable = run.mostParts > 1 && instance;
    const head = cuttable ? await tableHead(instance, run) : { end: -1 };
    if (tableRun !== run) return;
    let part = { begin: 0, head: head.end, line: 1 };
    if (head.end < 0) {
      addPart(run, part, file.size);
      return;
    }
    const share = Math.max(run.leastPartBytes, Math.ceil((file.size - head.end) / run.mostParts));
    instance.ccall("talvore_cut_start", null, ["number"], [head.delimiter.charCodeAt(0)]);
    const buffer = instance._malloc(run.sliceBytes);
    try {
      let cut = { at: head.end, line: head.line };
      let fed = head.end;
      const asked = [];
      let askedTo = head.end;
      const askAhead = () => {
        while (asked.length < slicesAhead && askedTo < file.size) {
          const read = file.slice(askedTo, askedTo + run.sliceBytes).arrayBuffer();
          read.catch(() => {});  // a failure counts where the slice is awaited
          asked.push(read);
          askedTo += run.sliceBytes;
        }
      };
      while (run.parts.length + 1 < run.mostParts) {
        const next = instance.callEntry("talvore_cut_next", [share], 0);
        if (next.found) {
          cut = { at: cut.at + next.bytes, line: cut.line + next.lines };
          if (cut.at >= file.size) break;
          addPart(run, part, cut.at);
          part = { begin: cut.at, head: head.end, line: cut.line };
          continue;
        }
        if (next.stop || fed >= file.size) break;
        askAhead();
        const bytes = new Uint8Array(await asked.shift());
        if (tableRun !== run) return;
        if (bytes.length === 0) break;
        fed += bytes.length;
        instance.HEAPU8.set(bytes, buffer);
        instance.ccall("talvore_cut_feed", null, ["number", "number", "number"],
                       [buffer, bytes.length, fed >= file.size ? 1 : 0]);
      }
    } finally {
      instance._free(buffer);
    }
    addPart(run, part, file.size);
  }

  // Where the table's header and first row end, by the module's reading of
  // its first bytes, as many as that takes.
  async function tableHead(instance, run) {
    const file = run.file;
    for (let size = Math.min(run.sliceBytes, file.size); ; size = Math.min(2 * size, file.size)) {
      const bytes = new Uint8Array(await file.slice(0, size).arrayBuffer());
      const whole = bytes.length >= file.size;
      const buffer = instance._malloc(bytes.length + 1);
      let head;
      try {
        instance.HEAPU8.set(bytes, buffer);
        head = JSON.parse(instance.ccall("talvore_table_head", "string",
                                         ["number", "number", "number"],
                                         [buffer, bytes.length, whole ? 1 : 0]));
      } finally {
        instance._free(buffer);
      }
      if (!head.more) return head;
      if (whole || size >= mostHeadBytes) return { end: -1 };
    }
  }

  function addPart(run, part, end) {
    part.end = end;
    part.index = run.parts.length;
    run.parts.push(part);
    handOver(run);
  }

  // Hands the run's next parts to the free workers among its own.
  function handOver(run) {
    for (let i = 0; i < run.workerCount && run.handed < run.parts.length; ++i) {
      const worker = workers[i];
      if (worker.part !== null) continue;
      worker.part = run.parts[run.handed++];
      worker.postMessage({
        run: run.id, file: run.file, settings: run.settings, part: worker.part,
        sliceBytes: run.sliceBytes, shownMessages, previewRows,
      });
    }
  }

  function plural(count, one, many) {
    return count + " " + (count === 1 ? one : many);
  }

  function tableMessage(worker, message) {
    if (message.type === "done") worker.part = null;
    const run = tableRun;
    if (!run) return;
    if (message.run === run.id) {
      if (message.type === "progress") {
        run.bytes[message.part] = message.bytes;
      } else {
        const part = run.parts[message.part];
        run.results[message.part] = message;
        run.bytes[message.part] = part.end - part.begin;
      }
      const now = performance.now();
      if (now - run.progressShown >= progressInterval) {
        run.progressShown = now;
        const read = run.bytes.reduce((sum, bytes) => sum + bytes, 0);
        $("table_progress").value = run.file.size ? read / run.file.size : 1;
      }
    }
    if (message.type === "done") {
      handOver(run);
      joinWhenDone(run);
    }
  }

  function joinWhenDone(run) {
    if (tableRun !== run || !run.cut) return;
    if (run.results.filter(Boolean).length < run.parts.length) return;
    tableRun = null;
    showTable(joinParts(run));
  }

  // The whole table's run from its parts' in order, up to the first part
  // whose reading failed (which stopped the run there): the counts added
  // up, the messages and the output one after the other, the preview's
  // header and first rows.
  function joinParts(run) {
    const first = run.results[0];
    const summary = { status: 0, rows: 0, rejected: 0, warnings: 0,
                      delimiter: first.summary.delimiter };
    if (first.summary.problems) summary.problems = first.summary.problems;
    const outputs = [];
    const messages = [];
    let messageCount = 0;
    const records = [];
    for (const part of run.results) {
      if (records.length <= previewRows) {
        records.push(...outputRecords(part.firstLines, summary.delimiter,
                                      previewRows + 1 - records.length));
      }
      summary.rows += part.summary.rows;
      summary.rejected += part.summary.rejected;
      summary.warnings += part.summary.warnings;
      outputs.push(part.output);
      messages.push(...part.messages.slice(0, shownMessages - messages.length));
      messageCount += part.messageCount;
      if (part.summary.status === 2) {
        summary.status = 2;
        break;
      }
    }
    if (summary.status !== 2) summary.status = summary.rejected > 0 ? 1 : 0;
    return {
      name: run.file.name, summary, messages, messageCount, columns: first.columns,
      coefficients: first.coefficients, elapsedMs: performance.now() - run.started,
      parts: run.parts.length,
      output: new Blob(outputs, { type: "text/csv" }),
      preview: records.length ? { header: records[0], rows: records.slice(1) } : null,
    };
  }

  // The first `count` records of a part's output, split into fields as the
  // tool wrote them: at the run's delimiter, a field in double quotes
  // holding its quotes doubled.
  function outputRecords(text, delimiter, count) {
    if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    const found = [];
    let fields = [];
    let field = "";
    let quoted = false;
    for (let i = 0; i < text.length && found.length < count; ++i) {
      const c = text[i];
      if (quoted) {
        if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; }
        else if (c === '"') quoted = false;
        else field += c;
      } else if (c === '"') {
        quoted = true;
      } else if (c === delimiter) {
        fields.push(field); field = "";
      } else if (c === "\n") {
        if (field.endsWith("\r")) field = field.slice(0, -1);
        fields.push(field); field = "";
        found.push(fields); fields = [];
      } else {
        field += c;
      }
    }
    return found;
  }

  function showTable(result) {
    $("table_file").disabled = false;
    $("table_run").disabled = false;
    $("table_progress").value = 1;
    const summary = result.summary;
    showProblems(summary.problems || [], tableSettingIds);
    showTableColumns(result.columns);
    const parts = [plural(summary.rows, "row", "rows"),
                   plural(summary.rejected, "rejected", "rejected"),
                   plural(summary.warnings, "warning", "warnings")];
    let text = result.name + ": " + parts.join(", ");
    if (summary.status === 2) text = result.name + ": the table could not be read";
    if (summary.problems) text = result.name + ": not run, for the settings marked above";
    $("table_summary").textContent = text + ".";
    const status = $("table_summary").dataset;
    status.status = summary.status;
    status.rows = summary.rows;
    status.rejected = summary.rejected;
    status.warnings = summary.warnings;
    status.elapsedMs = result.elapsedMs.toFixed(1);
    status.parts = result.parts;
    const messages = $("table_messages");
    messages.textContent = result.messages.join("") +
        (result.messageCount > result.messages.length
            ? "... and " + (result.messageCount - result.messages.length) + " more\n" : "");
    messages.hidden = result.messageCount === 0;
    showPreview(result.preview, result.coefficients);
    if (tableUrl) URL.revokeObjectURL(tableUrl);
    const link = $("table_download");
    if (summary.status !== 2) {
      tableUrl = URL.createObjectURL(result.output);
      link.href = tableUrl;
      link.download = result.name.replace(/\.[^.]*$/, "") + "-results.csv";
      link.hidden = false;
    }
  }

  // Whether a row's flags column holds only keys of flags whose results are
  // less certain (alpha or beta outside the range of best performance).
  function onlyLessCertain(keys) {
    const lessCertain = new Set(description.flag_kinds
        .filter((flag) => flag.kind === "less_certain").map((flag) => flag.key));
    return keys !== undefined && keys !== "" &&
        keys.split(";").every((key) => lessCertain.has(key));
  }

  // The first rows of the results as the worker split them from the
  // output: rejected rows (an error) and flagged rows (a warning) marked,
  // a row whose results are only less certain apart.
  // The preview's columns in the order a clinician reads them: the eye's
  // id, its pupil, c(4,0) and HOA, its flags, warning and error, then the
  // results; the other input columns after them and the Zernike
  // coefficients last (`coefficients`: which of the input columns hold one).
  function previewOrder(header, coefficients) {
    const results = new Set();
    for (const group of description.groups) {
      for (const item of group.items) results.add(item.key).add("sd_" + item.key);
    }
    const rank = (name, index) => {
      const first = ["id", "pupil_diameter", "c40", "hoa", "flags", "warning", "error"]
          .indexOf(name.trim().toLowerCase());
      if (first >= 0) return first;
      if (results.has(name)) return 10;
      return coefficients[index] ? 30 : 20;
    };
    return header.map((name, index) => [rank(name, index), index])
        .sort((a, b) => a[0] - b[0] || a[1] - b[1]).map(([, index]) => index);
  }

  function showPreview(preview, coefficients) {
    const table = $("table_preview");
    table.replaceChildren();
    if (!preview || preview.rows.length === 0) {
      $("preview_box").hidden = true;
      return;
    }
    const errorAt = preview.header.indexOf("error");
    const warningAt = preview.header.indexOf("warning");
    const flagsAt = preview.header.indexOf("flags");
    const order = previewOrder(preview.header, coefficients);
    const head = document.createElement("tr");
    for (const name of ["row"].concat(order.map((i) => preview.header[i]))) {
      const cell = document.createElement("th");
      cell.scope = "col";
      cell.textContent = name;
      head.append(cell);
    }
    table.append(head);
    preview.rows.forEach((fields, index) => {
      const row = document.createElement("tr");
      const rejected = errorAt >= 0 && fields[errorAt] !== undefined && fields[errorAt] !== "";
      const flagged = warningAt >= 0 && fields[warningAt] !== undefined && fields[warningAt] !== "";
      row.dataset.row = index + 1;
      if (rejected) row.dataset.rejected = "true";
      if (flagged) row.dataset.flagged = "true";
      const lessCertain = flagged && flagsAt >= 0 && onlyLessCertain(fields[flagsAt]);
      if (lessCertain) row.dataset.kind = "less_certain";
      row.className =
          rejected ? "rejected" : lessCertain ? "less-certain" : flagged ? "flagged" : "";
      const number = document.createElement("th");
      number.scope = "row";
      number.textContent = String(index + 1);
      row.append(number);
      for (const i of order) {
        const cell = document.createElement("td");
        cell.textContent = fields[i] ?? "";
        row.append(cell);
      }
      table.append(row);
    });
    filterPreview();
    $("preview_box").hidden = false;
  }

  function filterPreview() {
    const only = $("preview_filter").checked;
    for (const row of $("table_preview").querySelectorAll("tr[data-row]")) {
      row.hidden = only && !row.dataset.rejected && !row.dataset.flagged;
    }
  }

  // The measured pupil's column is chosen from the table's own columns; a
  // choice that the new table also has is kept.
  function showTableColumns(columns) {
    const select = $("table_measured_column");
    const chosen = select.value;
    const options = [new Option("measured_pupil_diameter", "")];
    for (const name of columns) options.push(new Option(name, name));
    select.replaceChildren(...options);
    select.value = columns.includes(chosen) ? chosen : "";
  }

  function setUpTable() {
    $("table_run").addEventListener("click", () => runTable(lastTable));
    $("preview_filter").addEventListener("change", filterPreview);
    $("table_file").addEventListener("change", (event) => {
      runTable(event.target.files[0]);
      // Choosing the same file again, after changing the light of rows that
      // give none say, is a change again and runs it again.
      event.target.value = "";
    });
    const zone = $("drop_zone");
    zone.addEventListener("dragover", (event) => {
      event.preventDefault();
      zone.classList.add("over");
    });
    zone.addEventListener("dragleave", () => zone.classList.remove("over"));
    zone.addEventListener("drop", (event) => {
      event.preventDefault();
      zone.classList.remove("over");
      runTable(event.dataTransfer.files[0]);
    });
  }

  // ---- start

  createModule().then((instance) => {
    module = instance;
    description = describe();
    buildResults();
    $("eye_form").addEventListener("submit", (event) => {
      event.preventDefault();
      compute();
    });
    $("save_mtf_plot").addEventListener("click", () => saveSvg("mtf_plot", "talvore-mtf.svg"));
    $("save_focus_plot").addEventListener("click", () => saveSvg("focus_plot", "talvore-focus.svg"));
    $("print_report").addEventListener("click", () => window.print());
    setUpTable();
    // The workers of a table start while the page waits for one, so that
    // a table's run does not wait for them.
    setTimeout(() => startWorkers(coreCount()), 0);
    $("eye").addEventListener("input", inputChanged);
    // A vector left in the fields by the browser (a reload) is the entry.
    refreshDerived();
    $("compute").disabled = false;
    document.body.dataset.ready = "true";
  });
})();
