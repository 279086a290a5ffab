// A worker of the page's tables: runs a table, or a part of one, through
// the module's batch run, reading the file in slices and collecting the
// output blocks, and tells the page how far it is. It follows the module's
// script in the same source.
"use strict";

(function () {
  // The module, made from the WebAssembly that the page compiled and sends.
  let receiveWasm = null;
  const modulePromise = new Promise((resolve) => { receiveWasm = resolve; })
      .then((compiled) => createTalvoreModule({ wasmModule: compiled }));

  // Reads bytes `begin` to `end` of the file into the module's memory, a
  // slice of `sliceSize` bytes at a time from the file.
  function rangeReader(module, file, begin, end, sliceSize) {
    const reader = new FileReaderSync();
    let position = begin;
    let slice = new Uint8Array(0);
    let used = 0;
    return (buffer, size) => {
      if (used === slice.length) {
        if (position >= end) return 0;
        const last = Math.min(end, position + sliceSize);
        slice = new Uint8Array(reader.readAsArrayBuffer(file.slice(position, last)));
        position += slice.length;
        used = 0;
      }
      const count = Math.min(size, slice.length - used);
      module.HEAPU8.set(slice.subarray(used, used + count), buffer);
      used += count;
      return count;
    };
  }

  // Runs the part of the file from `part.begin` to `part.end`: from its
  // start, the whole run's header, rows and messages; after it, the part's
  // rows that begin on `part.line`, read with the table's head (its bytes up
  // to `part.head`), as the whole run writes them. Tells the page the
  // part's bytes read now and then, and at the end its summary, its first
  // `job.shownMessages` messages and how many there were, its output, and
  // the text of its first `job.previewRows` rows (after the header, from
  // the start) for the preview.
  function run(module, job) {
    const { file, settings, part } = job;
    const output = outputCollector(module, job.previewRows + (part.begin === 0 ? 1 : 0));
    const messages = [];
    let messageCount = 0;
    const decoder = new TextDecoder();
    const fromStart = part.begin === 0;
    const inputs = [];
    module.tableRead = (input, buffer, size) => inputs[input](buffer, size);
    module.tableWrite = output.write;
    module.tableMessage = (bytes, size) => {
      ++messageCount;
      if (messages.length < job.shownMessages) {
        messages.push(decoder.decode(module.HEAPU8.subarray(bytes, bytes + size)));
      }
    };
    module.tableProgress = (rows, bytes) => {
      postMessage({ type: "progress", run: job.run, part: part.index, bytes });
    };

    const limit = module.callEntry("talvore_describe", [], 0).max_field_characters;
    // The header's columns first, for the page's choice of the measured
    // pupil's column; then the run, from the part's start again.
    let header = { columns: [], coefficients: [] };
    if (fromStart) {
      inputs[0] = rangeReader(module, file, 0, part.end, job.sliceBytes);
      header = module.callEntry("talvore_table_columns", [], limit);
    }
    inputs[0] = rangeReader(module, file, part.begin, part.end, job.sliceBytes);
    inputs[1] = rangeReader(module, file, 0, part.head, job.sliceBytes);
    const texts = [file.name, settings.pupil, settings.measuredPupil, settings.measuredColumn,
                   settings.zernikeOrder];
    const summary = fromStart
        ? module.callEntry("talvore_run_table", [settings.defaultLight].concat(texts), limit)
        : module.callEntry("talvore_run_table_part", [part.line, settings.defaultLight]
            .concat(texts), limit);
    postMessage({
      type: "done", run: job.run, part: part.index, summary, messages, messageCount,
      columns: header.columns, coefficients: header.coefficients, output: output.blob(),
      firstLines: output.firstText(),
    });
  }

  const stagedBytes = 1 << 22;

  // The output blocks that the module writes, copied out of its memory
  // into a buffer of a few MiB that goes into a Blob each time it fills (the
  // browser may keep a Blob's bytes outside the worker's memory), and the
  // first blocks as they are, as many as hold more than `lines` line ends,
  // for the preview.
  function outputCollector(module, lines) {
    const blobs = [];
    const staged = new Uint8Array(stagedBytes);
    let used = 0;
    const firstBlocks = [];
    let firstLines = 0;
    const flush = () => {
      if (used > 0) blobs.push(new Blob([staged.subarray(0, used)]));
      used = 0;
    };
    return {
      write(bytes, size) {
        const block = module.HEAPU8.subarray(bytes, bytes + size);
        if (firstLines <= lines) {
          firstBlocks.push(block.slice());
          for (let i = block.indexOf(10); i >= 0; i = block.indexOf(10, i + 1)) ++firstLines;
        }
        if (used + size > staged.length) flush();
        if (size > staged.length) {
          blobs.push(new Blob([block]));
        } else {
          staged.set(block, used);
          used += size;
        }
      },
      firstText() {
        const decoder = new TextDecoder();
        return firstBlocks.map((block) => decoder.decode(block, { stream: true })).join("");
      },
      blob() {
        flush();
        return new Blob(blobs, { type: "text/csv" });
      },
    };
  }

  onmessage = (event) => {
    const job = event.data;
    if (job.wasmModule) {
      receiveWasm(job.wasmModule);
    } else {
      modulePromise.then((module) => run(module, job));
    }
  };
})();
