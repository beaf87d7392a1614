#!/usr/bin/env python3
"""drimblesig-mail's options and output forms, as a table of runs.

  cli_test.py MAIL-PROGRAM FILTER-PROGRAM [--emulated]

Each row runs the program in one tree of small mails (single messages, an
mbox, a Maildir with folders, symbolic links) and gives what standard
output, the exit status and standard error must be. Then what only a
terminal or a process without the right to read shows.
"""

import ctypes
import os
import pty
import subprocess
import sys
import tempfile
import unittest

MAIL = FILTER = None
ROOT = None
EMULATED = False
# The table runs the program as a shell finds it on the PATH, by its name.
NAME = "drimblesig-mail"
ERR = NAME + ": "


def block(message):
    return subprocess.run([FILTER, "--nopad"], input=message.encode(), stdout=subprocess.PIPE,
                          check=True).stdout.decode()


def mbox_entry(headers, body):
    return f"From sender@example.org Tue Jan  2 10:00:00 2024\n{headers}\n\n{body}\n"


def build(root):
    noon, late = block("meet me at noon\n"), block("running late\n")
    files = {
        "m1.eml": 'From: "Evil | Corp" <evil@example.org>\nSubject: one | two\n\n'
                  "Hi,\n-- \n" + noon,
        "none.eml": "From: Bob <bob@example.org>\nSubject: nothing\n\nno block here\n",
        "prose.eml": "Subject: a link\n\nhttp://tulk.sig is a nice site\n",
        "klingon.eml": "Subject: odd\nContent-Type: text/plain; charset=x-klingon\n\n" + noon,
        "box.mbox": mbox_entry("Subject: first", "no block") +
                    mbox_entry("Subject: second", late) + "\n" +
                    mbox_entry("Subject: third\nContent-Type: text/plain; charset=x-klingon",
                               noon),
        "md/cur/1:2,S": "Subject: in cur\n\n" + noon,
        "md/new/2": "Subject: in new\n\n" + late,
        "md/tmp/3": "Subject: being delivered\n\n" + noon,
        "md/.Sent/cur/4:2,S": "Subject: sent\n\n" + noon,
        "md/.Lists.dev/new/5": "Subject: a list\n\n" + late,
        "md/.notes/6": "Subject: no folder\n\n" + noon,
        "tree/sub/a.eml": "Subject: below\n\n" + noon,
        "fake/x.eml": "Subject: beside a linked cur\n\n" + late,
        "we\tird\\name\udcff.eml": "Subject: odd name\n\n" + noon,
        "list": "m1.eml\nnone.eml\n\nbox.mbox\n",
        "list0": "m1.eml\0we\tird\\name\udcff.eml\0",
    }
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(text.encode("utf-8", "surrogateescape"))
    os.makedirs(os.path.join(root, "md/tmp"), exist_ok=True)
    os.symlink("../../m1.eml", os.path.join(root, "md/cur/7:2,S"))
    os.symlink("../m1.eml", os.path.join(root, "tree/link.eml"))
    os.symlink("..", os.path.join(root, "tree/sub/up"))
    os.symlink("../md/cur", os.path.join(root, "fake/cur"))
    os.symlink("m1.eml", os.path.join(root, "named-link.eml"))


# name | arguments | standard input | standard output | status | standard error
LINE_M1 = "m1.eml: Evil \\x7c Corp <evil@example.org> | - | one \\x7c two | meet me at noon\n"
JSON_BOX = ('{{"source":"box.mbox","mail":{},"message_id":null,"from":null,"date":null,'
            '"subject":"{}","part":"1","content_type":"text/plain","line":1,"quoted":false,'
            '"data":"{}","text":"{}"}}\n')
