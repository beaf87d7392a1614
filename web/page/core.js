// The codec core in the browser: blocks found in text and made from
// messages by the WebAssembly module, by the filter's rules and with its
// bytes. makeDrimblesig(wasm) gives the interface that the page calls
// window.drimblesig and the ES module exports; wasm is the module's bytes,
// a WebAssembly.Module, or a promise of either.

export const drimblesigDefaults = Object.freeze({
  comment: "http://tulk.sig ",
  lines: 4,
  cols: 72,
});

// Option values, like the filter's, hold at most this many bytes.
const drimblesigBounded = 2048;

// A text is decoded a piece of about this size at a time, cut after a line
// that holds nothing but blanks: such a line ends every block, quoted or
// not, and starts none, so each piece gives what the whole would.
const drimblesigPiece = 1 << 20;

// Strings are text, taken as UTF-8 (a lone surrogate as U+FFFD), as the
// programs, a terminal and a mail file have it; bytes are a Uint8Array.
// One encoder for all: in a browser each one made costs a call into it.
const drimblesigUtf8 = new TextEncoder();
export function drimblesigTextBytes(text) {
  if (text instanceof Uint8Array) return text;
  if (typeof text !== "string") throw drimblesigError("input", "a string or a Uint8Array is needed");
  return drimblesigUtf8.encode(text);
}

// An error of the interface: its message the filter's words where it has
// some, its code one of those the declarations list.
function drimblesigError(code, message) {
  const error = new Error(message);
  error.code = code;
  return error;
}

// Bytes below 128 as a string, one unit each.
function drimblesigBytesText(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 8192) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return text;
}

// A comment's bytes, at most count of them: a string's cut where a
// character begins, so that the block's text holds them all.
function drimblesigCommentBytes(comment, count) {
  const bytes = drimblesigTextBytes(comment);
  if (bytes.length <= count) return bytes;
  let end = count;
  if (typeof comment === "string") while (end > 0 && (bytes[end] & 0xc0) === 0x80) end--;
  return bytes.subarray(0, end);
}

// A count as the filter keeps it: an integer, modulo 2^32.
function drimblesigCount(value) {
  if (!Number.isInteger(value)) throw drimblesigError("number", "invalid number");
  return value | 0;
}

// The message as the page shows it: the bytes up to the first line end or
// NUL, as UTF-8.
export function drimblesigMessageText(bytes) {
  let end = 0;
  while (end < bytes.length && bytes[end] !== 10 && bytes[end] !== 13 && bytes[end] !== 0) end++;
  return new TextDecoder("utf-8").decode(bytes.subarray(0, end));
}

function drimblesigIsBlank(bytes, from, to) {
  for (let i = from; i < to; i++) {
    const c = bytes[i];
    if (c !== 32 && c !== 9 && c !== 13) return false;
  }
  return true;
}

// Where the piece from start (a line start) ends: after the last blank line
// within size bytes, or else after the first one past them, or the end.
function drimblesigPieceEnd(bytes, start, size) {
  if (bytes.length - start <= size) return bytes.length;
  let end = bytes.lastIndexOf(10, start + size - 1);
  while (end >= start) {
    const lineStart = end > 0 ? bytes.lastIndexOf(10, end - 1) + 1 : 0;
    if (drimblesigIsBlank(bytes, lineStart, end)) return end + 1;
    end = lineStart - 1;
  }
  let lineStart = start + size;
  lineStart = bytes.lastIndexOf(10, lineStart - 1) + 1;
  for (;;) {
    end = bytes.indexOf(10, lineStart);
    if (end < 0) return bytes.length;
    if (drimblesigIsBlank(bytes, lineStart, end)) return end + 1;
    lineStart = end + 1;
  }
}

// The module's imports: it does no I/O but for the message of a crash.
function drimblesigImports(state) {
  const fail = (what) => () => {
    throw drimblesigError("stopped", "the codec stopped: " + what + (state.errors ? ": " + state.errors : ""));
  };
  return {
    env: {
      emscripten_notify_memory_growth() {},
      __call_sighandler: fail("signal"),
    },
    wasi_snapshot_preview1: {
      proc_exit: fail("abort"),
      fd_close: () => 0,
      fd_seek: () => 70,
      fd_write(fd, iov, count, written) {
        const memory = state.exports.memory.buffer;
        const words = new Uint32Array(memory);
        let total = 0;
        for (let i = 0; i < count; i++) {
          const base = words[(iov >>> 2) + 2 * i];
          const length = words[(iov >>> 2) + 2 * i + 1];
          state.errors += new TextDecoder().decode(new Uint8Array(memory, base, length));
          total += length;
        }
        words[written >>> 2] = total;
        return 0;
      },
    },
  };
}

