#!/usr/bin/env python3
"""drimblesig-mail on a corpus of real mail (see mail_corpus.py).

  corpus_test.py MAIL-PROGRAM FILTER-PROGRAM [MUTT]

Every block of the corpus is reported once, where it stands, with data equal
to what drimblesig --decode gives for the block's own text; the malformed
mails give their warnings and the program never dies by a signal.
"""

import base64
import gzip
import json
import os
import subprocess
import sys
import tempfile
import unittest

import mail_corpus

MAIL = FILTER = MUTT = None
# The program is started by its name, as a shell finds it on the PATH; a
# cross build's script starts it by that name too.
NAME = "drimblesig-mail"
CORPUS = None


def run(args, cwd=None, stdin=None, check_status=(0, 1)):
    result = subprocess.run([NAME, "--no-progress", *args], executable=MAIL,
                            cwd=cwd or CORPUS.root, input=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=120)
    assert result.returncode >= 0, f"killed by signal {-result.returncode}: {args}"
    if check_status is not None:
        assert result.returncode in check_status, (
            f"{args}: status {result.returncode}\n{result.stderr.decode(errors='replace')}")
    return result


def json_blocks(args):
    out = run(["--json", *args]).stdout.decode("utf-8")
    return [json.loads(line) for line in out.splitlines()]


def decoded(block_text, comment=""):
    args = [FILTER, "--decode"] + (["-c", comment] if comment else [])
    return subprocess.run(args, input=block_text.encode("ascii"), stdout=subprocess.PIPE,
                          check=True).stdout


def key(source, mail, part, data):
    return (source, mail, part, data)