ROWS = [
    ("a message and an mbox", ["m1.eml", "box.mbox"], None,
     LINE_M1 + "box.mbox: mail 2: - | - | second | running late\n"
     "box.mbox: mail 3: - | - | third | meet me at noon\n", 0,
     ERR + "box.mbox: mail 3: part 1: unknown charset x-klingon, read as it stands\n"),
    ("the same place in JSON", ["--json", "box.mbox"], None,
     JSON_BOX.format(2, "second", "cnVubmluZyBsYXRlCg==", "running late") +
     JSON_BOX.format(3, "third", "bWVldCBtZSBhdCBub29uCg==", "meet me at noon"), 0,
     ERR + "box.mbox: mail 3: part 1: unknown charset x-klingon, read as it stands\n"),
    ("--raw: the bytes alone", ["--raw", "box.mbox", "m1.eml"], None,
     "running late\nmeet me at noon\nmeet me at noon\n", 0, None),
    ("no block", ["none.eml"], None, "", 1, ""),
    ("prose after the comment is no block", ["prose.eml"], None, "", 1, ""),
    ("--all-blocks takes it", ["--all-blocks", "--raw", "prose.eml"], None, None, 0, ""),
    ("a file that cannot be read", ["m1.eml", "missing", "none.eml"], None, LINE_M1, 2,
     ERR + "missing: No such file or directory\n"),
    ("-l: each file once", ["-l", "m1.eml", "none.eml", "box.mbox", "missing"], None,
     "m1.eml\nbox.mbox\n", 2, None),
    ("-l: a file named twice is two files", ["-l", "m1.eml", "m1.eml"], None,
     "m1.eml\nm1.eml\n", 0, ""),
    ("-l: a name as it is, for a pipe", ["-l", "we\tird\\name\udcff.eml"], None,
     "we\tird\\name\udcff.eml\n", 0, ""),
    ("-lZ", ["-lZ", "m1.eml", "box.mbox"], None, "m1.eml\0box.mbox\0", 0, None),
    ("-L: not a file that cannot be read", ["-L", "m1.eml", "none.eml", "box.mbox", "missing"],
     None, "none.eml\n", 2, None),
    ("-L -Z", ["-LZ", "none.eml", "prose.eml"], None, "none.eml\0prose.eml\0", 1, ""),
    ("--count", ["--count", "m1.eml", "none.eml", "box.mbox", "missing"], None,
     "m1.eml:1\nnone.eml:0\nbox.mbox:2\n", 2, None),
    ("--count -Z", ["--count", "-Z", "box.mbox"], None, "box.mbox\0" "2\n", 0, None),
    ("--count of standard input", ["--count"], "m1.eml", "-:1\n", 0, ""),
    ("-q: stops at the first block", ["-q", "m1.eml", "missing"], None, "", 0, ""),
    ("-q: 0 once a block is found, whatever went before", ["-q", "missing", "m1.eml"], None,
     "", 0, ERR + "missing: No such file or directory\n"),
    ("-q: nothing found", ["-q", "none.eml"], None, "", 1, ""),
    ("-s: no messages, the same status", ["-s", "missing", "none.eml", "klingon.eml"], None,
     "klingon.eml: - | - | odd | meet me at noon\n", 2, ""),
    ("-qs", ["-qs", "missing", "m1.eml"], None, "", 0, ""),
    ("--files-from", ["-l", "--files-from=list"], None, "m1.eml\nbox.mbox\n", 0, None),
    ("--files-from after the names given", ["-l", "--files-from", "list", "md/new/2"], None,
     "md/new/2\nm1.eml\nbox.mbox\n", 0, None),
    ("--files-from standard input", ["--count", "--files-from=-"], "list", None, 0, None),
    ("--files-from, NUL-separated with -Z", ["-lZ", "--files-from=list0"], None,
     "m1.eml\0we\tird\\name\udcff.eml\0", 0, ""),
    ("--files-from a list that is not there", ["--files-from=nolist", "m1.eml"], None, "", 2,
     ERR + "nolist: No such file or directory\n"),
    ("a Maildir, then its folders by name", ["-l", "md"], None,
     "md/cur/1:2,S\nmd/new/2\nmd/.Lists.dev/new/5\nmd/.Sent/cur/4:2,S\n", 0, ""),
    ("--no-folders", ["-l", "--no-folders", "md"], None, "md/cur/1:2,S\nmd/new/2\n", 0, ""),
    ("-R follows a link in a Maildir", ["-l", "-R", "--no-folders", "md"], None,
     "md/cur/1:2,S\nmd/cur/7:2,S\nmd/new/2\n", 0, ""),
    ("a link named is followed, links below are not", ["-l", "named-link.eml", "tree"], None,
     "named-link.eml\ntree/sub/a.eml\n", 0, ""),
    ("-R follows them, but not back up", ["-l", "-R", "tree"], None,
     "tree/link.eml\ntree/sub/a.eml\n", 0,
     ERR + "tree/sub/up: a link back into a directory above it, not followed\n"),
    ("a linked cur makes no Maildir", ["-l", "fake"], None, "fake/x.eml\n", 0, ""),
    ("with -R it does", ["-l", "-R", "fake"], None, "fake/cur/1:2,S\nfake/cur/7:2,S\n", 0, ""),
    ("no -H: every output names its file", ["-H", "m1.eml"], None, "", 2,
     ERR + "invalid option -- 'H'\nTry 'drimblesig-mail --help' for more information.\n"),
]


def run(args, stdin=None, name=NAME, **kw):
    stdin_bytes = None
    if stdin is not None:
        with open(os.path.join(ROOT, stdin), "rb") as source:
            stdin_bytes = source.read()
    result = subprocess.run([name, "--no-progress", *args], executable=MAIL, cwd=ROOT,
                            input=stdin_bytes, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=60, **kw)
    assert result.returncode >= 0, f"killed by signal {-result.returncode}: {args}"
    return result


def encoded(text):
    return text.encode("utf-8", "surrogateescape")


