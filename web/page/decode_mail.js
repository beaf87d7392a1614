// decodeMail: the blocks of stored mail, as records with the fields of
// drimblesig-mail --json (bytes for data), in the order it writes them.
// The mails are scanned in this thread, or by a pool of workers: each
// takes a piece of an mbox in a file and cuts its mails itself, or batches
// of mails cut here as a stream is read on.
import { mailMayHoldBlock, mailUnflowed } from "./core.js";
import { contentOf, forEachMail, forEachMailBegunIn, scanMail, sizeOf } from "./mail.js";

// The codec's work on a mail's texts, as the options of decodeMail ask:
// find(bytes), the blocks of a text as drimblesig-mail finds them, whose
// defaults the options have; unflowed(bytes, delSp), a format=flowed text
// as it reads it.
export function mailTexts(api, options = {}) {
  const settings = {
    comment: options.comment,
    quoted: options.quoted === true,
    digitsOnly: options.allBlocks !== true,
  };
  return {
    find: (bytes) => api.decode(bytes, settings),
    unflowed: (bytes, delSp) => mailUnflowed(api, bytes, delSp),
  };
}

// Whether a mail may hold a block that mailTexts's find gives: the mail
// program's pre-scan, in the codec.
export function mailPrescan(api, options = {}) {
  return (raw) => mailMayHoldBlock(api, raw, options.comment);
}

function progressOf(input, options) {
  const total = sizeOf(input);
  return options.onProgress ? (read) => options.onProgress({ read, total }) : null;
}

// The records of the mails that begin in bytes [start, end) of an mbox in
// blob, their numbers counted from 1 within the piece, and how many begin
// there: what a worker gives for a piece.
export async function scanPiece(blob, start, end, texts, mayHoldBlock) {
  const records = [];
  const count = await forEachMailBegunIn(blob, start, end, async (bytes, number) => {
    for (const record of await scanMail(bytes, number, true, texts, mayHoldBlock)) records.push(record);
  });
  return { count, records };
}

// In this thread, one mail after another.
export async function decodeMail(api, input, options = {}) {
  await api.ready;
  const texts = mailTexts(api, options);
  const mayHoldBlock = mailPrescan(api, options);
  const records = [];
  await forEachMail(input, options.signal, async (bytes, number, inMbox) => {
    for (const record of await scanMail(bytes, number, inMbox, texts, mayHoldBlock)) records.push(record);
  }, progressOf(input, options));
  return records;
}

// Bytes of mail handed to the workers and not yet scanned, at most: what
// bounds the memory, whatever the size of the input.
const inFlightBytes = 64 << 20;

// Mails go to a worker in batches of about this many bytes (or this many
// mails): one message to a worker costs about as much as scanning a few
// KB of mail.
const batchBytes = 1 << 20;
const batchMails = 256;

// An mbox in a file goes to the workers in pieces of this many bytes: the
// pieces in flight, two a worker, hold about as much as inFlightBytes.
const pieceBytes = 2 << 20;

// With a pool of workers: pool.scan(mails, settings) gives a promise of the
// records of a batch of {bytes, number, inMbox}, read with the settings of
// mailTexts, and pool.cut(blob, start, end, settings) what scanPiece gives
// for a piece of an mbox; pool.size is how many it runs at once.
export async function decodeMailInPool(pool, input, options = {}, piece = pieceBytes) {
  const settings = { comment: options.comment, quoted: options.quoted, allBlocks: options.allBlocks };
  const blob = input instanceof Uint8Array ? new Blob([input]) : input;
  if (typeof Blob !== "undefined" && blob instanceof Blob &&
      contentOf(new Uint8Array(await blob.slice(0, 5).arrayBuffer())) === "mbox") {
    return decodeMboxInPool(pool, blob, settings, options, piece);
  }
  const results = [];
  const running = new Set();
  let held = 0;
  let batch = [];
  let batchSize = 0;
  const send = async () => {
    while (running.size > 0 && (held + batchSize > inFlightBytes || running.size >= 2 * pool.size)) {
      await Promise.race(running);
    }
    const mails = batch;
    const size = batchSize;
    batch = [];
    batchSize = 0;
    held += size;
    const job = pool.scan(mails, settings).then((records) => {
      results.push({ first: mails[0].number, records });
      running.delete(job);
      held -= size;
    });
    // A job still running when the reading stops is rejected by the pool's
    // close, after nothing waits for it any more.
    job.catch(() => {});
    running.add(job);
  };
  await forEachMail(input, options.signal, async (bytes, number, inMbox) => {
    batch.push({ bytes, number, inMbox });
    batchSize += bytes.length;
    if (batchSize >= batchBytes || batch.length >= batchMails) await send();
  }, progressOf(input, options));
  if (batch.length) await send();
  await Promise.all(running);
  return results.sort((a, b) => a.first - b.first).flatMap((result) => result.records);
}

