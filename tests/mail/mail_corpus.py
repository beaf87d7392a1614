"""The corpus of stored mail for the tests of drimblesig-mail.

Every block comes from the built drimblesig; the mails are written by
Python's email package under its policies and, where it runs, by mutt in
batch mode (its sendmail a script that stores the message), then stored
as files, mbox files (mboxrd, gzipped too) and a Maildir. Each expected
block is recorded with the text of the block itself, so that a test can
check the bytes against drimblesig --decode of that text; each malformed
mail with the warning it must give.
"""

import base64
import gzip
import html
import os
import random
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field
from email import policy
from email.message import EmailMessage
from email.mime.text import MIMEText


@dataclass
class Expected:
    source: str
    mail: int
    part: str
    block: str  # the block's own text
    quoted: bool = False
    line: int = 0  # 0: not checked
    content_type: str = "text/plain"
    comment: str = ""  # decode with this -c, and find it only with it


@dataclass
class Warning:
    source: str
    text: str  # a part of the warning line


@dataclass
class Corpus:
    root: str
    blocks: list = field(default_factory=list)
    warnings: list = field(default_factory=list)
    inputs: list = field(default_factory=list)  # names given to the program, from root
    headers: dict = field(default_factory=dict)  # source: fields the JSON must have
    no_blocks: list = field(default_factory=list)


class Builder:
    def __init__(self, root, filter_program):
        self.root = root
        self.filter = filter_program
        self.corpus = Corpus(root)
        self.rng = random.Random(20)
        self.serial = 0

    # Blocks from the built program.
    def block(self, message, *options):
        run = subprocess.run([self.filter, *options], input=message.encode("utf-8")
                             if isinstance(message, str) else message,
                             stdout=subprocess.PIPE, check=True)
        return run.stdout.decode("ascii")

    def message(self):
        self.serial += 1
        return f"block {self.serial} of the corpus\n"

    def path(self, name):
        full = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        return full

    def write(self, name, data, given=True):
        with open(self.path(name), "wb") as out:
            out.write(data)
        if given:
            self.corpus.inputs.append(name)

    def expect(self, source, part, block, mail=1, **kw):
        self.corpus.blocks.append(Expected(source, mail, part, block, **kw))

    def warn(self, source, text):
        self.corpus.warnings.append(Warning(source, text))

    # Mails from Python's email package.
    def email(self, subject, sender="Alice Archer <alice@example.org>", pol=policy.default):
        m = EmailMessage(policy=pol)
        m["From"] = sender
        m["To"] = "Bob Baker <bob@example.org>"
        m["Subject"] = subject
        m["Date"] = "Tue, 02 Jan 2024 10:00:00 +0000"
        self.serial += 1
        m["Message-ID"] = f"<mail.{self.serial}@example.org>"
        return m


ASCII_PROSE = "Hello Bob,\n\nthe figures are attached.\nSee you at noon.\n\n-- \n"
PROSE = ("Hello Bob,\n\nthe figures are attached. Grüße, and déjà vu all over again.\n"
         "See you at noon.\n\n-- \n")


def lines_before(text, block):
    return text[:text.index(block)].count("\n")


