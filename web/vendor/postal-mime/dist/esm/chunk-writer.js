import { joinChunks } from './decode-strings.js';
/**
 * Collects decoded content in fixed size chunks, so memory follows the number of bytes
 * written rather than the number of writes. Decoders that write many short runs, such as
 * a quoted-printable line or a base64 body that pads every line, would otherwise hold a
 * buffer per run.
 */
// The first chunk's size; each next one is twice the last, up to maxChunkSize, so that a
// short part does not cost a buffer of the largest size
const FIRST_CHUNK_SIZE = 4 * 1024;
export default class ChunkWriter {
    constructor(maxChunkSize = 100 * 1024) {
        this.maxChunkSize = maxChunkSize;
        // allocated on the first write, a part with no content costs nothing
        this.buffer = null;
        this.bufferPos = 0;
        this.chunks = [];
    }
    // Makes room for a write: a first buffer, or the full one flushed and a larger one made
    makeRoom() {
        if (!this.buffer) {
            this.buffer = new Uint8Array(Math.min(FIRST_CHUNK_SIZE, this.maxChunkSize));
        }
        else if (this.bufferPos >= this.buffer.length) {
            this.flush();
            if (this.buffer.length < this.maxChunkSize) {
                this.buffer = new Uint8Array(Math.min(2 * this.buffer.length, this.maxChunkSize));
            }
        }
    }
    writeByte(byte) {
        if (!this.buffer || this.bufferPos >= this.buffer.length) {
            this.makeRoom();
        }
        this.buffer[this.bufferPos++] = byte;
    }
    // Copied in runs rather than a byte at a time
    writeBytes(bytes, start = 0, end = bytes.length) {
        while (start < end) {
            if (!this.buffer || this.bufferPos >= this.buffer.length) {
                this.makeRoom();
            }
            const count = Math.min(end - start, this.buffer.length - this.bufferPos);
            this.buffer.set(bytes.subarray(start, start + count), this.bufferPos);
            this.bufferPos += count;
            start += count;
        }
    }
    /**
     * Keeps a buffer the caller hands over and will not touch again. A large one is kept as
     * a chunk of its own instead of being copied, a small one is copied like any other write.
     */
    append(bytes) {
        if (bytes.length >= this.maxChunkSize / 2) {
            this.flush();
            this.chunks.push(bytes);
        }
        else {
            this.writeBytes(bytes);
        }
    }
    flush() {
        if (this.buffer && this.bufferPos) {
            this.chunks.push(this.buffer.slice(0, this.bufferPos));
            this.bufferPos = 0;
        }
    }
    finalize() {
        this.flush();
        // convert an array of arraybuffers into a blob and then back into a single arraybuffer
        return joinChunks(this.chunks);
    }
}
//# sourceMappingURL=chunk-writer.js.map