#!/usr/bin/env python3
"""How drimblesig-mail reads its inputs, under faults.

  engine_test.py MAIL-PROGRAM FILTER-PROGRAM [--emulated] [--sanitized] [TEST...]

No mail hides another; every input is read once, by the rule of its kind;
the numbers and output are the same at every -j; a worker that dies costs
the mail it was on; read, seek, open and close errors are "NAME: reason"
with status 2 and the scan goes on; closed descriptors, an ignored SIGCHLD
and limits on descriptors and memory end neither in a signal nor a hang;
what GMime is handed is bounded; memory is bounded by the caps. Faults are
injected with strace where it is installed.
"""

import base64
import gzip
import json
import os
import pty
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import select
import threading
import time
import unittest

MAIL = FILTER = None
EMULATED = SANITIZED = False
# The name its messages carry: argv[0], the path it is started by; under an
# emulator the script it is started by names it "drimblesig-mail".
SIGNED = None
STRACE = shutil.which("strace")
# How long a run or a wait may take before it counts as a hang: a bound for
# a hang alone, which no run that ends comes near however loaded the
# machine is.
HANG = 600


def run(args, cwd, stdin=b"", timeout=HANG, preexec=None, pass_fds=(), stdin_file=None,
        close=(), prefix=()):
    """Runs the program; gives (status, stdout, stderr). A signal fails the test."""
    def setup():
        for fd in close:
            os.close(fd)
        if preexec:
            preexec()
    source = stdin_file if stdin_file is not None else subprocess.PIPE
    child = subprocess.Popen([*prefix, MAIL, "--no-progress", *args], cwd=cwd, stdin=source,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=setup, pass_fds=pass_fds, start_new_session=True)
    try:
        out, err = child.communicate(None if stdin_file is not None else stdin, timeout=timeout)
    except subprocess.TimeoutExpired:
        # A hang leaves nothing behind: the program and its worker processes.
        os.killpg(child.pid, signal.SIGKILL)
        child.communicate()
        raise AssertionError(f"{args}: still running after {timeout} s") from None
    assert child.returncode >= 0, f"{args}: killed by signal {-child.returncode}: {err[-2000:]}"
    return child.returncode, out, err.decode("utf-8", "replace")


def block(message):
    return subprocess.run([FILTER, "--nopad"], input=message.encode(), stdout=subprocess.PIPE,
                          check=True).stdout.decode()


def decoded(text):
    return subprocess.run([FILTER, "--decode"], input=text.encode(), stdout=subprocess.PIPE,
                          check=True).stdout


def mail(subject, body):
    return f"From: Ann <ann@example.org>\nSubject: {subject}\n\n{body}"


def mbox(mails):
    return "".join(f"From ann@example.org Mon Jan  1 00:00:00 2024\n{m}\n" for m in mails)


def json_mails(out):
    return [(e["source"], e["mail"]) for e in map(json.loads, out.decode().splitlines())]


def needs_strace(test):
    def checked(self):
        if not STRACE or EMULATED:
            self.skipTest("needs strace on a native build")
        test(self)
    return checked


def native_memory(test):
    def checked(self):
        if EMULATED or SANITIZED:
            self.skipTest("under an emulator or a sanitizer, memory and its limits are theirs")
        test(self)
    return checked


