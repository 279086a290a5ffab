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

  function describe() {
    return JSON.parse(module.ccall("talvore_describe", "string", [], []));
  }

  // ---- the results' elements, made once from the module's description

  function resultRow(key, name, unit, withSd) {
    const row = document.createElement("tr");
    const label = document.createElement("th");
    label.scope = "row";
    label.textContent = name;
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
        table.append(resultRow(item.key, item.name, item.unit, true));
      }
      section.append(title, table);
      box.append(section);
    }
    $("note").textContent = description.note.split("\n").map((line) => line.trim()).join("\n");
  }

  // ---- one eye

  const inputIds = ["c40", "hoa", "pupil_diameter", "sd_c40", "sd_hoa"];

  function showProblems(problems) {
    for (const id of inputIds) {
      $(id + "_check").textContent = "";
      $(id).removeAttribute("aria-invalid");
    }
    for (const problem of problems) {
      const check = $(problem.field + "_check");
      check.textContent = check.textContent ? check.textContent + " " + problem.message
                                            : problem.message;
      $(problem.field).setAttribute("aria-invalid", "true");
    }
  }

  function fill(results) {
    for (const result of results) {
      for (const cell of document.querySelectorAll('[data-key="' + result.key + '"]')) {
        cell.textContent = result.field;
        cell.dataset.value = result.value;
        cell.title = result.value;
      }
    }
  }

  function clearSd() {
    for (const cell of document.querySelectorAll("td.sd")) {
      cell.textContent = "";
      delete cell.dataset.value;
      cell.removeAttribute("title");
    }
  }

  function compute() {
    const started = performance.now();
    const light = $("light").value === "monochromatic" ? 2 : 1;
    const reply = JSON.parse(module.ccall(
        "talvore_compute", "string",
        ["string", "string", "string", "number", "string", "string"],
        [$("c40").value, $("hoa").value, $("pupil_diameter").value, light,
         $("sd_c40").value, $("sd_hoa").value]));
    if (reply.problems) {
      showProblems(reply.problems);
      $("results").hidden = true;
      return;
    }
    showProblems([]);
    fill(reply.results);
    clearSd();
    fill(reply.sd_results);
    for (const cell of document.querySelectorAll("td.sd[data-value]")) {
      cell.textContent = "± " + cell.textContent;
    }
    $("warning").textContent = reply.warning;
    showFlags(reply.flags);
    const byKey = new Map(reply.results.concat(reply.sd_results).map((r) => [r.key, r]));
    drawPlots(byKey);
    $("results").hidden = false;
    document.body.dataset.computeMs = (performance.now() - started).toFixed(3);
  }

  function showFlags(flags) {
    const list = $("flags");
    list.replaceChildren();
    for (const flag of flags) {
      const item = document.createElement("li");
      item.textContent = flag.text;
      item.title = flag.description;
      item.dataset.flag = flag.key;
      item.className = "flagged";
      list.append(item);
    }
    $("no_flags").hidden = flags.length > 0;
  }

  // ---- plots, drawn as SVG

  function svgElement(name, attributes, text) {
    const element = document.createElementNS(svgNamespace, name);
    for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, value);
    if (text !== undefined) element.textContent = text;
    return element;
  }

  // Round limits and a step for the value axis.
  function valueAxis(low, high) {
    if (!(high > low)) { low -= 0.5; high += 0.5; }
    const rough = (high - low) / 5;
    const magnitude = Math.pow(10, Math.floor(Math.log10(rough)));
    const step = [1, 2, 5, 10].map((m) => m * magnitude).find((s) => s >= rough);
    return { low: Math.floor(low / step) * step, high: Math.ceil(high / step) * step, step };
  }

  // A plot of series against spatial frequency on a logarithmic axis from
  // 1 to 32 cpd. Each series: {name, label, points: [{frequency, value, sd,
  // key}]}.
  function frequencyPlot(title, yTitle, series, fixedRange) {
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

    const svg = svgElement("svg", {
      xmlns: svgNamespace, viewBox: "0 0 " + width + " " + height, role: "img",
      "aria-label": title, "data-x-scale": "log", "font-family": "sans-serif", "font-size": "12",
    });
    svg.append(svgElement("rect", { x: 0, y: 0, width, height, fill: "white" }));
    svg.append(svgElement("text", { x: left, y: 20, "font-size": "14", "font-weight": "bold" }, title));
    const grid = svgElement("g", { class: "axes", stroke: "#c9d0d8" });
    for (let f = minF; f <= maxF; f *= 2) {
      grid.append(svgElement("line", { x1: x(f), x2: x(f), y1: top, y2: height - bottom }));
      svg.append(svgElement("text", {
        class: "tick", "data-frequency": f, x: x(f), y: height - bottom + 16, "text-anchor": "middle",
      }, String(f)));
    }
    const steps = Math.round((axis.high - axis.low) / axis.step);
    for (let i = 0; i <= steps; ++i) {
      const v = axis.low + i * axis.step;
      grid.append(svgElement("line", { x1: left, x2: width - right, y1: y(v), y2: y(v) }));
      svg.append(svgElement("text", {
        class: "tick", x: left - 6, y: y(v) + 4, "text-anchor": "end",
      }, String(Number(v.toFixed(6)))));
    }
    svg.append(grid);
    svg.append(svgElement("text", {
      class: "axis-title", "data-axis": "x", x: (left + width - right) / 2,
      y: height - bottom + 38,
      "text-anchor": "middle",
    }, "spatial frequency (cpd, logarithmic)"));
    svg.append(svgElement("text", {
      class: "axis-title", "data-axis": "y", x: 0, y: 0, "text-anchor": "middle",
      transform: "translate(16 " + (top + height - bottom) / 2 + ") rotate(-90)",
    }, yTitle));

    const colours = ["#1f5fa8", "#b5502a", "#2e7d32"];
    series.forEach((s, index) => {
      const colour = colours[index % colours.length];
      const group = svgElement("g", { class: "series", "data-series": s.name, stroke: colour, fill: colour });
      const finite = s.points.filter((p) => Number.isFinite(p.value));
      group.append(svgElement("polyline", {
        fill: "none", "stroke-width": 2,
        points: finite.map((p) => x(p.frequency) + "," + y(p.value)).join(" "),
      }));
      for (const p of finite) {
        if (Number.isFinite(p.sd) && p.sd !== 0) {
          const sd = Math.abs(p.sd);
          group.append(svgElement("line", {
            class: "error-bar", x1: x(p.frequency), x2: x(p.frequency),
            y1: y(p.value - sd), y2: y(p.value + sd), "stroke-width": 1.5,
          }));
        }
        group.append(svgElement("circle", {
          class: "point", "data-key": p.key, "data-frequency": p.frequency,
          cx: x(p.frequency), cy: y(p.value), r: 4,
        }));
      }
      const legendY = height - bottom + 60 + 18 * index;
      group.append(svgElement("line", {
        x1: left, x2: left + 24, y1: legendY - 4, y2: legendY - 4, "stroke-width": 2,
      }));
      group.append(svgElement("circle", { cx: left + 12, cy: legendY - 4, r: 4 }));
      group.append(svgElement("text", {
        class: "series-label", x: left + 32, y: legendY, stroke: "none",
      }, s.label));
      svg.append(group);
    });
    return svg;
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
    $("mtf_plot").replaceChildren(frequencyPlot(
        "Modulation transfer", "modulation transfer",
        [seriesOf(maximumGroup, byKey), seriesOf(optimalFocusGroup, byKey)], [0, 1]));
    $("focus_plot").replaceChildren(frequencyPlot(
        "Focus of the maximum modulation transfer", "focus (D)",
        [seriesOf(focusGroup, byKey)], [0, 0]));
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

  // ---- tables, in a worker

  let worker = null;
  let tableUrl = null;

  function startWorker() {
    const source = $("talvore_module").textContent + "\n" + $("talvore_worker").textContent;
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    worker = new Worker(url);
    worker.onmessage = (event) => tableMessage(event.data);
  }

  function runTable(file) {
    if (!file) return;
    if (!worker) startWorker();
    $("table_progress").hidden = false;
    $("table_progress").value = 0;
    $("table_download").hidden = true;
    $("table_messages").hidden = true;
    $("table_summary").textContent = "Reading " + file.name + " ...";
    delete $("table_summary").dataset.status;
    $("table_file").disabled = true;
    worker.postMessage({ file, defaultLight: Number($("table_light").value) });
  }

  function plural(count, one, many) {
    return count + " " + (count === 1 ? one : many);
  }

  function tableMessage(message) {
    if (message.type === "progress") {
      $("table_progress").value = message.fraction;
      return;
    }
    $("table_file").disabled = false;
    $("table_progress").value = 1;
    const summary = message.summary;
    const parts = [plural(summary.rows, "row", "rows"),
                   plural(summary.rejected, "rejected", "rejected"),
                   plural(summary.warnings, "warning", "warnings")];
    let text = message.name + ": " + parts.join(", ");
    if (summary.status === 2) text = message.name + ": the table could not be read";
    $("table_summary").textContent = text + ".";
    const status = $("table_summary").dataset;
    status.status = summary.status;
    status.rows = summary.rows;
    status.rejected = summary.rejected;
    status.warnings = summary.warnings;
    status.elapsedMs = message.elapsedMs.toFixed(1);
    const messages = $("table_messages");
    messages.textContent = message.messages.join("") +
        (message.messageCount > message.messages.length
            ? "... and " + (message.messageCount - message.messages.length) + " more\n" : "");
    messages.hidden = message.messageCount === 0;
    if (tableUrl) URL.revokeObjectURL(tableUrl);
    const link = $("table_download");
    if (summary.status !== 2) {
      tableUrl = URL.createObjectURL(message.output);
      link.href = tableUrl;
      link.download = message.name.replace(/\.[^.]*$/, "") + "-results.csv";
      link.hidden = false;
    }
  }

  function setUpTable() {
    $("table_file").addEventListener("change", (event) => runTable(event.target.files[0]));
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

  createTalvoreModule().then((instance) => {
    module = instance;
    description = describe();
    buildResults();
    $("eye_form").addEventListener("submit", (event) => {
      event.preventDefault();
      compute();
    });
    $("save_mtf_plot").addEventListener("click", () => saveSvg("mtf_plot", "talvore-mtf.svg"));
    $("save_focus_plot").addEventListener("click", () => saveSvg("focus_plot", "talvore-focus.svg"));
    setUpTable();
    $("compute").disabled = false;
    document.body.dataset.ready = "true";
  });
})();