class Table(unittest.TestCase):
    def test_rows(self):
        for name, args, stdin, out, status, err in ROWS:
            with self.subTest(name):
                result = run([encoded(a) for a in args], stdin)
                if out is not None:
                    self.assertEqual(result.stdout, encoded(out))
                self.assertEqual(result.returncode, status, result.stderr)
                if err is not None:
                    self.assertEqual(result.stderr, encoded(err))

    def test_rows_that_json_and_counts_show(self):
        lines = run(["--json", "box.mbox"]).stdout.decode().splitlines()
        self.assertEqual([(line.count('"source":"box.mbox"'), line.count('"mail":')) for line in
                          lines], [(1, 1), (1, 1)])
        self.assertIn('"mail":2,', lines[0])
        self.assertIn('"mail":3,', lines[1])
        self.assertTrue(run(["--all-blocks", "--raw", "prose.eml"]).stdout)
        counted = run(["--count", "--files-from=-"], "list").stdout
        self.assertEqual(counted, b"m1.eml:1\nnone.eml:0\nbox.mbox:2\n")

    def test_the_same_at_every_number_of_jobs(self):
        args = ["--count", "md", "tree", "box.mbox", "missing", "m1.eml"]
        outputs = {(run([f"-j{jobs}", *args]).stdout, run([f"-j{jobs}", "-lZ", *args[1:]]).stdout)
                   for jobs in (1, 2, 5)}
        self.assertEqual(len(outputs), 1, outputs)


class ProgramName(unittest.TestCase):
    """Every message names the program by argv[0], as it was started:
    getopt's, the usage errors', those of the inputs, of a mail that a
    worker process read, of the list of names and of the output."""

    RUNS = [["-H", "m1.eml"], ["-j", "x", "m1.eml"], ["box.mbox", "missing", "tree"],
            ["--files-from=nolist"]]

    def test_every_message_carries_argv0(self):
        if EMULATED:
            self.skipTest("the emulator's script starts the program under its own name")
        for other in (MAIL, "./dsm", "mail finder"):
            for args in self.RUNS:
                with self.subTest(name=other, args=args):
                    named = run(args).stderr.decode()
                    self.assertEqual(run(args, name=other).stderr.decode(),
                                     named.replace(NAME, other))
                    self.assertEqual(named.count(NAME), named.count("\n"), named)
        with open("/dev/full", "wb") as full:
            result = subprocess.run(["./dsm", "--no-progress", "m1.eml"], executable=MAIL,
                                    cwd=ROOT, stdout=full, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.stderr, b"./dsm: write error: No space left on device\n")


def run_on_terminal(args):
    """Runs the program with standard output on a new pseudo-terminal."""
    primary, secondary = pty.openpty()
    child = subprocess.Popen([MAIL, "--no-progress", *args], cwd=ROOT, stdout=secondary,
                             stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    os.close(secondary)
    shown = b""
    # The reads end in EIO once the child has closed its end.
    try:
        while chunk := os.read(primary, 4096):
            shown += chunk
    except OSError:
        pass
    child.wait(timeout=60)
    os.close(primary)
    return shown.replace(b"\r\n", b"\n")


class Terminal(unittest.TestCase):
    def test_names_are_made_safe_for_a_terminal(self):
        self.assertEqual(run_on_terminal(["-l", encoded("we\tird\\name\udcff.eml")]),
                         b"we\\tird\\\\name\\xff.eml\n")
        self.assertEqual(run_on_terminal(["--count", encoded("we\tird\\name\udcff.eml")]),
                         b"we\\tird\\\\name\\xff.eml:1\n")


PR_CAPBSET_DROP = 24
CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH = 1, 2


def without_reading_rights():
    """For the child: root's rights to read what it may not are dropped, so
    that permissions count as for an ordinary user."""
    libc = ctypes.CDLL(None, use_errno=True)
    for cap in (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH):
        if libc.prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0:
            os._exit(77)


class Unreadable(unittest.TestCase):
    def test_a_directory_that_cannot_be_read_is_an_error(self):
        locked = os.path.join(ROOT, "tree/locked")
        os.makedirs(locked)
        os.chmod(locked, 0)
        try:
            result = run(["-l", "tree"], preexec_fn=without_reading_rights if os.geteuid() == 0
                         else None)
        finally:
            os.chmod(locked, 0o755)
            os.rmdir(locked)
        if result.returncode == 77:
            self.skipTest("root's rights to read cannot be dropped here")
        self.assertEqual(result.stdout, b"tree/sub/a.eml\n")
        self.assertEqual(result.stderr, encoded(ERR + "tree/locked: Permission denied\n"))
        self.assertEqual(result.returncode, 2)


def main():
    global MAIL, FILTER, ROOT, EMULATED
    MAIL, FILTER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    EMULATED = "--emulated" in sys.argv[3:]
    with tempfile.TemporaryDirectory(prefix="drimblesig-mail-cli-") as root:
        ROOT = root
        build(root)
        program = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2)
        sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
