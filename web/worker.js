// The page's worker: runs a table through the module's batch run, reading
// the file in slices and collecting the output blocks, and tells the page
// how far it is. It follows the module's script in the same source.
"use strict";

(function () {
  const modulePromise = createTalvoreModule();
  const sliceSize = 1 << 20;  // read from the file a megabyte at a time
  const shownMessages = 200;

  // Texts for the module: each as its UTF-8 bytes in the module's memory
  // and their count, no more than one character beyond what a field may
  // hold. Returns the arguments; `buffers` collects what to free.
  function textArguments(module, texts, limit, buffers) {
    const values = [];
    for (const whole of texts) {
      const text = whole.length > limit ? whole.slice(0, limit + 1) : whole;
      const size = module.lengthBytesUTF8(text);
      const buffer = module._malloc(size + 1);
      if (!buffer) throw new Error("no memory left for a text of " + size + " bytes");
      buffers.push(buffer);
      module.stringToUTF8(text, buffer, size + 1);
      values.push(buffer, size);
    }
    return values;
  }

  function run(module, file, settings) {
    const reader = new FileReaderSync();
    let position = 0;       // of the file
    let slice = new Uint8Array(0);
    let sliceUsed = 0;
    const output = [];
    const messages = [];
    let messageCount = 0;
    const decoder = new TextDecoder();

    module.tableRead = (buffer, size) => {
      if (sliceUsed === slice.length) {
        if (position >= file.size) return 0;
        slice = new Uint8Array(reader.readAsArrayBuffer(file.slice(position, position + sliceSize)));
        position += slice.length;
        sliceUsed = 0;
      }
      const count = Math.min(size, slice.length - sliceUsed);
      module.HEAPU8.set(slice.subarray(sliceUsed, sliceUsed + count), buffer);
      sliceUsed += count;
      return count;
    };
    module.tableWrite = (bytes, size) => {
      output.push(module.HEAPU8.slice(bytes, bytes + size));
    };
    module.tableMessage = (bytes, size) => {
      ++messageCount;
      if (messages.length < shownMessages) {
        messages.push(decoder.decode(module.HEAPU8.subarray(bytes, bytes + size)));
      }
    };
    module.tableProgress = (rows, bytes) => {
      postMessage({ type: "progress", rows, fraction: file.size ? bytes / file.size : 1 });
    };

    // The header's columns first, for the page's choice of the measured
    // pupil's column; then the run, from the file's start again.
    const { columns, coefficients } =
        JSON.parse(module.ccall("talvore_table_columns", "string", [], []));
    position = 0;
    slice = new Uint8Array(0);
    sliceUsed = 0;

    const limit = JSON.parse(module.ccall("talvore_describe", "string", [], []))
        .max_field_characters;
    const buffers = [];
    const texts = textArguments(module, [file.name, settings.pupil, settings.measuredPupil,
                                         settings.measuredColumn, settings.zernikeOrder],
                                limit, buffers);
    const started = performance.now();
    const summary = JSON.parse(module.ccall(
        "talvore_run_table", "string", Array(texts.length + 1).fill("number"),
        [settings.defaultLight].concat(texts)));
    const elapsedMs = performance.now() - started;
    for (const buffer of buffers) module._free(buffer);
    postMessage({
      type: "done", name: file.name, summary, messages, messageCount, elapsedMs, columns,
      coefficients,
      output: new Blob(output, { type: "text/csv" }), preview: preview(output, summary.delimiter),
    });
  }

  const previewRows = 200;

  // The header and the first rows of the output, split into fields as the
  // tool wrote them: at the run's delimiter, a field in double quotes
  // holding its quotes doubled.
  function preview(blocks, delimiter) {
    const decoder = new TextDecoder();
    let text = "";
    let lines = 0;
    for (const block of blocks) {
      const part = decoder.decode(block, { stream: true });
      text += part;
      for (let i = 0; i < part.length; ++i) if (part.charCodeAt(i) === 10) ++lines;
      if (lines > previewRows + 1) break;
    }
    if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
    const records = [];
    let fields = [];
    let field = "";
    let quoted = false;
    for (let i = 0; i < text.length && records.length <= previewRows; ++i) {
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
        records.push(fields); fields = [];
      } else {
        field += c;
      }
    }
    if (records.length === 0) return null;
    return { header: records[0], rows: records.slice(1, previewRows + 1) };
  }

  onmessage = (event) => {
    modulePromise.then((module) => run(module, event.data.file, event.data.settings));
  };
})();
