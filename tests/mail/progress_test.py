#!/usr/bin/env python3
"""The progress line of drimblesig-mail on a real pseudo-terminal.

  progress_test.py MAIL-PROGRAM FILTER-PROGRAM

Mails trickle into standard input for some seconds, so that the work is
long: with standard error on a terminal the line shows there, never on
standard output, and not at all with --no-progress, for a short run, or
when --json or --raw output goes to the same terminal, or standard input is
the terminal being read.
"""

import os
import pty
import re
import select
import subprocess
import sys
import threading
import time
import unittest

MAIL = FILTER = None
BLOCK = None


def mail(n):
    return (f"From sender@example.org Mon Jan  1 00:00:00 2024\nSubject: mail {n}\n\n"
            f"Text of mail {n}.\n\n-- \n{BLOCK}\n").encode()


def feed(pipe, seconds, mails):
    """Writes mails to the pipe over the given time, then closes it."""
    try:
        for n in range(mails):
            pipe.write(mail(n))
            pipe.flush()
            time.sleep(seconds / mails)
    finally:
        pipe.close()


def run_on_terminal(args, seconds, mails, stdout_on_terminal=False):
    """Runs the program with standard error (and, if asked, standard output)
    on a new pseudo-terminal; gives what the terminal and the stdout pipe got."""
    primary, secondary = pty.openpty()
    stdout = secondary if stdout_on_terminal else subprocess.PIPE
    child = subprocess.Popen([MAIL, *args], stdin=subprocess.PIPE, stdout=stdout,
                             stderr=secondary, close_fds=True)
    os.close(secondary)
    writer = threading.Thread(target=feed, args=(child.stdin, seconds, mails))
    writer.start()
    out = b""
    if child.stdout:
        reader = threading.Thread(target=lambda: globals().__setitem__("_out", child.stdout.read()))
        reader.start()
    terminal = b""
    while True:
        ready, _, _ = select.select([primary], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(primary, 4096)
            except OSError:  # the child has closed its end
                break
            if not chunk:
                break
            terminal += chunk
        elif child.poll() is not None:
            break
    writer.join()
    status = child.wait(timeout=60)
    if child.stdout:
        reader.join()
        out = globals()["_out"]
    os.close(primary)
    return status, terminal, out


LINE = re.compile(rb"\r[0-9.]+ [kMG]?B, [0-9,]+ mails?, [0-9.]+ [kMG]?B/s")


class ProgressLine(unittest.TestCase):
    def test_shows_on_the_terminal_when_the_work_is_long(self):
        status, terminal, out = run_on_terminal(["-j2"], seconds=3, mails=30)
        self.assertEqual(status, 0)
        self.assertRegex(terminal, LINE)
        self.assertTrue(terminal.endswith(b"\r"), "the line is not wiped at the end")
        self.assertNotIn(b"mails,", out)
        self.assertEqual(out.count(b"\n"), 30)
        self.assertNotIn(b"left", terminal)  # standard input has no size
        counts = [int(n.replace(b",", b"")) for n in re.findall(rb"B, ([0-9,]+) mails?,", terminal)]
        self.assertGreater(max(counts), 0, "the mails of standard input are counted")

    def test_off_with_no_progress(self):
        status, terminal, out = run_on_terminal(["--no-progress"], seconds=2, mails=10)
        self.assertEqual(status, 0)
        self.assertEqual(terminal, b"")
        self.assertEqual(out.count(b"\n"), 10)

    def test_not_for_a_short_run(self):
        status, terminal, _ = run_on_terminal([], seconds=0.2, mails=3)
        self.assertEqual(status, 0)
        self.assertEqual(terminal, b"")

    def test_never_in_json_or_raw_output(self):
        for mode in ("--json", "--raw"):
            with self.subTest(mode=mode):
                status, terminal, out = run_on_terminal([mode], seconds=2, mails=10)
                self.assertRegex(terminal, LINE)
                self.assertNotRegex(out, LINE)
                status, terminal, _ = run_on_terminal([mode], seconds=2, mails=10,
                                                      stdout_on_terminal=True)
                self.assertNotRegex(terminal, LINE)

    def test_wiped_before_each_line_of_output_on_the_same_terminal(self):
        status, terminal, _ = run_on_terminal([], seconds=3, mails=20, stdout_on_terminal=True)
        self.assertEqual(status, 0)
        self.assertRegex(terminal, LINE)
        # Every line of output starts a fresh terminal line: after a wipe or a line end.
        for match in re.finditer(rb"-: ", terminal):
            before = terminal[:match.start()]
            self.assertTrue(before == b"" or before.endswith((b"\r", b"\n")), before[-80:])


class TerminalInput(unittest.TestCase):
    def test_no_line_over_what_is_typed(self):
        # Standard input and standard error the same terminal: the mails are
        # typed, slowly, and ended with ^D.
        primary, secondary = pty.openpty()
        child = subprocess.Popen([MAIL, "--json"], stdin=secondary, stdout=subprocess.PIPE,
                                 stderr=secondary, close_fds=True)
        os.close(secondary)
        terminal = b""

        def drain(seconds):
            nonlocal terminal
            end = time.time() + seconds
            while time.time() < end:
                ready, _, _ = select.select([primary], [], [], 0.05)
                if ready:
                    try:
                        terminal += os.read(primary, 4096)
                    except OSError:
                        return
        for n in range(10):
            os.write(primary, mail(n))
            drain(0.25)
        os.write(primary, b"\x04")
        out, _ = child.communicate(timeout=60)
        drain(0.2)
        os.close(primary)
        self.assertEqual(child.returncode, 0)
        self.assertEqual(out.count(b"\n"), 10)
        self.assertNotRegex(terminal, LINE)


def main():
    global MAIL, FILTER, BLOCK
    MAIL, FILTER = sys.argv[1], sys.argv[2]
    BLOCK = subprocess.run([FILTER, "--nopad"], input=b"progress\n", stdout=subprocess.PIPE,
                           check=True).stdout.decode().rstrip("\n")
    program = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