def build_python_mails(b):
    # Quoted-printable, a block wider than 76 columns: soft breaks and =3D.
    wide = b.block(b.message(), "-C", "100")
    while "=" not in wide:  # the padding is random: one in twenty blocks has none
        wide = b.block(b.message(), "-C", "100")
    body = PROSE + wide
    m = b.email("Quoted-printable and a wide block", pol=policy.SMTP)
    m.set_content(body, cte="quoted-printable")
    data = bytes(m)
    assert b"=3D" in data and b"=\r\n" in data, "the QP mail lacks =3D or soft breaks"
    b.write("qp-wide.eml", data)
    b.expect("qp-wide.eml", "1", wide, line=lines_before(body, wide) + 1)

    for cte in ("quoted-printable", "base64", "8bit"):
        blk = b.block(b.message())
        body = PROSE + blk
        m = b.email(f"Sent {cte}")
        m.set_content(body, cte=cte)
        b.write(f"{cte}.eml", bytes(m))
        b.expect(f"{cte}.eml", "1", blk, line=lines_before(body, blk) + 1)

    # CR LF line ends throughout the file.
    blk = b.block(b.message())
    m = b.email("CR LF", pol=policy.SMTP)
    m.set_content(ASCII_PROSE + blk, cte="7bit")
    data = bytes(m)
    assert b"\r\n" in data and b"\n" not in data.replace(b"\r\n", b"")
    b.write("crlf.eml", data)
    b.expect("crlf.eml", "1", blk, line=lines_before(ASCII_PROSE + blk, blk) + 1)

    # An alternative: the block in both parts is one block; a block in the
    # HTML part alone is reported from it.
    blk = b.block(b.message())
    m = b.email("Alternative")
    m.set_content(PROSE + blk)
    m.add_alternative(html_body(PROSE + blk), subtype="html")
    b.write("alternative.eml", bytes(m))
    b.expect("alternative.eml", "1", blk, line=lines_before(PROSE + blk, blk) + 1)
    blk = b.block(b.message())
    m = b.email("Alternative, the block in HTML only")
    m.set_content(PROSE + "Sent from my phone\n")
    m.add_alternative(html_body(PROSE + blk), subtype="html", cte="quoted-printable")
    b.write("alternative-html.eml", bytes(m))
    b.expect("alternative-html.eml", "2", blk, content_type="text/html")

    # HTML only, the block spread over <br> and entities.
    blk = b.block(b.message())
    while not all(c in blk for c in "<&"):
        blk = b.block(b.message())
    m = b.email("HTML only")
    m.set_content(html_body(PROSE + blk), subtype="html")
    b.write("html-only.eml", bytes(m))
    b.expect("html-only.eml", "1", blk, content_type="text/html")

    # A text attachment, base64.
    blk = b.block(b.message())
    m = b.email("With an attachment")
    m.set_content("The block is in the attached file.\n")
    m.add_attachment(("notes\n" + blk).encode("utf-8"), maintype="text", subtype="plain",
                     filename="notes.txt", cte="base64")
    b.write("attachment.eml", bytes(m))
    b.expect("attachment.eml", "2", blk, line=2)

    # A forwarded message/rfc822, whose block is in its second part.
    blk = b.block(b.message())
    inner = b.email("The original", sender="Carol Chen <carol@example.org>")
    inner.set_content("original text\n")
    inner.add_attachment(blk.encode("ascii"), maintype="text", subtype="x-signature",
                         filename="sig.txt")
    m = b.email("Fwd: The original")
    m.set_content("Forwarding this.\n")
    m.add_attachment(inner)
    b.write("forwarded.eml", bytes(m))
    b.expect("forwarded.eml", "2.2", blk, content_type="text/x-signature", line=1)

    # Two adjacent blocks of different sizes.
    first, second = b.block(b.message()), b.block(b.message(), "-C", "60", "-L", "3")
    body = PROSE + first + second
    m = b.email("Two adjacent blocks")
    m.set_content(body)
    b.write("adjacent.eml", bytes(m))
    b.expect("adjacent.eml", "1", first, line=lines_before(body, first) + 1)
    b.expect("adjacent.eml", "1", second, line=lines_before(body, second) + 1)

    # A quoted reply: the quoted blocks only with --quoted, and the reply's own.
    quoted, nested, own = b.block(b.message()), b.block(b.message()), b.block(b.message())
    body = ("On Monday, Alice wrote:\n" + prefixed(quoted, "> ") + ">\n" +
            prefixed(nested, "> > ") + "\nThanks!\n\n-- \n" + own)
    m = b.email("Re: a reply")
    m.set_content(body)
    b.write("reply.eml", bytes(m))
    b.expect("reply.eml", "1", quoted, quoted=True, line=2)
    b.expect("reply.eml", "1", nested, quoted=True, line=2 + quoted.count("\n") + 1)
    b.expect("reply.eml", "1", own, line=lines_before(body, own) + 1)

    # Encoded-word headers.
    blk = b.block(b.message())
    m = b.email("Grüße aus Köln – ☃", sender="Jürgen Groß <juergen@example.org>")
    m.set_content(PROSE + blk)
    data = bytes(m)
    assert b"=?utf-8?" in data
    b.write("encoded-words.eml", data)
    b.expect("encoded-words.eml", "1", blk)
    b.corpus.headers["encoded-words.eml"] = {
        "from": "Jürgen Groß <juergen@example.org>", "subject": "Grüße aus Köln – ☃",
        "date": "Tue, 02 Jan 2024 10:00:00 +0000", "message_id": m["Message-ID"].strip("<>")}

    # format=flowed with the first line broken after the comment.
    blk = b.block(b.message())
    first, rest = blk.split(" ", 1)
    # A line that starts with a blank, ">" or "From " is stuffed with a blank.
    stuffed = "".join(" " + line if line.startswith((" ", ">", "From ")) else line
                      for line in rest.splitlines(keepends=True))
    flowed = "Hi,\n\n-- \n" + first + " \r\n" + stuffed
    m = b.email("Flowed")
    m.set_content(flowed)
    m.set_param("format", "flowed")
    b.write("flowed.eml", bytes(m))
    b.expect("flowed.eml", "1", blk, line=4)

    # UTF-16, which is not ASCII-compatible.
    blk = b.block(b.message())
    m = MIMEText(PROSE + blk, "plain", "utf-16")
    m["Subject"] = "UTF-16"
    b.write("utf-16.eml", bytes(m))
    b.expect("utf-16.eml", "1", blk, line=lines_before(PROSE + blk, blk) + 1)

    # A comment of its own with the marker word, and one without.
    marked = b.block(b.message(), "-c", "https://tulk.example/ann ")
    m = b.email("Own comment")
    m.set_content(PROSE + marked)
    b.write("own-comment.eml", bytes(m))
    b.expect("own-comment.eml", "1", marked, line=lines_before(PROSE + marked, marked) + 1)
    other = b.block(b.message(), "-c", "Z ")
    m = b.email("Comment Z")
    m.set_content(PROSE + other)
    b.write("comment-z.eml", bytes(m))
    b.expect("comment-z.eml", "1", other, comment="Z ")

    # No block at all.
    m = b.email("Nothing to see")
    m.set_content(PROSE + "Alice\n")
    b.write("no-block.eml", bytes(m))
    b.corpus.no_blocks.append("no-block.eml")


