#!/usr/bin/env python3
"""The progress line of drimblesig-mail on a real pseudo-terminal.

  progress_test.py MAIL-PROGRAM FILTER-PROGRAM

Mails trickle into standard input, so that the work is long: with standard
error on a terminal the line shows there, never on standard output, and not
at all with --no-progress, for a short run, or when --json or --raw output
goes to the same terminal, or standard input is the terminal being read.

Nothing here depends on the machine's speed: where the line should show,
mails go on until it has (a minute at most, for a hang); where it should not,
the test sets the program's wait before the first line to none, so that a
line would show at once, or, for the short run, to an hour.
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
HANG = 60  # seconds: only a program that hangs takes this long
GAP = 0.05  # seconds between two mails
DELAY = "DRIMBLESIG_MAIL_TEST_PROGRESS_DELAY_MS"
AT_ONCE, NEVER = 0, 3600 * 1000


def mail(n):
    return (f"From sender@example.org Mon Jan  1 00:00:00 2024\nSubject: mail {n}\n\n"
            f"Text of mail {n}.\n\n-- \n{BLOCK}\n").encode()


def feed(pipe, mails, shown, written):
    """Writes mails to the pipe a little apart, at least the given number and,
    where shown is an event, on until it is set; then closes the pipe."""
    end = time.monotonic() + HANG
    try:
        while written[0] < mails or (shown is not None and not shown.is_set()
                                     and time.monotonic() < end):
            pipe.write(mail(written[0]))
            pipe.flush()
            written[0] += 1
            time.sleep(GAP)
    finally:
        pipe.close()


def run_on_terminal(args, mails, stdout_on_terminal=False, until_shown=False, delay=None):
    """Runs the program with standard error (and, if asked, standard output)
    on a new pseudo-terminal, with the wait before the first line in ms where
    one is given; gives the status, what the terminal and the stdout pipe got,
    and how many mails were written."""
    primary, secondary = pty.openpty()
    stdout = secondary if stdout_on_terminal else subprocess.PIPE
    env = dict(os.environ)
    env.pop(DELAY, None)
    if delay is not None:
        env[DELAY] = str(delay)
    child = subprocess.Popen([MAIL, *args], stdin=subprocess.PIPE, stdout=stdout,
                             stderr=secondary, close_fds=True, env=env)
    os.close(secondary)
    shown = threading.Event() if until_shown else None
    written = [0]
    writer = threading.Thread(target=feed, args=(child.stdin, mails, shown, written))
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
            if shown is not None and LINE.search(terminal):
                shown.set()
        elif child.poll() is not None:
            break
    writer.join()
    status = child.wait(timeout=HANG)
    if child.stdout:
        reader.join()
        out = globals()["_out"]
    os.close(primary)
    return status, terminal, out, written[0]


LINE = re.compile(rb"\r[0-9.]+ [kMG]?B, [0-9,]+ mails?, [0-9.]+ [kMG]?B/s")


class ProgressLine(unittest.TestCase):
    def test_shows_on_the_terminal_when_the_work_is_long(self):
        status, terminal, out, written = run_on_terminal(["-j2"], mails=30, until_shown=True)
        self.assertEqual(status, 0)
        self.assertRegex(terminal, LINE)
        self.assertTrue(terminal.endswith(b"\r"), "the line is not wiped at the end")
        self.assertNotIn(b"mails,", out)
        self.assertEqual(out.count(b"\n"), written)
        self.assertNotIn(b"left", terminal)  # standard input has no size
        counts = [int(n.replace(b",", b"")) for n in re.findall(rb"B, ([0-9,]+) mails?,", terminal)]
        self.assertGreater(max(counts), 0, "the mails of standard input are counted")

    def test_off_with_no_progress(self):
        status, terminal, out, _ = run_on_terminal(["--no-progress"], mails=10, delay=AT_ONCE)
        self.assertEqual(status, 0)
        self.assertEqual(terminal, b"")
        self.assertEqual(out.count(b"\n"), 10)

    def test_not_for_a_short_run(self):
        status, terminal, _, _ = run_on_terminal([], mails=3, delay=NEVER)
        self.assertEqual(status, 0)
        self.assertEqual(terminal, b"")

    def test_never_in_json_or_raw_output(self):
        for mode in ("--json", "--raw"):
            with self.subTest(mode=mode):
                status, terminal, out, _ = run_on_terminal([mode], mails=10, until_shown=True)
                self.assertRegex(terminal, LINE)
                self.assertNotRegex(out, LINE)
                status, terminal, _, _ = run_on_terminal([mode], mails=10, stdout_on_terminal=True,
                                                         delay=AT_ONCE)
                self.assertNotRegex(terminal, LINE)

    def test_wiped_before_each_line_of_output_on_the_same_terminal(self):
        status, terminal, _, _ = run_on_terminal([], mails=20, stdout_on_terminal=True,
                                                 until_shown=True)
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
        # A line would show at once, were it drawn over what is typed.
        env = dict(os.environ, **{DELAY: str(AT_ONCE)})
        child = subprocess.Popen([MAIL, "--json"], stdin=secondary, stdout=subprocess.PIPE,
                                 stderr=secondary, close_fds=True, env=env)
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
        out, _ = child.communicate(timeout=HANG)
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
