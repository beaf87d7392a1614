#!/usr/bin/env python3
"""Deterministic mail-like text with signature blocks, for bench/run.

Blocks come from a pool made by running the built program once per block on a
seeded 222-byte message (full capacity, so no random padding: the pool is the
same on every run).  Mails are drawn from a pool of seeded mails and blocks are
spliced in after a "-- " line or a blank line, and always followed by a blank
line so that no prose line of the block's length is taken into it.

Modes:
  pool    DIR             make DIR/block-NN.txt and DIR/message-NN.bin
  text    OUT             write a text of --mib MiB (or --gib on stdout with OUT "-")
  message OUT             write --bytes seeded bytes, the last not zero (a message
                          that fills a long block and comes back whole)
Options select the density (--every LINES between blocks, --blocks N in the
whole text, or --blocks-only for blocks and blank lines alone), --crlf for CR LF line ends, --strip for the same text with
plain signatures in place of the blocks (to take the scan out of the time per
block), --expect FILE for the bytes a decoder must write for the text.
"""

import argparse
import os
import random
import subprocess
import sys

WORDS = (
    "the of and to in is that it for on with as was be at by this have from or one had not but "
    "what all were when we there can an your which their said if do will each about how up out "
    "them then she many some so these would other into has more her two like him see time could "
    "no make than first been its who now people my made over did down only way find use may "
    "water long little very after words called just where most know get through back much go "
    "good new write our used me man too any day same right look think also around another came "
    "come work three word must because does part even place well such here take why things help "
    "put years different away again off went old number great tell men say small every found "
    "still between name should home big give air line set own under read last never us left end "
    "along while might next sound below saw something thought both few those always looked show "
    "large often together asked house world going want school important until form food keep "
    "children feet land side without boy once animals life enough took sometimes four head above "
    "kind began almost live page got earth need far hand high year mother light parts country "
    "father let night following picture being study second eyes soon times story boys since white "
    "days ever paper hard near sentence better best across during today others however sure means "
    "knew whether mailbox patch kernel release compiler message thread reply archive server "
    "configuration variable pointer function"
).split()
NAMES = ("Alice Archer", "Bob Baker", "Carol Chen", "Dan Dorsey", "Eve Ekberg", "Frank Fold",
         "Grace Gill", "Hal Hume", "Ivy Innes", "Jon Jarvis", "Kim Kowal", "Lee Lund")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
POOL_BLOCKS = 50
POOL_MAILS = 1500
MESSAGE_BYTES = 222


def prose_line(rng, prefix=""):
    """One line of 40 to 78 characters (the prefix included)."""
    target = rng.randint(40, 78)
    line = prefix + rng.choice(WORDS).capitalize()
    while len(line) < target:
        word = rng.choice(WORDS)
        if len(line) + 1 + len(word) > 78:
            break
        line += " " + word
    if len(line) < 40:
        line += "." + "-" * (40 - len(line) - 1)
    return line


def paragraph(rng, prefix=""):
    return [prose_line(rng, prefix) for _ in range(rng.randint(2, 9))]


def address(name):
    return name.lower().replace(" ", ".") + "@example.org"


def headers(rng, serial):
    sender, rcpt = rng.sample(NAMES, 2)
    day, month, hour = rng.randint(1, 28), rng.choice(MONTHS), rng.randint(0, 23)
    subject = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 7)))
    return [
        f"From {address(sender)}  Mon {month} {day:2d} {hour:02d}:14:07 2024",
        f"Return-Path: <{address(sender)}>",
        f"Received: from mx{rng.randint(1, 9)}.example.org (mx.example.org [192.0.2.{serial % 250}])",
        f"\tby mail.example.net with ESMTP id {rng.getrandbits(48):012x}",
        f"From: {sender} <{address(sender)}>",
        f"To: {rcpt} <{address(rcpt)}>",
        f"Subject: Re: {subject}",
        f"Date: Mon, {day} {month} 2024 {hour:02d}:14:07 +0000",
        f"Message-ID: <{serial}.{rng.getrandbits(32):08x}@example.org>",
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=us-ascii",
        "",
    ], sender


def mail_body(rng):
    """Lines of a mail body: prose, quoted replies and blank lines."""
    lines = []
    for _ in range(rng.randint(2, 8)):
        kind = rng.random()
        if kind < 0.25:
            lines.append(f"On Monday, {rng.choice(NAMES)} wrote:")
            lines += paragraph(rng, "> ")
        elif kind < 0.35:
            lines += paragraph(rng, "> > ")
        else:
            lines += paragraph(rng)
        lines.append("")
    return lines


def plain_signature(sender):
    return ["-- ", sender, f"<{address(sender)}>", ""]


def make_mails(rng):
    """Pool of mails, each a list of lines ending before its signature."""
    mails = []
    for serial in range(POOL_MAILS):
        head, sender = headers(rng, serial)
        mails.append((head + mail_body(rng), sender))
    return mails


