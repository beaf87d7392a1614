#!/usr/bin/env python3
"""Real mail for bench/mail: the test mail that Debian packages ship, made
into a Maildir or an mbox of any size.

  real_mailbox.py gather POOL
  real_mailbox.py maildir DIR --pool POOL --blocks BLOCKS --mails N
  real_mailbox.py mbox FILE --pool POOL --blocks BLOCKS --mib M

gather copies every file of the packages below that reads as a mail (a
header line first, a blank line after the headers) into POOL, one a file,
installing the packages with apt-get where they are missing; nothing of it
is kept in the tree. The mails are written by real mail software (bounces of
real servers, spam, the test mail of two MIME libraries), most of them
multipart, many base64 or quoted-printable.

maildir and mbox draw the pool's mails in a seeded order, each with a new
Message-ID; a share of them (--block-share) get a block of the block pool
of gen_mail.py (BLOCKS) after the text of their first text/plain part, in
that part's own transfer encoding and charset, so a block is as hard to get
at as the mail's own text. Every block's bytes go to --expect FILE, in the
order of the mails.
"""

import argparse
import base64
import email
import email.generator
import email.policy
import io
import os
import quopri
import random
import re
import shutil
import subprocess
import sys

import gen_mail
import mail_store

# Debian packages that ship real mail as test data, and where they put it.
PACKAGES = {
    "libpython3.11-testsuite": ["/usr/lib/python3.11/test/test_email/data"],
    "golang-github-jhillyerd-enmime-dev": ["/usr/share/gocode/src/github.com/jhillyerd/enmime"],
    "python3-flufl.bounce": ["/usr/lib/python3/dist-packages/flufl/bounce/tests/data"],
    "spamassassin": ["/usr/share/doc/spamassassin/examples"],
}
SKIPPED = (".go", ".py", ".pyc", ".png", ".jpg", ".md", ".gz", ".mod", ".sum")
HEADER = re.compile(rb"(From [^\n]*\n)?[A-Za-z][A-Za-z0-9-]*:")
MESSAGE_ID = re.compile(rb"^Message-ID:[^\n]*\n(?:[ \t][^\n]*\n)*", re.I | re.M)
BLOCK_SHARE = 0.03


def installed(package):
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    return b"ok installed" in status.stdout


def gather(pool):
    missing = [p for p in PACKAGES if not installed(p)]
    if missing:
        print(f"installing {' '.join(missing)}", file=sys.stderr)
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run([*sudo, "apt-get", "install", "-y", "-qq", "--no-install-recommends",
                        "-o", "DPkg::Lock::Timeout=900", *missing], check=True,
                       stdout=subprocess.DEVNULL, env={**os.environ,
                                                      "DEBIAN_FRONTEND": "noninteractive"})
    shutil.rmtree(pool, ignore_errors=True)
    os.makedirs(pool)
    count = 0
    for package, roots in PACKAGES.items():
        for root in roots:
            for directory, _, files in sorted(os.walk(root)):
                for name in sorted(files):
                    if name.endswith(SKIPPED):
                        continue
                    with open(os.path.join(directory, name), "rb") as source:
                        data = source.read()
                    if not HEADER.match(data) or (b"\n\n" not in data and b"\r\n\r\n" not in data):
                        continue
                    if data.startswith(b"From "):
                        data = data[data.index(b"\n") + 1:]
                    count += 1
                    with open(os.path.join(pool, f"{count:04d}-{package}-{name}"), "wb") as out:
                        out.write(data)
    print(f"{count} real mails in {pool}", file=sys.stderr)


def first_text_part(message):
    for part in message.walk():
        if part.is_multipart() or part.get_content_type() != "text/plain":
            continue
        if part.get_content_disposition() == "attachment":
            continue
        encoding = str(part.get("Content-Transfer-Encoding", "7bit")).strip().lower()
        if encoding in ("7bit", "8bit", "quoted-printable", "base64"):
            return part, encoding
    return None, None


def with_block(data, block):
    """The mail with the block after its first text/plain part's text, in that
    part's transfer encoding and charset; None where it has no such part."""
    message = email.message_from_bytes(data, policy=email.policy.compat32)
    part, encoding = first_text_part(message)
    if part is None:
        return None
    charset = part.get_content_charset() or "us-ascii"
    try:
        raw = part.get_payload(decode=True) or b""
        text = raw.decode(charset)
        body = (text.rstrip("\r\n") + "\n\n" + "\n".join(block) + "\n").encode(charset)
    except (LookupError, UnicodeError):
        return None
    if encoding == "base64":
        payload = base64.encodebytes(body).decode("ascii")
    elif encoding == "quoted-printable":
        payload = quopri.encodestring(body).decode("ascii")
    else:
        # The generator writes such a payload back as the bytes it holds.
        payload = body.decode("ascii", "surrogateescape")
    part.set_payload(payload)
    out = io.BytesIO()
    try:
        email.generator.BytesGenerator(out, mangle_from_=False, maxheaderlen=0).flatten(message)
    except (LookupError, UnicodeError):
        return None
    return out.getvalue()


def renamed(data, serial):
    """The mail with a Message-ID of its own."""
    line = f"Message-ID: <real-{serial}@bench.example.org>\n".encode()
    if MESSAGE_ID.search(data):
        return MESSAGE_ID.sub(lambda _: line, data, count=1)
    return line + data


def mails(args):
    names = sorted(os.listdir(args.pool))
    pool = []
    for name in names:
        with open(os.path.join(args.pool, name), "rb") as source:
            pool.append(source.read())
    blocks, messages = gen_mail.load_pool(args.blocks)
    blocks = [[line for line in block if line != "-- "] for block in blocks]
    rng = random.Random(args.seed)
    signed = {}
    serial = 0
    while True:
        serial += 1
        index = rng.randrange(len(pool))
        data, decoded = pool[index], b""
        if rng.random() < args.block_share:
            which = rng.randrange(len(blocks))
            key = (index, which)
            if key not in signed:
                signed[key] = with_block(pool[index], blocks[which])
            if signed[key] is not None:
                data, decoded = signed[key], messages[which]
        yield renamed(data, serial), decoded


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["gather", "maildir", "mbox"])
    parser.add_argument("out")
    parser.add_argument("--pool")
    parser.add_argument("--blocks", help="the block pool of gen_mail.py")
    parser.add_argument("--mails", type=int, default=20000)
    parser.add_argument("--mib", type=float, default=200)
    parser.add_argument("--seed", type=int, default=2037)
    parser.add_argument("--block-share", type=float, default=BLOCK_SHARE)
    parser.add_argument("--expect")
    args = parser.parse_args()
    if args.kind == "gather":
        gather(args.out)
        return
    expect = open(args.expect, "wb") if args.expect else None
    source = mails(args)
    if args.kind == "maildir":
        mail_store.write_maildir(args.out, source, args.mails, "4243.real", expect)
    else:
        mail_store.write_mbox(args.out, source, args.mib, mboxrd, expect)


def mboxrd(data):
    """The mail as mboxrd quotes it: a line that reads as a From line,
    quoted or not, gets one more '>'; and a line end at its end."""
    data = re.sub(rb"^(>*From )", rb">\1", data, flags=re.M)
    return data if data.endswith(b"\n") else data + b"\n"


if __name__ == "__main__":
    main()