def html_body(text):
    return ("<html><body><p>" + "<br>\n".join(html.escape(line) for line in text.split("\n")) +
            "</p></body></html>\n")


def prefixed(text, prefix):
    return "".join(prefix + line + "\n" for line in text.splitlines())


def mbox_entry(message_bytes, serial):
    """An mboxrd entry: "From " lines of the body quoted with one more ">"."""
    lines = message_bytes.split(b"\n")
    quoted = [b">" + line if line.lstrip(b">").startswith(b"From ") else line for line in lines]
    return (f"From sender{serial}@example.org Tue Jan  2 10:00:0{serial} 2024\n".encode() +
            b"\n".join(quoted).rstrip(b"\n") + b"\n\n")


def build_mboxes(b):
    entries, blocks = [], []
    for serial in (1, 2, 3):
        blk = b.block(b.message())
        body = ("From the start of a line.\n>From an old quote.\n" + PROSE + blk
                if serial != 1 else "Nothing here.\nFrom the desk of Alice.\n")
        m = b.email(f"Archive mail {serial}")
        m.set_content(body)
        entries.append(mbox_entry(bytes(m), serial))
        blocks.append((serial, blk, lines_before(body, blk) + 1 if serial != 1 else 0))
    data = b"".join(entries)
    assert b"\n>From the start" in data and b"\n>>From an old" in data
    b.write("mboxrd.mbox", data)
    for serial, blk, line in blocks[1:]:
        b.expect("mboxrd.mbox", "1", blk, mail=serial, line=line)

    b.write("archive.mbox.gz", gzip.compress(data, mtime=0))
    for serial, blk, line in blocks[1:]:
        b.expect("archive.mbox.gz", "1", blk, mail=serial, line=line)

    # A list archive: a tree of monthly mbox files, plain and gzipped.
    for month, compress in (("2024-01", False), ("2024-02", True)):
        blk = b.block(b.message())
        m = b.email(f"List mail of {month}")
        m.set_content(PROSE + blk)
        entry = mbox_entry(bytes(m), 1)
        name = f"list/{month}.txt" + (".gz" if compress else "")
        b.write(name, gzip.compress(entry, mtime=0) if compress else entry, given=False)
        b.expect(name, "1", blk, mail=1)
    b.corpus.inputs.append("list")