class Corpus(unittest.TestCase):
    def check_blocks(self, args, expected):
        found = json_blocks(args + CORPUS.inputs)
        got = {}
        for entry in found:
            k = key(entry["source"], entry["mail"], entry["part"],
                    base64.b64decode(entry["data"]))
            self.assertNotIn(k, got, f"reported twice: {entry}")
            got[k] = entry
        for want in expected:
            data = decoded(want.block, want.comment)
            k = key(want.source, want.mail, want.part, data)
            with self.subTest(source=want.source, mail=want.mail, part=want.part):
                if k not in got:
                    there = [e for e in got.values() if e["source"] == want.source]
                    self.fail(f"not reported, or with other bytes; found there: {there}")
                entry = got.pop(k)
                self.assertEqual(entry["quoted"], want.quoted)
                self.assertEqual(entry["content_type"], want.content_type)
                if want.line:
                    self.assertEqual(entry["line"], want.line)
                first = data.split(b"\n")[0].split(b"\r")[0].split(b"\0")[0]
                self.assertEqual(entry["text"], first.decode("utf-8", "replace"))
        self.assertEqual([(e["source"], e["mail"], e["part"]) for e in got.values()], [],
                         "blocks that the corpus does not hold")

    def test_every_block_once_with_the_bytes_of_its_own_text(self):
        self.check_blocks([], [b for b in CORPUS.blocks if not b.quoted and not b.comment])

    def test_quoted_blocks_only_with_quoted(self):
        self.check_blocks(["--quoted"], [b for b in CORPUS.blocks if not b.comment])

    def test_a_comment_of_its_own(self):
        want = [b for b in CORPUS.blocks if b.comment][0]
        found = json_blocks(["-c", want.comment, want.source])
        self.assertEqual(len(found), 1)
        self.assertEqual(base64.b64decode(found[0]["data"]), decoded(want.block, want.comment))
        self.assertEqual(json_blocks([want.source]), [])

    def test_headers_decoded_from_encoded_words(self):
        for source, fields in CORPUS.headers.items():
            entry = json_blocks([source])[0]
            for name, value in fields.items():
                self.assertEqual(entry[name], value, name)
        entry = json_blocks(["utf-16.eml"])[0]
        self.assertIsNone(entry["from"])
        self.assertIsNone(entry["message_id"])

    def test_raw_gives_the_data_in_order(self):
        found = json_blocks(CORPUS.inputs)
        raw = run(["--raw", *CORPUS.inputs]).stdout
        self.assertEqual(raw, b"".join(base64.b64decode(e["data"]) for e in found))

    def test_the_same_output_whatever_the_threads(self):
        outputs = {run([f"-j{jobs}", "--json", "--quoted", *CORPUS.inputs]).stdout
                   for jobs in (1, 2, 3, 8, 16)}
        self.assertEqual(len(outputs), 1)
        errors = {run([f"-j{jobs}", *CORPUS.inputs]).stderr for jobs in (1, 4, 16)}
        self.assertEqual(len(errors), 1)

    def test_names_of_the_files_with_a_block(self):
        names = run(["-l", *CORPUS.inputs]).stdout.decode().splitlines()
        wanted = []
        for b in CORPUS.blocks:
            if not b.quoted and not b.comment and b.source not in wanted:
                wanted.append(b.source)
        self.assertEqual(sorted(names), sorted(wanted))
        in_order = []
        for entry in json_blocks(CORPUS.inputs):
            if entry["source"] not in in_order:
                in_order.append(entry["source"])
        self.assertEqual(names, in_order, "each file once, in the order of the input")
        for name in names:
            self.assertTrue(os.path.isfile(os.path.join(CORPUS.root, name)), name)

    def test_malformed_mails_warn_and_keep_their_blocks(self):
        for warning in CORPUS.warnings:
            with self.subTest(source=warning.source):
                result = run([warning.source])
                lines = result.stderr.decode("utf-8", "replace").splitlines()
                self.assertTrue(
                    any(line.startswith(f"drimblesig-mail: {warning.source}: ") and
                        warning.text in line for line in lines),
                    f"no warning with '{warning.text}': {lines}")
        for name in sorted(os.listdir(os.path.join(CORPUS.root, "bad"))):
            run([f"bad/{name}"])  # never a signal, never status 2

    def test_exit_status_as_grep(self):
        self.assertEqual(run(["8bit.eml"]).returncode, 0)
        self.assertEqual(run(["no-block.eml"]).returncode, 1)
        missing = run(["8bit.eml", "no-such.mbox", "base64.eml"], check_status=(2,))
        self.assertEqual(missing.stderr.decode(),
                         "drimblesig-mail: no-such.mbox: No such file or directory\n")
        self.assertEqual(len(missing.stdout.decode().splitlines()), 2)
        usage = run(["--bogus"], check_status=(2,))
        self.assertIn("--help", usage.stderr.decode())
        self.assertEqual(run(["--help"]).stdout.decode().split("\n")[0],
                         "Usage: drimblesig-mail [OPTION]... [FILE|DIRECTORY]...")
        self.assertIn("drimblesig-mail (DrimbleSig) ", run(["--version"]).stdout.decode())

    def test_a_failed_write_is_an_error(self):
        with open("/dev/full", "wb") as full:
            result = subprocess.run([NAME, "--no-progress", "--raw", *CORPUS.inputs],
                                    executable=MAIL, cwd=CORPUS.root, stdout=full,
                                    stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"drimblesig-mail: write error: No space left on device", result.stderr)
        # A reader that has gone is no error: the run ends quietly, with the
        # status of what it had found (as "| head -1" under pipefail wants).
        gone, pipe = os.pipe()
        os.close(gone)
        result = subprocess.run([MAIL, "--no-progress", "--raw", *CORPUS.inputs],
                                cwd=CORPUS.root, stdout=pipe, stderr=subprocess.PIPE, timeout=120)
        os.close(pipe)
        self.assertEqual(result.returncode, 0)
        self.assertNotIn(b"write error", result.stderr)

    def test_standard_input(self):
        for name in ("8bit.eml", "mboxrd.mbox", "archive.mbox.gz"):
            with open(os.path.join(CORPUS.root, name), "rb") as src:
                data = src.read()
            with self.subTest(name=name):
                piped = json_blocks_from_stdin(data)
                from_file = json_blocks([name])
                self.assertEqual([(e["mail"], e["data"]) for e in piped],
                                 [(e["mail"], e["data"]) for e in from_file])
                self.assertTrue(all(e["source"] == "-" for e in piped))

    def test_part_size_cap(self):
        blk = CORPUS.blocks[0].block
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "big.eml")
            filler = "".join(f"line {n} of filler text\n" for n in range(2000))
            with open(path, "w") as out:
                out.write(f"Subject: big\n\n{blk}{filler}{blk}")
            result = run(["--json", "--max-part-size=16K", path], cwd=work)
            self.assertEqual(len(result.stdout.splitlines()), 1)
            self.assertIn("larger than 16 KiB after decoding", result.stderr.decode())
            self.assertEqual(len(run(["--json", path], cwd=work).stdout.splitlines()), 2)

    def test_escapes_for_the_terminal(self):
        message = "\x1b]0;owned\x07\x1b[2Jhello\n"
        blk = subprocess.run([FILTER, "--nopad"], input=message.encode(), stdout=subprocess.PIPE,
                             check=True).stdout.decode()
        subject = "=?utf-8?q?evil=1B=5B31m?="
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "evil\x1b[1m.eml"), "w") as out:
                out.write(f"Subject: {subject}\nFrom: x\x07y <z@example.org>\n\n{blk}")
            out = run(["evil\x1b[1m.eml"], cwd=work).stdout
            self.assertNotIn(b"\x1b", out)
            self.assertNotIn(b"\x07", out)
            self.assertIn(b"\\x1b]0;owned\\x07\\x1b[2Jhello", out)
            self.assertIn(b"evil\\x1b[31m", out)
            self.assertIn(b"evil\\x1b[1m.eml", out)
            entry = json.loads(run(["--json", "evil\x1b[1m.eml"], cwd=work).stdout)
            self.assertEqual(entry["text"], "\x1b]0;owned\x07\x1b[2Jhello")
            self.assertEqual(entry["source"], "evil\x1b[1m.eml")


def json_blocks_from_stdin(data):
    out = run(["--json"], stdin=data).stdout.decode("utf-8")
    return [json.loads(line) for line in out.splitlines()]


def main():
    global MAIL, FILTER, MUTT, CORPUS
    MAIL, FILTER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    MUTT = sys.argv[3] if len(sys.argv) > 3 else None
    if not MUTT or not os.access(MUTT, os.X_OK):
        sys.exit("mutt is needed to write part of the corpus (Debian package: mutt)")
    with tempfile.TemporaryDirectory(prefix="drimblesig-mail-corpus-") as root:
        CORPUS = mail_corpus.build(root, FILTER, MUTT)
        program = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2)
        sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
