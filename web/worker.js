// The page's worker: runs a table through the module's batch run, reading
// the file in slices and collecting the output blocks, and tells the page
// how far it is. It follows the module's script in the same source.
"use strict";

(function () {
  const modulePromise = createTalvoreModule();
  const sliceSize = 1 << 20;  // read from the file a megabyte at a time
  const shownMessages = 200;

  function run(module, file, defaultLight) {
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

    const started = performance.now();
    const summary = JSON.parse(module.ccall(
        "talvore_run_table", "string", ["number", "string"], [defaultLight, file.name]));
    const elapsedMs = performance.now() - started;
    postMessage({
      type: "done", name: file.name, summary, messages, messageCount, elapsedMs,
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
    modulePromise.then((module) => run(module, event.data.file, event.data.defaultLight));
  };
})();