def build_maildir(b):
    for sub in ("cur", "new", "tmp"):
        os.makedirs(b.path(f"Maildir/{sub}/x"), exist_ok=True)
        os.rmdir(b.path(f"Maildir/{sub}/x"))
    placed = [("cur", "1704189600.M1P1.host:2,S"), ("cur", "1704189601.M2P1.host:2,RS"),
              ("new", "1704189602.M3P1.host"), ("tmp", "1704189603.M4P1.host")]
    for index, (sub, name) in enumerate(placed):
        blk = b.block(b.message())
        m = b.email(f"Maildir mail {index}")
        m.set_content(PROSE + blk, cte="quoted-printable" if index % 2 else "8bit")
        b.write(f"Maildir/{sub}/{name}", bytes(m), given=False)
        if sub != "tmp":  # tmp/ holds mails still being delivered
            b.expect(f"Maildir/{sub}/{name}", "1", blk)
    b.write("Maildir/dovecot-uidlist", b"3 V1 N4\n", given=False)
    b.corpus.inputs.append("Maildir")


def build_mutt_mails(b, mutt):
    """Mails written by mutt in batch mode; its sendmail stores each one."""
    home = tempfile.mkdtemp(prefix="mutt-home-")
    try:
        store = os.path.join(home, "store.sh")
        with open(store, "w") as out:
            out.write('#!/bin/sh\ncat > "$MUTT_STORE"\n')
        os.chmod(store, 0o755)

        def send(name, body, subject, settings, attachments=()):
            rc = os.path.join(home, "muttrc")
            with open(rc, "w") as out:
                out.write(f'set sendmail="{store}"\nset from="Dan Dorsey <dan@example.org>"\n'
                          'set use_from=yes\nset hostname="example.org"\nset record=""\n'
                          'set copy=no\nset send_charset="utf-8"\n' + settings)
            args = [mutt, "-n", "-F", rc, "-s", subject]
            for attachment in attachments:
                args += ["-a", attachment]
            args += ["--", "erin@example.org"]
            env = dict(os.environ, HOME=home, MUTT_STORE=b.path(name), LC_ALL="C.UTF-8")
            subprocess.run(args, input=body.encode("utf-8"), env=env, check=True, timeout=60,
                           stdout=subprocess.DEVNULL)
            b.corpus.inputs.append(name)

        blk = b.block(b.message())
        send("mutt-qp.eml", PROSE + blk, "Quoted-printable from mutt", "set allow_8bit=no\n")
        b.expect("mutt-qp.eml", "1", blk, line=lines_before(PROSE + blk, blk) + 1)
        blk = b.block(b.message())
        send("mutt-flowed.eml", PROSE + blk, "Flowed from mutt", "set text_flowed=yes\n")
        b.expect("mutt-flowed.eml", "1", blk, line=lines_before(PROSE + blk, blk) + 1)
        blk, attached = b.block(b.message()), b.block(b.message(), "-C", "90")
        notes = os.path.join(home, "notes.txt")
        with open(notes, "w") as out:
            out.write("notes\n" + attached)
        send("mutt-attachment.eml", "See the notes.\n\n-- \n" + blk, "Notes", "",
             attachments=[notes])
        b.expect("mutt-attachment.eml", "1", blk, line=4)
        b.expect("mutt-attachment.eml", "2", attached, line=2)
    finally:
        shutil.rmtree(home)


MALFORMED_HEAD = ("From: Mallory <mallory@example.org>\nSubject: {subject}\n"
                  "MIME-Version: 1.0\n")