async function drimblesigInstance(wasm) {
  let source;
  try {
    source = await wasm;
  } catch (error) {
    throw drimblesigError("load", String(error?.message ?? error));
  }
  const state = { exports: null, errors: "" };
  const module = source instanceof WebAssembly.Module ? source : await WebAssembly.compile(source);
  const instance = await WebAssembly.instantiate(module, drimblesigImports(state));
  state.exports = instance.exports;
  state.exports._initialize();
  return { module, exports: state.exports };
}

function drimblesigCodec(exports, random) {
  const heap = () => new Uint8Array(exports.memory.buffer);
  const outOfMemory = () => drimblesigError("memory", "out of memory");

  // Bytes copied into the module's memory, to be released.
  function put(bytes) {
    const at = exports.ds_buffer(bytes.length) >>> 0;
    if (at === 0) throw outOfMemory();
    heap().set(bytes, at);
    return at;
  }

  // The last comment given as a string, and its bytes, which are only read:
  // the mail reader gives the same one for every mail and every part.
  let lastComment = null;
  let lastCommentBytes = null;
  function commentBytes(comment) {
    const given = comment ?? drimblesigDefaults.comment;
    if (typeof given !== "string") return drimblesigCommentBytes(given, drimblesigBounded);
    if (given !== lastComment) {
      lastCommentBytes = drimblesigCommentBytes(given, drimblesigBounded);
      lastComment = given;
    }
    return lastCommentBytes;
  }

  function layoutOf(options) {
    return {
      lines: drimblesigCount(options.lines ?? drimblesigDefaults.lines),
      cols: drimblesigCount(options.cols ?? drimblesigDefaults.cols),
      comment: commentBytes(options.comment),
    };
  }

  function capacity(options = {}) {
    const layout = layoutOf(options);
    return exports.ds_capacity(layout.lines, layout.cols, layout.comment.length);
  }

  // Random pad bytes for the room the message leaves, from the system's
  // source, which hands out 65536 at a time.
  function randomPad(count) {
    const pad = new Uint8Array(Math.max(count, 0));
    for (let i = 0; i < pad.length; i += 65536) {
      random.getRandomValues(pad.subarray(i, Math.min(i + 65536, pad.length)));
    }
    return pad;
  }

  function encode(message, options = {}) {
    const layout = layoutOf(options);
    const bytes = drimblesigTextBytes(message);
    const padding = options.pad ?? "random";
    if (padding !== "random" && padding !== "zeros") {
      throw drimblesigError("option", 'pad is "random" or "zeros"');
    }
    const room = exports.ds_capacity(layout.lines, layout.cols, layout.comment.length);
    const pad = padding === "random" ? randomPad(room - bytes.length) : null;
    const at = [put(layout.comment), put(bytes), pad ? put(pad) : 0];
    try {
      const status = exports.ds_encode(layout.lines, layout.cols, at[0], layout.comment.length,
                                       at[1], bytes.length, at[2], pad ? pad.length : 0);
      if (status === 1) throw drimblesigError("too-long", "message too long");
      if (status === 2) {
        throw drimblesigError("refused", "out of heap when allocating " + exports.ds_refused_size() + " bytes");
      }
      // The filter's words for a layout whose lines leave no room for
      // digits after the comment.
      if (status === 3) throw drimblesigError("layout", "internal error");
      if (status !== 0) throw outOfMemory();
      const start = exports.ds_block_text() >>> 0;
      const digits = heap().subarray(start + layout.comment.length,
                                     start + exports.ds_block_text_length());
      // The comment as text, which decoding takes back to the same bytes.
      let comment;
      try {
        comment = new TextDecoder("utf-8", { fatal: true }).decode(layout.comment);
      } catch {
        throw drimblesigError("input", "a comment given as bytes must be UTF-8 to stand in a block");
      }
      return (options.sep ? "-- \n" : "") + comment + drimblesigBytesText(digits);
    } finally {
      for (const pointer of at) if (pointer) exports.ds_release(pointer);
    }
  }

  // The blocks the module holds, taken out of it; with digitsOnly, only
  // those whose lines hold digit characters alone after the comment.
  function takeFound(into, digitsOnly) {
    const count = exports.ds_found_count();
    const memory = heap();
    const words = new DataView(memory.buffer);
    for (let i = 0; i < count; i++) {
      const at = exports.ds_found(i) >>> 0;
      const bytes = words.getUint32(at + 12, true);
      const prefix = words.getUint32(at + 20, true);
      const flags = words.getInt32(at + 8, true);
      if (digitsOnly && (flags & 4) === 0) continue;
      into.push({
        line: words.getFloat64(at, true),
        bytes: memory.slice(bytes, bytes + words.getInt32(at + 16, true)),
        quoted: (flags & 1) !== 0,
        refused: (flags & 2) !== 0,
        comment: new TextDecoder("utf-8").decode(
          memory.subarray(prefix, prefix + words.getInt32(at + 24, true))),
      });
    }
    exports.ds_found_clear();
  }

  function decode(text, options = {}) {
    const bytes = drimblesigTextBytes(text);
    const comment = commentBytes(options.comment);
    const quoted = (options.quoted ?? true) ? 1 : 0;
    const limit = options.memoryLimit ?? -1;
    const found = [];
    const commentAt = put(comment);
    let pieceAt = 0;
    let room = 0;
    try {
      let line = 1;
      for (let start = 0; start < bytes.length;) {
        const end = drimblesigPieceEnd(bytes, start, drimblesigPiece);
        if (end - start > room) {
          if (pieceAt) exports.ds_release(pieceAt);
          pieceAt = 0;
          room = end - start;
          pieceAt = exports.ds_buffer(room) >>> 0;
          if (pieceAt === 0) throw outOfMemory();
        }
        heap().set(bytes.subarray(start, end), pieceAt);
        const lines = exports.ds_decode(pieceAt, end - start, commentAt, comment.length, quoted,
                                        line, limit);
        if (lines < 0) throw outOfMemory();
        takeFound(found, options.digitsOnly === true);
        line += lines;
        start = end;
        if (options.progress) options.progress(start, bytes.length);
      }
    } finally {
      exports.ds_found_clear();
      exports.ds_release(commentAt);
      if (pieceAt) exports.ds_release(pieceAt);
    }
    return found;
  }

  // Whether a mail's raw bytes may hold a block found with this comment:
  // false only where the mail program's rule shows that none is there.
  function mayHoldBlock(raw, comment) {
    const given = commentBytes(comment);
    const at = exports.ds_buffer(raw.length + given.length) >>> 0;
    if (at === 0) return true;
    try {
      const memory = heap();
      memory.set(raw, at);
      memory.set(given, at + raw.length);
      return exports.ds_may_hold_block(at, raw.length, at + raw.length, given.length) !== 0;
    } finally {
      exports.ds_release(at);
    }
  }

  // A format=flowed text's bytes as the mail program reads them.
  function unflowed(bytes, delSp) {
    const at = put(bytes);
    try {
      const length = exports.ds_unflowed(at, bytes.length, delSp ? 1 : 0);
      if (length < 0) throw outOfMemory();
      const start = exports.ds_text() >>> 0;
      return heap().slice(start, start + length);
    } finally {
      exports.ds_release(at);
    }
  }

  return { capacity, encode, decode, mayHoldBlock, unflowed };
}

