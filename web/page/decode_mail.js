// decodeMail: the blocks of stored mail, as records with the fields of
// drimblesig-mail --json (bytes for data), in the order it writes them.
// The mails are scanned in this thread, or by a pool of workers that
// each scan one mail at a time while the input is read on.
import { forEachMail, scanMail, sizeOf } from "./mail.js";

// The codec's blocks of a text, as the options of decodeMail ask: those
// of drimblesig-mail, whose defaults they have.
export function mailFinder(api, options = {}) {
  const settings = {
    comment: options.comment,
    quoted: options.quoted === true,
    digitsOnly: options.allBlocks !== true,
  };
  return (bytes) => api.decode(bytes, settings);
}

function progressOf(input, options) {
  const total = sizeOf(input);
  return options.onProgress ? (read) => options.onProgress({ read, total }) : null;
}

// In this thread, one mail after another.
export async function decodeMail(api, input, options = {}) {
  await api.ready;
  const find = mailFinder(api, options);
  const records = [];
  await forEachMail(input, options.signal, async (bytes, number, inMbox) => {
    for (const record of await scanMail(bytes, number, inMbox, find)) records.push(record);
  }, progressOf(input, options));
  return records;
}

// Bytes of mail handed to the workers and not yet scanned, at most: what
// bounds the memory, whatever the size of the input.
const inFlightBytes = 64 << 20;

// With a pool of workers: pool.scan(bytes, number, inMbox) gives a promise
// of that mail's records; pool.size is how many it runs at once.
export async function decodeMailInPool(pool, input, options = {}) {
  const results = new Map();
  const running = new Set();
  let held = 0;
  const settle = () => Promise.race(running);
  await forEachMail(input, options.signal, async (bytes, number, inMbox) => {
    while (running.size > 0 && (held + bytes.length > inFlightBytes || running.size >= 2 * pool.size)) {
      await settle();
    }
    held += bytes.length;
    const size = bytes.length;
    const job = pool.scan(bytes, number, inMbox).then((records) => {
      results.set(number, records);
      running.delete(job);
      held -= size;
    });
    running.add(job);
  }, progressOf(input, options));
  await Promise.all(running);
  return [...results.keys()].sort((a, b) => a - b).flatMap((number) => results.get(number));
}

// Workers made by makeWorker(), each given the compiled codec and the
// options, that scan the mails they are sent (mail_worker.js).
export class MailPool {
  constructor(makeWorker, module, options, size) {
    this.size = size;
    this.next = 1;
    this.waiting = new Map();
    this.workers = [];
    const settings = { comment: options.comment, quoted: options.quoted, allBlocks: options.allBlocks };
    for (let i = 0; i < size; i++) {
      const worker = makeWorker();
      const own = { worker, load: 0 };
      worker.onmessage = (event) => this.answer(own, event.data);
      worker.onerror = (event) => this.fail(own, new Error(event.message || "the worker stopped"));
      worker.postMessage({ module, options: settings });
      this.workers.push(own);
    }
  }

  scan(bytes, number, inMbox) {
    const own = this.workers.reduce((least, w) => (w.load < least.load ? w : least));
    const id = this.next++;
    own.load++;
    const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength
      ? bytes : bytes.slice();
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, own });
      own.worker.postMessage({ id, bytes: whole, number, inMbox }, [whole.buffer]);
    });
  }

  answer(own, data) {
    const job = this.waiting.get(data.id);
    if (!job) return;
    this.waiting.delete(data.id);
    own.load--;
    if (data.error) job.reject(new Error(data.error));
    else job.resolve(data.records);
  }

  fail(own, error) {
    for (const [id, job] of this.waiting) {
      if (job.own !== own) continue;
      this.waiting.delete(id);
      job.reject(error);
    }
  }

  close() {
    for (const { worker } of this.workers) worker.terminate();
    for (const job of this.waiting.values()) job.reject(new DOMException("stopped", "AbortError"));
    this.waiting.clear();
  }
}

// With a pool of workers made by makeWorker(), one per core, ended when
// the input is read or the signal stops it. Past 16, more workers would
// wait for the one thread that cuts the mails (about ten times as fast as
// a worker scans them), and each holds a heap of its own.
export async function decodeMailWithWorkers(api, makeWorker, input, options = {}) {
  await api.ready;
  const cores = Math.max(1, Math.min(globalThis.navigator?.hardwareConcurrency || 1, 16));
  const pool = new MailPool(makeWorker, api.module, options, cores);
  const stop = () => pool.close();
  options.signal?.addEventListener("abort", stop);
  try {
    return await decodeMailInPool(pool, input, options);
  } finally {
    options.signal?.removeEventListener("abort", stop);
    pool.close();
  }
}