def build_malformed(b):
    blk = b.block(b.message())
    other = b.block(b.message())

    def bad(name, subject, body, warning, blocks=((blk, "1"),), given=True,
            content_type="text/plain"):
        data = (MALFORMED_HEAD.format(subject=subject) + body).encode("utf-8", "surrogateescape")
        b.write(f"bad/{name}", data, given=False)
        if given:
            b.warn(f"bad/{name}", warning)
        for block_text, part in blocks:
            b.expect(f"bad/{name}", part, block_text, content_type=content_type)

    def part(kind, text, extra=""):
        return f"Content-Type: {kind}\n{extra}\n{text}"

    qp = base64.b64encode(blk.encode()).decode()
    bad("truncated-multipart.eml", "No closing boundary",
        'Content-Type: multipart/mixed; boundary="b"\n\n--b\n' + part("text/plain", blk) +
        "--b\n" + part("text/plain", "cut off in the mid", ""), "ends early")
    bad("wrong-boundary.eml", "Boundary lost",
        'Content-Type: multipart/mixed; boundary="lost"\n\n--found\n' +
        part("text/plain", blk) + "--found--\n", 'read again with the boundary "found"')
    bad("no-boundary.eml", "No boundary parameter",
        "Content-Type: multipart/mixed\n\n--x\n" + part("text/plain", blk) + "--x--\n",
        "without a boundary")
    bad("no-boundary-line.eml", "No boundary line",
        'Content-Type: multipart/mixed; boundary="b"\n\n' + blk, "searched as plain text")
    bad("bad-content-type.eml", "Garbage type", "Content-Type: ;;; garbage\n\n" + blk,
        "Content-Type is invalid")
    bad("bad-base64.eml", "Bad base64",
        "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" + qp[:40] + "\n" +
        qp[40:] + "%%\n", "invalid base64")
    bad("bad-qp.eml", "Bad QP",
        "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n=ZZ and =Q\n" +
        blk.replace("=", "=3D"), "invalid quoted-printable")
    bad("unknown-encoding.eml", "Odd encoding",
        "Content-Type: text/plain\nContent-Transfer-Encoding: x-uuencode-maybe\n\n" + blk,
        "unknown transfer encoding")
    bad("unknown-charset.eml", "Odd charset", "Content-Type: text/plain; charset=x-klingon\n\n" +
        blk, "unknown charset")
    bad("invalid-header.eml", "Binary header", "\udc80\udc81 not a header\n"
        "Content-Type: text/plain\n\n" + blk, "invalid header name")
    bad("conflicting-headers.eml", "Two types",
        "Content-Type: text/plain\nContent-Type: text/x-other\n\n" + blk, "conflicting headers",
        content_type="text/x-other")
    bad("empty-part.eml", "A part of nothing",
        'Content-Type: multipart/mixed; boundary="b"\n\n--b\n--b\n' + part("text/plain", blk) +
        "--b--\n", "without headers or content")
    nested = part("text/plain", other)
    for depth in range(40):
        nested = (f'Content-Type: multipart/mixed; boundary="d{depth}"\n\n--d{depth}\n' + nested +
                  f"\n--d{depth}--\n")
    bad("too-deep.eml", "Deep", f'Content-Type: multipart/mixed; boundary="top"\n\n--top\n' +
        part("text/plain", blk) + "--top\n" + nested + "--top--\n", "nested",
        blocks=((blk, "1"),))
    bad("truncated-headers.eml", "Cut", "Content-Type: text/pl", "", blocks=(), given=False)
    bad("nul-bytes.eml", "NUL", "Content-Type: text/plain\n\n\0\0\n" + blk + "\0\n", "",
        given=False)
    b.write("bad/binary.eml", bytes(random.Random(7).randrange(256) for _ in range(4096)),
            given=False)
    b.write("bad/empty.eml", b"", given=False)
    bad("broken-rfc822.eml", "Broken forward",
        'Content-Type: multipart/mixed; boundary="b"\n\n--b\n' + part("text/plain", blk) +
        "--b\nContent-Type: message/rfc822\n\n\udcff\udcfe garbage\n\n--b--\n", "",
        given=False)
    b.corpus.inputs.append("bad")


def build(root, filter_program, mutt=None):
    b = Builder(root, filter_program)
    build_python_mails(b)
    build_mboxes(b)
    build_maildir(b)
    build_malformed(b)
    if mutt:
        build_mutt_mails(b, mutt)
    return b.corpus