// The codec of each loaded interface, for the mail reader's pre-scan and
// format=flowed, which are no part of the interface.
const codecs = new WeakMap();

// Whether the raw bytes of a mail may hold a block that api's reader finds
// with this comment (undefined: the default); the mail needs the full
// parse then.
export function mailMayHoldBlock(api, raw, comment) {
  return codecs.get(api).mayHoldBlock(raw, comment);
}

// A format=flowed part's bytes as the mail program reads them, by its own
// code in api's module; delSp where the part says delsp=yes.
export function mailUnflowed(api, bytes, delSp) {
  return codecs.get(api).unflowed(bytes, delSp);
}

// The interface: ready resolves once the module is loaded; the others throw
// until then. random gives the random padding.
export function makeDrimblesig(wasm, random = globalThis.crypto) {
  let codec = null;
  const api = {
    defaults: drimblesigDefaults,
    messageText: drimblesigMessageText,
    textBytes: drimblesigTextBytes,
    module: null,
    capacity: (options) => loaded().capacity(options),
    encode: (message, options) => loaded().encode(message, options),
    decode: (text, options) => loaded().decode(text, options),
  };
  function loaded() {
    if (codec === null) throw drimblesigError("not-ready", "the codec is not loaded yet: await drimblesig.ready");
    return codec;
  }
  api.ready = drimblesigInstance(wasm).then(({ module, exports }) => {
    codec = drimblesigCodec(exports, random);
    codecs.set(api, codec);
    api.module = module;
    return api;
  });
  return api;
}
