// Types of the drimblesig module: blocks of printable text that carry a
// short message, made and found by the codec in WebAssembly.

// The web platform's types that the declarations name, for programs whose
// lib has them (dom, webworker, Node's types) and, empty, for those without.
declare global {
  interface Blob {}
  interface ReadableStream<R = any> {}
  interface AbortSignal {}
}

/** A comment, a message or a text: a string is text, taken as UTF-8; bytes are a Uint8Array. */
export type Input = string | Uint8Array;

/** The shape of a block: `lines` lines of `cols` characters, the first beginning with `comment`. */
export interface Layout {
  /** Lines of the block, 4 by default. */
  lines?: number;
  /** Characters of each line, 72 by default. */
  cols?: number;
  /** What the first line begins with, "http://tulk.sig " by default; at most 2048 bytes are taken. */
  comment?: Input;
}

export interface EncodeOptions extends Layout {
  /** What fills the room after the message: random bytes (the default) or zeros, which give the message back exactly. */
  pad?: "random" | "zeros";
  /** Begin with the "-- " line of a signature. */
  sep?: boolean;
}

export interface DecodeOptions {
  /** The comment the blocks begin with, "http://tulk.sig " by default. */
  comment?: Input;
  /** Also the blocks quoted in a reply ("> " before each line); true by default. */
  quoted?: boolean;
  /** Bytes the codec may take for one block's number; a block that needs more is `refused`. None by default. */
  memoryLimit?: number;
  /** Told how many of the text's bytes are read, now and then. */
  progress?: (done: number, total: number) => void;
}

/** A block found in a text. */
export interface Block {
  /** The line of the text where the block begins, from 1. */
  line: number;
  /** Every byte the block holds: the message and its padding. */
  bytes: Uint8Array;
  /** Found in quoted text. */
  quoted: boolean;
  /** Too large for `memoryLimit`: `bytes` is empty. */
  refused: boolean;
  /** What the block's first line begins with. */
  comment: string;
}

export interface DecodeMailOptions {
  /** The comment the blocks begin with, "http://tulk.sig " by default. */
  comment?: Input;
  /** Also the blocks quoted in a reply, as drimblesig-mail -Q; false by default. */
  quoted?: boolean;
  /** Also blocks that are not all digits, as drimblesig-mail --all-blocks; false by default. */
  allBlocks?: boolean;
  /** Told the bytes of the input read, and its size where it is known. */
  onProgress?: (progress: { read: number; total: number | null }) => void;
  /** Stops the reading: the promise rejects. */
  signal?: AbortSignal;
}

/** A block found in stored mail: the fields of drimblesig-mail --json, with bytes for data. */
export interface MailBlock {
  /** The mail's number in its file, from 1. */
  mail: number;
  message_id: string | null;
  from: string | null;
  date: string | null;
  subject: string | null;
  /** The MIME part, as drimblesig-mail numbers it ("1.2"). */
  part: string;
  content_type: string;
  /** The line of the part's text where the block begins, from 1. */
  line: number;
  quoted: boolean;
  /** Every byte the block holds. */
  bytes: Uint8Array;
}

/** Stored mail: its bytes, a Blob (a File), or a stream of its bytes. */
export type MailInput = Uint8Array | Blob | ReadableStream<Uint8Array>;

/** What an error of the interface's `code` says. */
export type ErrorCode =
  | "too-long" // the message does not fit the layout
  | "layout" // the lines leave no room after the comment
  | "number" // lines or cols is not an integer
  | "option" // an option's value is not one it takes
  | "input" // a string or a Uint8Array was needed
  | "refused" // a request above the memory allowed
  | "memory" // the module's memory ran out
  | "load" // the WebAssembly module could not be read or compiled
  | "stopped" // the codec stopped
  | "not-ready"; // called before `ready` resolved

/** An error thrown by the interface: its message is the programs' words, its code one of ErrorCode. */
export interface DrimblesigError extends Error {
  code: ErrorCode;
}

/** Bytes of the WebAssembly module, or the module compiled (a WebAssembly.Module), or a promise of either. */
export type WasmSource =
  | ArrayBuffer
  | ArrayBufferView
  | object
  | PromiseLike<ArrayBuffer | ArrayBufferView | object>;

export interface Drimblesig {
  /** Resolves to this interface once the codec is loaded; the calls below throw until then. */
  readonly ready: Promise<Drimblesig>;
  /** The defaults of the layout. */
  readonly defaults: Readonly<{ comment: string; lines: number; cols: number }>;
  /** The most bytes a message may have in the layout, as `drimblesig --max` tells. */
  capacity(options?: Layout): number;
  /** The block of the message, its lines each ending in a line feed. */
  encode(message: Input, options?: EncodeOptions): string;
  /** The blocks of a text, in the text's order. */
  decode(text: Input, options?: DecodeOptions): Block[];
  /** A block's message as a page shows it: its bytes up to the first line end or NUL, as UTF-8. */
  messageText(bytes: Uint8Array): string;
  /**
   * The blocks of stored mail (a message or an mbox, either gzipped), as drimblesig-mail finds
   * them, in the order it writes them.
   */
  decodeMail(input: MailInput, options?: DecodeMailOptions): Promise<MailBlock[]>;
}

/** Another interface, on the WebAssembly module given rather than the one beside this file. */
export function create(wasm: WasmSource): Drimblesig;

declare const drimblesig: Drimblesig;
export default drimblesig;
export const ready: Drimblesig["ready"];
export const defaults: Drimblesig["defaults"];
export const capacity: Drimblesig["capacity"];
export const encode: Drimblesig["encode"];
export const decode: Drimblesig["decode"];
export const messageText: Drimblesig["messageText"];
export const decodeMail: Drimblesig["decodeMail"];
