// Put inside the module's script (as emscripten's --pre-js), so that the
// page and its workers call the module's entry points the same way.

// Calls the entry point `name` with `args`, numbers as they are and texts
// each as its UTF-8 bytes in the module's memory and their count, and
// returns its reply, which is JSON. No text passes with more than one
// character beyond `limit`, what a field may hold, so that a text of any
// size costs the module no more than that.
Module["callEntry"] = function (name, args, limit) {
  const buffers = [];
  try {
    const values = [];
    for (const arg of args) {
      if (typeof arg === "number") {
        values.push(arg);
        continue;
      }
      const text = arg.length > limit ? arg.slice(0, limit + 1) : arg;
      const size = Module["lengthBytesUTF8"](text);
      const buffer = Module["_malloc"](size + 1);
      if (!buffer) throw new Error("no memory left for a text of " + size + " bytes");
      buffers.push(buffer);
      Module["stringToUTF8"](text, buffer, size + 1);
      values.push(buffer, size);
    }
    return JSON.parse(Module["ccall"](name, "string", values.map(() => "number"), values));
  } finally {
    for (const buffer of buffers) Module["_free"](buffer);
  }
};

// A module made from a compiled WebAssembly.Module (the option
// `wasmModule`), which the page compiles once and hands to its workers, so
// that none of them decodes and compiles the WebAssembly again and all share
// the code that the browser optimises as it runs.
if (Module["wasmModule"]) {
  Module["instantiateWasm"] = function (imports, receive) {
    const compiled = Module["wasmModule"];
    WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
    return {};
  };
}