def traced(options, args, cwd, **kw):
    """Runs the program under strace -f with the options (injections). The
    leak checker of a sanitizer build cannot run under ptrace."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    env = ("env", f"ASAN_OPTIONS={asan}:detect_leaks=0")
    return run(args, cwd, prefix=(*env, STRACE, "-f", "-qq", "-o", "/dev/null", *options), **kw)


class Work(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="drimblesig-mail-engine-")
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data.encode() if isinstance(data, str) else data)
        return path

    def maildir(self, name, count, blocks=True):
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(self.dir, name, sub), exist_ok=True)
        text = BLOCK if blocks else "no block here\n"
        for n in range(1, count + 1):
            self.write(f"{name}/cur/{n:05d}.eml", mail(f"m{n}", text))


class NoMailHidesAnother(Work):
    def test_a_mail_that_cannot_be_parsed_hides_no_other(self):
        starts = {"a body line where a header should be": "Send Ppp mailing list submissions to\n",
                  "a first header line that starts with a blank": " Subject: x\n",
                  "no header at all": "// Not an RFC-822 Document\n"}
        for name, start in starts.items():
            with self.subTest(name):
                box = mbox([mail("one", BLOCK), mail("two", "nothing\n"),
                            f"{start}\n{BLOCK}", mail("four", BLOCK)])
                self.write("box.mbox", box)
                for jobs in ("-j1", "-j3"):
                    for name in ("box.mbox", "-"):
                        with open(os.path.join(self.dir, "box.mbox"), "rb") as stdin:
                            status, out, err = run([jobs, "--json", name], self.dir,
                                                   stdin_file=stdin)
                        self.assertEqual(status, 0, err)
                        self.assertEqual([m for _, m in json_mails(out)], [1, 3, 4])
                        self.assertIn(f"{SIGNED}: {name}: mail 3: ", err)

    def test_a_file_that_is_no_mail_gives_what_the_filter_gives(self):
        texts = {"a signature": "Hello Bob,\n\n" + BLOCK + "Bob\n",
                 "no header lines": "\n" + BLOCK,
                 "a saved body": "see below\n" + BLOCK}
        for name, text in texts.items():
            with self.subTest(name):
                self.write("file.txt", text)
                status, out, _ = run(["--raw", "file.txt"], self.dir)
                self.assertEqual(status, 0)
                self.assertEqual(out, decoded(text))

    def test_a_mail_whose_one_header_is_its_content_type(self):
        # As a mail reader's display filter may make it of what it shows.
        html = "<p>" + BLOCK.replace("&", "&amp;").replace("<", "&lt;").replace("\n", "<br>\n")
        text = "Content-Type: text/html; charset=utf-8\n\n" + html + "</p>\n"
        status, out, err = run(["--raw"], self.dir, stdin=text.encode())
        self.assertEqual((status, out, err), (0, decoded(BLOCK), ""))

    def test_the_numbers_and_output_are_those_of_one_job(self):
        mails = [mail(f"m{n}", BLOCK if n in (7, 1500, 2999) else "prose " * 90 + "\n")
                 for n in range(1, 3001)]
        box = mbox(mails)
        self.assertGreater(len(box), 1 << 20)  # more than one job's range
        self.write("big.mbox", box)
        self.write("big.mbox.gz", gzip.compress(box.encode()))
        outputs = set()
        for args in (["-j1", "big.mbox"], ["-j2", "big.mbox"], ["-j5", "big.mbox"],
                     ["-j3", "big.mbox.gz"], ["-j4", "-"]):
            with open(os.path.join(self.dir, "big.mbox"), "rb") as stdin:
                status, out, err = run(["--json", *args], self.dir, stdin_file=stdin)
            self.assertEqual(status, 0, err)
            self.assertEqual([m for _, m in json_mails(out)], [7, 1500, 2999])
            outputs.add(re.sub(rb'"source":"[^"]*"', b"", out))
        self.assertEqual(len(outputs), 1)


class EveryInputReadOnce(Work):
    def test_a_mail_from_a_pipe_at_every_j(self):
        for jobs in ("-j1", "-j2"):
            status, out, err = run([jobs], self.dir, stdin=mail("piped", BLOCK).encode())
            self.assertEqual(status, 0, err)
            self.assertEqual(out.count(b"\n"), 1)
            self.assertNotIn("CRITICAL", err)

    def test_quiet_stops_reading_a_pipe_at_the_first_block(self):
        # A writer that would go on for ever (1 GB here) meets a closed pipe
        # soon after its first mail: -q reads no further than it must.
        child = subprocess.Popen([MAIL, "--no-progress", "-q"], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 start_new_session=True)
        chunk = mbox([mail(f"m{n}", "no block here\n" * 50) for n in range(100)]).encode()
        written, closed = 0, False
        try:
            child.stdin.write(mbox([mail("first", BLOCK)]).encode())
            while written < 1 << 30:
                child.stdin.write(chunk)
                written += len(chunk)
        except BrokenPipeError:
            closed = True
        finally:
            try:
                child.stdin.close()
            except BrokenPipeError:
                pass
            child.wait(timeout=HANG)
        self.assertTrue(closed, f"{written} bytes were read")
        self.assertEqual(child.returncode, 0)

    def test_the_list_of_names_is_closed_once_read(self):
        # While the run reads the FIFO the list names, nothing of it holds
        # the list open (looked at when the FIFO's open returns in both).
        if EMULATED:
            self.skipTest("the emulator holds descriptors of its own")
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        names = self.write("names", "fifo\n")
        child = subprocess.Popen([MAIL, "--no-progress", "--files-from", "names"], cwd=self.dir,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True)
        try:
            with open(fifo, "wb") as feed:
                held = [os.readlink(f"/proc/{child.pid}/fd/{fd}")
                        for fd in os.listdir(f"/proc/{child.pid}/fd")]
                feed.write(mail("f", BLOCK).encode())
            out, err = child.communicate(timeout=HANG)
        finally:
            if child.poll() is None:
                os.killpg(child.pid, signal.SIGKILL)
                child.wait()
        self.assertEqual(child.returncode, 0, err)
        self.assertIn(b"fifo", out)
        self.assertNotIn(os.path.realpath(names), held)

    def test_a_pipe_named_as_an_input_is_read_once(self):
        data = mail("fifo", BLOCK).encode()
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)

        def writer():
            with open(fifo, "wb") as out:
                out.write(data)
        thread = threading.Thread(target=writer)
        thread.start()
        status, out, err = run(["fifo"], self.dir)
        thread.join()
        self.assertEqual((status, out.count(b"\n")), (0, 1), err)
        status, out, err = run(["/dev/stdin"], self.dir, stdin=data)
        self.assertEqual((status, out.count(b"\n")), (0, 1), err)
        read, write = os.pipe()
        os.write(write, data)
        os.close(write)
        status, out, err = run([f"/dev/fd/{read}"], self.dir, pass_fds=(read,))
        os.close(read)
        self.assertEqual((status, out.count(b"\n")), (0, 1), err)

    def test_every_member_of_a_gzip_and_what_a_cut_one_holds(self):
        # Gzip files joined by cat, as gzip -d reads them; and a gzip cut
        # short: what it held is searched, then the file is named, status 2.
        first = mbox([mail(f"a{n}", BLOCK) for n in range(3)]).encode()
        second = mbox([mail(f"b{n}", BLOCK) for n in range(2)]).encode()
        joined = gzip.compress(first) + gzip.compress(second)
        # Filler that does not compress, so that the cut falls inside it.
        filler = "".join(os.urandom(36).hex() + "\n" for _ in range(1000))
        whole = gzip.compress(first + mbox([mail("c", filler)]).encode())
        self.write("both.mbox.gz", joined)
        self.write("cut.mbox.gz", whole[:len(whole) - 200])
        self.write("spoilt.mbox.gz", joined[:-6] + bytes([joined[-6] ^ 1]) + joined[-5:])
        rows = (("both.mbox.gz", joined, 0, 5, ""),
                ("cut.mbox.gz", whole[:len(whole) - 200], 2, 3, "unexpected end of file"),
                ("spoilt.mbox.gz", None, 2, 5, "invalid compressed data"))
        for name, data, want, blocks, fault in rows:
            sources = [(name, b"")] + ([("-", data)] if data else [])
            for source, stdin in sources:
                with self.subTest(source=source, name=name):
                    status, out, err = run(["--json", source], self.dir, stdin=stdin)
                    self.assertEqual((status, len(json_mails(out))), (want, blocks), err)
                    self.assertEqual(err, f"{SIGNED}: {source}: {fault}\n" if fault else "")

    def test_nothing_to_read(self):
        status, out, err = run(["--json"], self.dir)
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err, f"{SIGNED}: -: no mail could be read\n")


class Bounds(Work):
    def test_a_hostile_header_costs_its_mail_nothing_but_a_warning(self):
        hostile = "From: " + "a:" * 50000 + "\nSubject: groups\n\n" + BLOCK
        box = mbox([mail("one", BLOCK), hostile, mail("three", BLOCK)]).encode()
        self.write("box.mbox", box)
        self.write("box.mbox.gz", gzip.compress(box))
        for name, stdin in (("box.mbox", b""), ("box.mbox.gz", b""), ("-", box)):
            with self.subTest(name):
                status, out, err = run(["--json", name], self.dir, stdin=stdin)
                self.assertEqual(status, 0, err)
                self.assertEqual([m for _, m in json_mails(out)], [1, 2, 3])
                self.assertIn("mail 2: the From header holds too many address groups", err)

    def test_a_parser_warning_names_what_it_is_about(self):
        self.write("two.eml", "Content-Type: text/plain\nContent-Type: text/x-other\n\n" + BLOCK)
        status, _, err = run(["two.eml"], self.dir)
        self.assertEqual(status, 0)
        self.assertIn(f"{SIGNED}: two.eml: conflicting headers: Content-Type\n", err)

    def test_a_mail_too_large_for_the_cap_keeps_its_start(self):
        big = mail("big", BLOCK + "x" * 100 + "\n" + ("filler line\n" * 300000))
        box = mbox([mail("one", BLOCK), big, mail("three", BLOCK)]).encode()
        status, out, err = run(["--json", "--max-part-size=1M"], self.dir, stdin=box)
        self.assertEqual(status, 0, err)
        self.assertEqual([m for _, m in json_mails(out)], [1, 2, 3])
        self.assertIn("-: mail 2: larger than 1 MiB, only its start read", err)

    def test_bare_from_lines_are_counted_past_a_few(self):
        self.write("bare.mbox", "From a@example.org Mon Jan  1 00:00:00 2024\n" * 10000)
        self.write("m.eml", mail("m", BLOCK))
        status, out, err = run(["bare.mbox", "m.eml"], self.dir)
        self.assertEqual((status, out.count(b"\n")), (0, 1), err)
        self.assertEqual(err, "".join(f"{SIGNED}: bare.mbox: mail {n}: no mail could be read\n"
                                      for n in (1, 2, 3)) +
                         f"{SIGNED}: bare.mbox: 9997 more mails could not be read, each nothing "
                         "but its From line\n")

    def test_a_stream_of_one_message_ends_at_the_cap(self):
        # A device or pipe that never ends, with no "From " line first, is
        # one message: read up to the cap, and no further.
        for name, args, stdin_file in (("/dev/zero", ["/dev/zero"], None),
                                       ("standard input", [], "/dev/zero")):
            with self.subTest(name):
                source = open(stdin_file, "rb") if stdin_file else None
                try:
                    status, out, err = run(["--max-part-size=1M", *args], self.dir, timeout=HANG,
                                           stdin_file=source)
                finally:
                    if source:
                        source.close()
                self.assertEqual((status, out), (1, b""))
                self.assertIn("larger than 1 MiB, only its start read", err)

    def test_an_mbox_stream_with_no_from_line_for_long_ends_at_the_bound(self):
        # A stream that begins as an mbox and then never brings another
        # "From " line: the mail is cut at the cap, and the stream is read
        # no further than 16 times the cap (16 MiB here), with one warning.
        # The bound only stops a hang; the test's own timeout is generous.
        head = mbox([mail("one", BLOCK)]) + "From b@example.org Mon Jan  1 00:00:00 2024\n"
        self.write("head", head)
        os.mkfifo(os.path.join(self.dir, "fifo"))
        endless = "cat head /dev/zero"
        cut = (f"{SIGNED}: {{}}: mail 2: larger than 1 MiB, only its start read\n"
               f"{SIGNED}: {{}}: mail 2 runs past 16 MiB with no \"From \" line after it; "
               "the input is read no further\n")
        for name, args, into_fifo in (("-", [], False), ("fifo", ["fifo"], True)):
            with self.subTest(name):
                command = endless + (" > fifo" if into_fifo else "")
                producer = subprocess.Popen(["sh", "-c", command], cwd=self.dir,
                                            stdout=None if into_fifo else subprocess.PIPE)
                try:
                    status, out, err = run(["--max-part-size=1M", "--json", *args], self.dir,
                                           timeout=HANG, stdin_file=producer.stdout or
                                           subprocess.DEVNULL)
                finally:
                    if producer.stdout:
                        producer.stdout.close()
                    producer.wait(timeout=HANG)
                self.assertEqual((status, json_mails(out)), (0, [(name, 1)]), err)
                self.assertEqual(err, cut.format(name, name))
        # A gzipped mbox is read as a stream too.
        with gzip.open(os.path.join(self.dir, "z.mbox.gz"), "wb", compresslevel=1) as out:
            out.write(head.encode())
            for _ in range(17):
                out.write(b"\0" * (1 << 20))
        status, out, err = run(["--max-part-size=1M", "--json", "z.mbox.gz"], self.dir,
                               timeout=HANG)
        self.assertEqual((status, json_mails(out)), (0, [("z.mbox.gz", 1)]), err)
        self.assertEqual(err, cut.format("z.mbox.gz", "z.mbox.gz"))

    def test_a_base64_part_cut_at_the_cap_is_valid_base64(self):
        # What follows the cut goes on in step with the base64 before it,
        # whatever the count of "+" and "/" there ("?" gives "/"): no
        # false "invalid base64", and the block the cut runs through is
        # left out with its own warning.
        head = b"Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n"
        for marks in (0, 1, 2, 3):
            encoded = base64.encodebytes(b"?" * marks + b"\n" + BLOCK.encode())
            for cut in (4, 23, 37):
                with self.subTest(marks=marks, cut=cut):
                    cap = len(head) + len(encoded) - cut
                    status, out, err = run([f"--max-part-size={cap}", "-"], self.dir,
                                           stdin=head + encoded)
                    self.assertEqual((status, out), (1, b""), err)
                    self.assertNotIn("invalid base64", err)
                    self.assertIn("may run past the size searched and is left out", err)

    @native_memory
    def test_memory_is_bounded_by_the_caps_not_the_input(self):
        # A message of 300 MB on a pipe, and gzip that inflates to 512 MiB.
        bomb = os.path.join(self.dir, "bomb.gz")
        with gzip.open(bomb, "wb", compresslevel=9) as out:
            chunk = b"Subject: zeros\n\n" + b"\0" * (1 << 20)
            for _ in range(512):
                out.write(chunk)
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        status, _, err = run(["--max-part-size=1M", "bomb.gz"], self.dir)
        self.assertIn(status, (0, 1), err)
        producer = subprocess.Popen(["sh", "-c", "printf 'Subject: endless\\n\\n'; "
                                     "head -c 300000000 /dev/zero | tr '\\0' x"],
                                    stdout=subprocess.PIPE)
        status, _, err = run(["--max-part-size=1M"], self.dir, stdin_file=producer.stdout)
        # The run reads the one message no further than the cap: the producer
        # ends on the closed pipe once this end of it is closed too.
        producer.stdout.close()
        producer.wait(timeout=HANG)
        self.assertIn(status, (0, 1), err)
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        self.assertLess(max(peak, before), 150 * 1024, "kB at the peak of one process")


class Faults(Work):
    def test_closed_standard_descriptors(self):
        # Mails with warnings, which go to descriptor 2, closed or not.
        self.maildir("Maildir", 100)
        for n in range(1, 101, 10):
            self.write(f"Maildir/cur/{n:05d}.eml",
                       "Content-Type: text/plain\nContent-Type: text/x-other\n\n" + BLOCK)
        for name, close, jobs in (("standard input", (0,), "-j1"),
                                  ("standard input and error", (0, 2), "-j2")):
            with self.subTest(name):
                status, out, err = run([jobs, "Maildir"], self.dir, close=close)
                self.assertEqual((status, out.count(b"\n")), (0, 100), err)
        # Standard input closed is an input that cannot be read, not an empty
        # one nor the first socket the program makes; standard output closed
        # loses the results, which is an error, not a success.
        self.write("none.eml", mail("none", "no block here\n"))
        self.write("one.eml", mail("one", BLOCK))
        bad = "Bad file descriptor"
        for name, args, close, status, message in (
                ("standard input", [], (0,), 2, f"-: {bad}"),
                ("standard input named", ["-", "one.eml"], (0,), 2, f"-: {bad}"),
                ("standard output", ["one.eml"], (1,), 2, f"write error: {bad}"),
                ("standard output, nothing to write", ["none.eml"], (1,), 1, None)):
            with self.subTest(name):
                got, out, err = run(args, self.dir, close=close)
                self.assertEqual(got, status, err)
                self.assertEqual(err, f"{SIGNED}: {message}\n" if message else "")
                if close == (0,) and args:
                    self.assertIn(b"one.eml", out)

    def test_an_ignored_sigchld_ends_the_run(self):
        self.maildir("Maildir", 40)
        status, out, _ = run(["-j3", "Maildir"], self.dir, timeout=HANG,
                             preexec=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN))
        self.assertEqual((status, out.count(b"\n")), (0, 40))

    def test_many_mails_at_a_few_workers(self):
        self.maildir("Maildir", 3000)
        status, out, err = run(["-j2", "Maildir"], self.dir)
        self.assertEqual((status, out.count(b"\n")), (0, 3000), err)

    def test_few_descriptors(self):
        small = self.write("m.eml", mail("small", BLOCK))
        large = self.write("l.eml", mail("large", BLOCK + "filler line\n" * 360000))
        box = self.write("box.mbox", mbox([mail("boxed", BLOCK)]))
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (20, 20))
        for name, files in (("one mail 40 times", [small] * 40),
                            ("a 4.3 MB mail 30 times", [large] * 30),
                            ("an mbox 40 times", [box] * 40)):
            with self.subTest(name):
                status, out, err = run(files, self.dir, preexec=limit)
                self.assertEqual((status, out.count(b"\n")), (0, len(files)), err)

    def test_no_worker_to_be_had_is_said_once(self):
        # Too few descriptors for a worker's socket: one line, not one a mail.
        if SANITIZED:
            # UBSan tests memory through a pipe, for which five leave none:
            # it then takes the threads' own objects for bad ones.
            self.skipTest("the sanitizer needs descriptors that the limit leaves none of")
        if EMULATED:
            self.skipTest("the emulator holds descriptors of its own")
        self.maildir("Maildir", 50)
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (5, 5))
        status, out, err = run(["Maildir"], self.dir, preexec=limit, timeout=HANG)
        self.assertEqual((status, out), (2, b""))
        self.assertEqual(err, f"{SIGNED}: Maildir/cur/00001.eml: no process could be started to "
                              "read it, nor the mails after it: Too many open files\n")

    def test_an_ending_signal_writes_what_was_found_and_leaves_no_worker(self):
        # The blocks of an mbox are found and held for a full buffer; the
        # run then waits at a FIFO. Once the progress line, on a terminal,
        # counts the mbox's 50 mails, a signal ends the run: by that signal,
        # with the blocks written, and with no process of it left.
        self.write("box.mbox", mbox([mail(f"m{n}", BLOCK) for n in range(50)]))
        fifo = os.path.join(self.dir, "fifo")
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                if os.path.exists(fifo):
                    os.unlink(fifo)
                os.mkfifo(fifo)
                controller, terminal = pty.openpty()
                with open(os.path.join(self.dir, "out"), "wb") as out:
                    child = subprocess.Popen([MAIL, "--json", "-j2", "box.mbox", "fifo"],
                                             cwd=self.dir, stdin=subprocess.DEVNULL, stdout=out,
                                             stderr=terminal, start_new_session=True)
                os.close(terminal)
                shown, deadline = b"", time.monotonic() + HANG
                try:
                    while b" 50 mails" not in shown and time.monotonic() < deadline:
                        if select.select([controller], [], [], 1)[0]:
                            shown += os.read(controller, 4096)
                    self.assertIn(b" 50 mails", shown)
                    child.send_signal(number)
                    child.wait(timeout=HANG)
                finally:
                    if child.poll() is None:
                        os.killpg(child.pid, signal.SIGKILL)
                        child.wait()
                    os.close(controller)
                self.assertEqual(child.returncode, -number)
                with open(os.path.join(self.dir, "out"), "rb") as out:
                    self.assertEqual([m for _, m in json_mails(out.read())], list(range(1, 51)))
                # The spawner ends the workers as soon as the program has gone.
                deadline = time.monotonic() + HANG
                while time.monotonic() < deadline:
                    try:
                        os.killpg(child.pid, 0)
                    except ProcessLookupError:
                        break
                    time.sleep(0.05)
                self.assertRaises(ProcessLookupError, os.killpg, child.pid, 0)

    @needs_strace
    def test_a_spawner_whose_reply_fails_ends_and_is_said_once(self):
        # The first descriptor handed with a reply (the spawner's first
        # worker) fails with ENOBUFS: the spawner ends, and the run does not
        # wait for the reply for ever.
        self.maildir("Maildir", 50)
        status, out, err = traced(["-e", "trace=sendmsg", "-e",
                                   "inject=sendmsg:error=ENOBUFS:when=1"], ["-j2", "Maildir"],
                                  self.dir, timeout=HANG)
        self.assertEqual((status, out), (2, b""))
        self.assertRegex(err, "^" + re.escape(SIGNED) + r": Maildir/cur/00001\.eml: no process "
                              r"could be started to read it, nor the mails after it: [^\n]+\n$")

    @native_memory
    def test_little_memory(self):
        self.maildir("Maildir", 10)
        self.write("Maildir/cur/99999.eml", mail("huge", BLOCK + "filler line\n" * 5000000))
        for megabytes in (250, 100, 50):
            limit = lambda: resource.setrlimit(resource.RLIMIT_AS,
                                               (megabytes << 20, megabytes << 20))
            status, out, err = run(["-j2", "Maildir"], self.dir, preexec=limit)
            self.assertEqual(status, 2, err)
            self.assertEqual(out.count(b"\n"), 10)
            self.assertRegex(err,
                             "^" + re.escape(SIGNED) + r": Maildir/cur/99999\.eml: [^\n]+\n$")

    @native_memory
    def test_memory_that_runs_out_in_the_walk_is_said(self):
        # The program waits on a FIFO until its address space is capped a
        # little above what it holds; then the names of a large directory
        # cannot be had, and the run says why it read not every mail.
        os.makedirs(os.path.join(self.dir, "big"))
        for n in range(6000):
            open(os.path.join(self.dir, "big", f"{n:05d}" + "x" * 240), "wb").close()
        os.mkfifo(os.path.join(self.dir, "gate"))
        child = subprocess.Popen([MAIL, "--no-progress", "gate", "big"], cwd=self.dir,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True)
        try:
            # Opening the FIFO to write returns once the program has opened
            # it to read; the alarm bounds a hang only.
            def hung(signum, frame):
                raise TimeoutError("the FIFO is never opened")
            before = signal.signal(signal.SIGALRM, hung)
            signal.alarm(HANG)
            try:
                gate = os.open(os.path.join(self.dir, "gate"), os.O_WRONLY)
            finally:
                signal.alarm(0)
                signal.signal(signal.SIGALRM, before)
            with open(f"/proc/{child.pid}/status") as status:
                size = next(int(line.split()[1]) for line in status if line.startswith("VmSize:"))
            limit = (size << 10) + (256 << 10)
            resource.prlimit(child.pid, resource.RLIMIT_AS, (limit, limit))
            os.close(gate)
            out, err = child.communicate(timeout=HANG)
        finally:
            if child.returncode is None:
                os.killpg(child.pid, signal.SIGKILL)
                child.communicate()
        err = err.decode("utf-8", "replace")
        self.assertEqual((child.returncode, out), (2, b""), err)
        self.assertIn(f"{SIGNED}: out of memory: not every mail was read\n", err)

    def test_files_that_tell_a_wrong_size(self):
        empty = self.write("empty.eml", b"")
        for path, status, reason in (("/sys/class/net/lo/speed", 2, "Invalid argument"),
                                     ("/sys/devices/system/cpu/online", 1, None),
                                     (empty, 1, None)):
            if not os.path.exists(path):
                continue
            with self.subTest(path):
                got, _, err = run([path], self.dir)
                self.assertEqual(got, status, err)
                if reason:
                    self.assertIn(f"{path}: {reason}", err)
                else:
                    self.assertNotIn("ioctl", err)

    def test_jobs_are_capped(self):
        self.write("m.eml", mail("m", BLOCK))
        # 28 descriptors leave room for 2 workers, whatever the cores.
        limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (28, 28))
        capped = lambda jobs, most: (f"{SIGNED}: {jobs} jobs are more than this machine can "
                                     f"use; {most} are run\n")
        for jobs, preexec, warning in (("1024", None, r"[0-9]+"), ("1025", None, r"[0-9]+"),
                                       ("9223372036854775807", None, r"[0-9]+"),
                                       ("2", limit, None), ("3", limit, "2")):
            with self.subTest(jobs=jobs, limited=preexec is not None):
                status, out, err = run(["-j", jobs, "m.eml"], self.dir, preexec=preexec)
                self.assertEqual((status, out.count(b"\n")), (0, 1), err)
                if warning is None:
                    self.assertEqual(err, "")
                else:
                    self.assertRegex(err, "^" + re.escape(capped(jobs, "@")).replace("@", warning)
                                     + "$")

    @needs_strace
    def test_a_killed_worker_costs_the_mail_it_was_on(self):
        self.maildir("Maildir", 30)
        status, out, err = traced(["-P", "Maildir/cur/00012.eml", "-e", "trace=openat",
                                   "-e", "inject=openat:signal=SIGKILL"], ["-j2", "Maildir"],
                                  self.dir)
        self.assertEqual(status, 2)
        self.assertEqual(out.count(b"\n"), 29)
        self.assertEqual(err.splitlines()[-1], f"{SIGNED}: Maildir/cur/00012.eml: "
                         "the process that read it ended by signal 9")
        # In an mbox, each worker is killed at its 50th read of the file
        # (strace counts each process's own calls; the program's, a few,
        # read the whole file for its "From " lines).
        mails = [mail(f"m{n}", BLOCK) for n in range(1, 1001)]
        self.write("box.mbox", mbox(mails))
        status, out, err = traced(["-P", "box.mbox", "-e", "trace=pread64",
                                   "-e", "inject=pread64:signal=SIGKILL:when=50"],
                                  ["-j1", "--json", "box.mbox"], self.dir)
        lost = [int(n) for n in re.findall(r"box\.mbox: mail ([0-9]+): the process that read it "
                                           r"ended by signal 9", err)]
        self.assertEqual(status, 2)
        self.assertTrue(lost)
        self.assertEqual([m for _, m in json_mails(out)],
                         [n for n in range(1, 1001) if n not in lost])

    @needs_strace
    def test_input_errors_are_errors_and_the_scan_goes_on(self):
        self.write("box.mbox", mbox([mail("one", BLOCK)]))
        self.write("m.eml", mail("m", BLOCK))
        self.write("other.eml", mail("other", BLOCK))
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        cases = [("a read of an mbox", "box.mbox", "pread64:error=EIO:when=2",
                  "box.mbox: Input/output error"),
                 ("an open", "m.eml", "openat:error=EACCES", "m.eml: Permission denied"),
                 ("a close", "m.eml", "close:error=EIO", "m.eml: Input/output error"),
                 ("a read of a FIFO", "fifo", "read:error=EIO:when=2", "fifo: Input/output error")]
        for name, path, inject, message in cases:
            with self.subTest(name):
                writer = None
                if path == "fifo":
                    def feed():
                        with open(fifo, "wb") as out:
                            out.write(mail("f", BLOCK).encode())
                    writer = threading.Thread(target=feed)
                    writer.start()
                status, out, err = traced(["-P", path,
                                           "-e", f"inject={inject}"], [path, "other.eml"],
                                          self.dir, timeout=HANG)
                if writer:
                    writer.join()
                self.assertEqual(status, 2, err)
                self.assertIn(f"{SIGNED}: {message}\n", err)
                self.assertIn(b"other.eml", out)
        # Standard input that is a file, where it stands: a seek error (lseek,
        # or _llseek on a 32-bit target).
        with open(os.path.join(self.dir, "m.eml"), "rb") as stdin:
            status, out, err = traced(["-P", os.path.join(self.dir, "m.eml"),
                                       "-e", "inject=/lseek:error=EIO"], ["-", "other.eml"],
                                      self.dir, stdin_file=stdin)
        self.assertEqual(status, 2, err)
        self.assertIn(f"{SIGNED}: -: Input/output error\n", err)
        self.assertIn(b"other.eml", out)


def main():
    global MAIL, FILTER, EMULATED, SANITIZED, BLOCK, SIGNED
    MAIL, FILTER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    EMULATED = "--emulated" in sys.argv[3:]
    SIGNED = "drimblesig-mail" if EMULATED else MAIL
    SANITIZED = "--sanitized" in sys.argv[3:]
    BLOCK = block("engine\n")
    names = [arg for arg in sys.argv[3:] if not arg.startswith("--")]  # tests to run, if given
    program = unittest.main(argv=[sys.argv[0], *names], exit=False, verbosity=2)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