def make_pool(binary, directory):
    rng = random.Random(9401)
    os.makedirs(directory, exist_ok=True)
    for index in range(POOL_BLOCKS):
        text = f"Message {index:02d} from the block pool. ".encode()
        fill = bytes(rng.randrange(256) for _ in range(MESSAGE_BYTES - len(text) - 1))
        message = text + fill + bytes([rng.randrange(1, 256)])  # non-zero top byte
        message_path = os.path.join(directory, f"message-{index:02d}.bin")
        with open(message_path, "wb") as out:
            out.write(message)
        options = ["--sep"] if index % 3 == 0 else []
        block = subprocess.run([binary, *options, message_path], check=True,
                               stdout=subprocess.PIPE).stdout
        with open(os.path.join(directory, f"block-{index:02d}.txt"), "wb") as out:
            out.write(block)


def load_pool(directory):
    blocks, messages = [], []
    for index in range(POOL_BLOCKS):
        with open(os.path.join(directory, f"block-{index:02d}.txt"), "rb") as src:
            blocks.append(src.read().decode("ascii").split("\n")[:-1])
        with open(os.path.join(directory, f"message-{index:02d}.bin"), "rb") as src:
            messages.append(src.read())
    return blocks, messages


def block_texts(args, blocks, messages):
    """Yields one pool block after another, each after a blank line, as mail_texts does."""
    rng = random.Random(args.seed)
    end = "\r\n" if args.crlf else "\n"
    while True:
        index = rng.randrange(len(blocks))
        text = (end.join([""] + blocks[index]) + end).encode("ascii")
        yield text, messages[index], len(text)


def mail_texts(args, blocks, messages):
    """Yields (text, decoded bytes, length counted against the limit) for one mail after
    another, without end."""
    rng = random.Random(args.seed)
    mails = make_mails(random.Random(args.seed + 1))
    end = "\r\n" if args.crlf else "\n"
    lines_since_block = 0
    block_lines = args.every
    while True:
        body, sender = rng.choice(mails)
        lines_since_block += len(body)
        if lines_since_block >= block_lines:
            index = rng.randrange(len(blocks))
            block = blocks[index]
            if block[0] != "-- ":
                block = [""] + block
            lines, decoded = body + block + [""], messages[index]
            lines_since_block = 0
            block_lines = rng.randint(args.every // 2, args.every * 3 // 2)
        else:
            lines = body + plain_signature(sender)
            decoded = b""
        text = (end.join(lines) + end).encode("ascii")
        if args.strip and decoded:
            # Same mails as the text with blocks: the limit counts the block's length.
            stripped = body + plain_signature(sender)
            yield (end.join(stripped) + end).encode("ascii"), b"", len(text)
        else:
            yield text, decoded, len(text)


def write_text(args, blocks, messages):
    limit = int(args.gib * (1 << 30)) if args.gib else int(args.mib * (1 << 20))
    if args.blocks:
        args.every = max(1, limit // 40 // args.blocks)  # about 40 bytes per line
    out = sys.stdout.buffer if args.out == "-" else open(args.out, "wb")
    expect = open(args.expect, "wb") if args.expect else None
    written, chunk = 0, []
    texts = block_texts if args.blocks_only else mail_texts
    for text, decoded, length in texts(args, blocks, messages):
        if written + length > limit:
            break
        chunk.append(text)
        written += length
        if expect and decoded:
            expect.write(decoded)
        if len(chunk) >= 512:
            out.write(b"".join(chunk))
            chunk = []
    out.write(b"".join(chunk))
    out.flush()
    if expect:
        expect.close()


def write_message(args):
    rng = random.Random(args.seed)
    with open(args.out, "wb") as out:
        out.write(rng.randbytes(args.bytes - 1) + bytes([rng.randrange(1, 256)]))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=("pool", "text", "message"))
    parser.add_argument("out", help="pool directory, or text file ('-' for stdout)")
    parser.add_argument("--bytes", type=int, default=1, help="length of the message")
    parser.add_argument("--binary", help="the built program (pool mode)")
    parser.add_argument("--pool", help="pool directory (text mode)")
    parser.add_argument("--mib", type=float, default=200.0)
    parser.add_argument("--gib", type=float, default=0.0)
    parser.add_argument("--every", type=int, default=300, help="lines between blocks")
    parser.add_argument("--blocks", type=int, default=0, help="about this many blocks in all")
    parser.add_argument("--blocks-only", action="store_true",
                        help="blocks and blank lines alone, no mail between them")
    parser.add_argument("--crlf", action="store_true")
    parser.add_argument("--strip", action="store_true",
                        help="the same text with a plain signature in place of each block")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--expect", help="write the bytes a decoder must give")
    args = parser.parse_args()
    if args.mode == "pool":
        make_pool(args.binary, args.out)
    elif args.mode == "message":
        write_message(args)
    else:
        blocks, messages = load_pool(args.pool)
        try:
            write_text(args, blocks, messages)
        except BrokenPipeError:  # the reader stopped early: nothing left to do
            sys.stderr.close()


if __name__ == "__main__":
    main()
