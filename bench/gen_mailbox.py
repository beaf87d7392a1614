#!/usr/bin/env python3
"""Seeded mail for bench/mail: a Maildir or an mbox of mails of a few KB.

  gen_mailbox.py maildir DIR --pool POOL --mails N
  gen_mailbox.py mbox FILE --pool POOL --mib M

POOL is a block pool of gen_mail.py ("gen_mail.py pool POOL --binary ...").
Of the mails, 5 % hold a block (--block-share), a third of those sent
quoted-printable or base64 (a sixth each), the rest 7bit; a quarter of all mails are
multipart/alternative with an HTML part, a tenth carry an attachment, and a
plain text of 8-bit UTF-8 prose goes quoted-printable. A Maildir puts a
tenth of its mails in new/, the rest in cur/. Every block is written to
--expect FILE as the bytes that its mail gives, in the order of the mails.
"""

import argparse
import base64
import quopri
import random

import gen_mail
import mail_store

HTML_SHARE = 0.25
ATTACHMENT_SHARE = 0.10
BLOCK_SHARE = 0.05


def prose(rng, low, high):
    lines, size = [], rng.randint(low, high)
    while sum(len(line) + 1 for line in lines) < size:
        kind = rng.random()
        if kind < 0.2:
            lines += gen_mail.paragraph(rng, "> ")
        else:
            lines += gen_mail.paragraph(rng)
        lines.append("")
    return lines


def html_of(lines):
    escaped = [line.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
               for line in lines]
    return ("<html><head><style>p { margin: 0 }</style></head><body>\n<p>" +
            "<br>\n".join(escaped) + "</p>\n</body></html>\n")


def encoded(text, encoding):
    data = text.encode("utf-8")
    if encoding == "base64":
        return base64.encodebytes(data).decode("ascii")
    if encoding == "quoted-printable":
        return quopri.encodestring(data).decode("ascii")
    return text


def leaf(content_type, text, encoding):
    return (f"Content-Type: {content_type}; charset=utf-8\n"
            f"Content-Transfer-Encoding: {encoding}\n\n{encoded(text, encoding)}")


def mail(rng, serial, block):
    sender, rcpt = rng.sample(gen_mail.NAMES, 2)
    day, month = rng.randint(1, 28), rng.choice(gen_mail.MONTHS)
    subject = " ".join(rng.choice(gen_mail.WORDS) for _ in range(rng.randint(2, 7)))
    head = (f"Return-Path: <{gen_mail.address(sender)}>\n"
            f"Received: from mx{rng.randint(1, 9)}.example.org by mail.example.net\n"
            f"\twith ESMTP id {rng.getrandbits(48):012x}; Mon, {day} {month} 2024\n"
            f"From: {sender} <{gen_mail.address(sender)}>\n"
            f"To: {rcpt} <{gen_mail.address(rcpt)}>\n"
            f"Subject: Re: {subject}\n"
            f"Date: Mon, {day} {month} 2024 10:14:07 +0000\n"
            f"Message-ID: <{serial}.{rng.getrandbits(32):08x}@example.org>\n"
            "MIME-Version: 1.0\n")
    lines = prose(rng, 800, 3500)
    if rng.random() < 0.3:
        lines[0] += " Grüße, déjà vu."
    lines += block if block else ["-- ", sender]
    text = "\n".join(lines) + "\n"
    if block:
        encoding = rng.choice(["quoted-printable", "base64", "7bit", "7bit", "7bit", "7bit"])
    else:
        encoding = "quoted-printable" if not text.isascii() else "7bit"
    plain = leaf("text/plain", text, encoding)
    kind = rng.random()
    if kind < HTML_SHARE:
        boundary = f"alt-{serial:x}"
        body = (f"Content-Type: multipart/alternative; boundary=\"{boundary}\"\n\n"
                f"--{boundary}\n{plain}\n--{boundary}\n"
                f"{leaf('text/html', html_of(lines), 'quoted-printable')}\n--{boundary}--\n")
    elif kind < HTML_SHARE + ATTACHMENT_SHARE:
        boundary = f"mix-{serial:x}"
        payload = base64.encodebytes(rng.randbytes(rng.randint(500, 2000))).decode("ascii")
        body = (f"Content-Type: multipart/mixed; boundary=\"{boundary}\"\n\n"
                f"--{boundary}\n{plain}\n--{boundary}\n"
                "Content-Type: application/pdf; name=\"a.pdf\"\n"
                "Content-Disposition: attachment; filename=\"a.pdf\"\n"
                f"Content-Transfer-Encoding: base64\n\n{payload}\n--{boundary}--\n")
    else:
        body = plain
    return head + body


def mails(args):
    blocks, messages = gen_mail.load_pool(args.pool)
    rng = random.Random(args.seed)
    serial = 0
    while True:
        serial += 1
        index = rng.randrange(len(blocks)) if rng.random() < args.block_share else None
        block = [line for line in blocks[index] if line != "-- "] if index is not None else None
        yield mail(rng, serial, block), messages[index] if block else b""


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["maildir", "mbox"])
    parser.add_argument("out")
    parser.add_argument("--pool", required=True)
    parser.add_argument("--mails", type=int, default=20000)
    parser.add_argument("--mib", type=float, default=200)
    parser.add_argument("--seed", type=int, default=2020)
    parser.add_argument("--block-share", type=float, default=BLOCK_SHARE)
    parser.add_argument("--expect")
    args = parser.parse_args()
    expect = open(args.expect, "wb") if args.expect else None
    source = ((text.encode("utf-8"), decoded) for text, decoded in mails(args))
    if args.kind == "maildir":
        mail_store.write_maildir(args.out, source, args.mails, "4242.bench", expect)
    else:
        mail_store.write_mbox(args.out, source, args.mib,
                              lambda data: data.replace(b"\nFrom ", b"\n>From "), expect)


if __name__ == "__main__":
    main()