// An mbox in a file, in pieces that the workers read and cut themselves,
// so that this thread only hands them out; the mails are numbered when
// every piece has said how many begin in it.
async function decodeMboxInPool(pool, blob, settings, options, piece) {
  const progress = progressOf(blob, options);
  const pieces = [];
  const running = new Set();
  let read = 0;
  for (let start = 0; start < blob.size; start += piece) {
    while (running.size >= 2 * pool.size) await Promise.race(running);
    if (options.signal?.aborted) throw options.signal.reason ?? new DOMException("stopped", "AbortError");
    const end = Math.min(blob.size, start + piece);
    const slot = { count: 0, records: [] };
    pieces.push(slot);
    const job = pool.cut(blob, start, end, settings).then((answer) => {
      slot.count = answer.count;
      slot.records = answer.records;
      running.delete(job);
      read += end - start;
      if (progress) progress(read);
    });
    job.catch(() => {});
    running.add(job);
  }
  await Promise.all(running);
  const records = [];
  let before = 0;
  for (const { count, records: found } of pieces) {
    for (const record of found) {
      record.mail += before;
      records.push(record);
    }
    before += count;
  }
  return records;
}

// Workers made by makeWorker(), each given the compiled codec, that scan
// the mails they are sent (mail_worker.js).
export class MailPool {
  constructor(makeWorker, module, size) {
    this.size = size;
    this.next = 1;
    this.waiting = new Map();
    this.workers = [];
    for (let i = 0; i < size; i++) {
      const worker = makeWorker();
      const own = { worker, load: 0 };
      worker.onmessage = (event) => this.answer(own, event.data);
      worker.onerror = (event) => this.fail(own, new Error(event.message || "the worker stopped"));
      worker.postMessage({ module });
      this.workers.push(own);
    }
  }

  scan(mails, settings) {
    const sent = mails.map((mail) => {
      const whole = mail.bytes.byteOffset === 0 && mail.bytes.byteLength === mail.bytes.buffer.byteLength;
      return { ...mail, bytes: whole ? mail.bytes : mail.bytes.slice() };
    });
    return this.post({ mails: sent, options: settings }, sent.map((mail) => mail.bytes.buffer))
      .then((answer) => answer.records);
  }

  // A Blob goes to a worker as a handle on the same bytes, not a copy.
  cut(blob, start, end, settings) {
    return this.post({ blob, start, end, options: settings }, []);
  }

  post(message, transfer) {
    const own = this.workers.reduce((least, w) => (w.load < least.load ? w : least));
    const id = this.next++;
    own.load++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, own });
      own.worker.postMessage({ id, ...message }, transfer);
    });
  }

  answer(own, data) {
    const job = this.waiting.get(data.id);
    if (!job) return;
    this.waiting.delete(data.id);
    own.load--;
    if (data.error) job.reject(new Error(data.error));
    else job.resolve(data);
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

// Inputs up to this size go to one worker, started once and kept: sooner
// than a worker per core is started, and the page's own script need not
// hold the mail reader too.
const small = 4 << 20;

// decodeMail with workers made by makeWorker(): a worker per core for a
// large input or one of unknown size, ended when it is read or the signal
// stops it. Past 16, more workers would gain little and each holds a heap
// of its own; a stream's mails are cut by this thread alone, about ten
// times as fast as a worker scans them. warm() starts the kept worker
// ahead of need.
export function mailReader(api, makeWorker) {
  let kept = null;
  const keptPool = () => (kept ??= new MailPool(makeWorker, api.module, 1));
  async function read(input, options = {}) {
    await api.ready;
    const size = sizeOf(input);
    const one = size !== null && size <= small;
    const pool = one ? keptPool()
      : new MailPool(makeWorker, api.module,
                     Math.max(1, Math.min(globalThis.navigator?.hardwareConcurrency || 1, 16)));
    const stop = () => {
      pool.close();
      if (pool === kept) kept = null;
    };
    options.signal?.addEventListener("abort", stop);
    try {
      return await decodeMailInPool(pool, input, options);
    } finally {
      options.signal?.removeEventListener("abort", stop);
      if (!one) pool.close();
    }
  }
  read.warm = () => api.ready.then(keptPool);
  return read;
}
