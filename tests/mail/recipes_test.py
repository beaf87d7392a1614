#!/usr/bin/env python3
"""The README's recipes for drimblesig-mail, run as they are written.

  recipes_test.py README MANPAGE MAIL-PROGRAM FILTER-PROGRAM

The shell recipes of the README's section on drimblesig-mail run in a home
of mail written by Python's email package: a Maildir with a folder, an mbox
with a mail that has no From, a tree of list archives, files whose names
hold a blank or a line end. The mutt recipes, the macro and the display
filter with its hooks and script, run in mutt on a pseudo-terminal, on an
mbox of a plain mail, an HTML-only mail and one whose block's message holds
terminal commands. The manual page's examples are recipes of the README.
"""

import base64
import fcntl
import html
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from email import policy
from email.message import EmailMessage

README = MANPAGE = MAIL = FILTER = None
WORK = None
HANG = 120  # seconds: only a mutt or a program that hangs takes this long


def block(message):
    return subprocess.run([FILTER, "--nopad"], input=message.encode(), stdout=subprocess.PIPE,
                          check=True).stdout.decode()


def section(readme):
    start = readme.index("## Blocks in stored mail")
    return readme[start:readme.index("\n## ", start + 1)]


def recipe_lines(text, pattern):
    return [line[4:] for line in text.splitlines() if re.match(r"    (" + pattern + ") ", line)]


def script_after(text, marker):
    """The indented block of lines that begins with "#!" after marker."""
    lines = text[text.index(marker):].splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("    #!"))
    script = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        script.append(line[4:])
    return "\n".join(script).rstrip("\n") + "\n"


def html_body(text):
    return ("<html><body><p>" + "<br>\n".join(html.escape(line) for line in text.split("\n")) +
            "</p></body></html>\n")


def mail(sender, subject, text, day, subtype="plain", cte=None):
    m = EmailMessage(policy=policy.default)
    if sender:
        m["From"] = sender
    m["To"] = "Bob Baker <bob@example.org>"
    m["Subject"] = subject
    m["Date"] = f"Tue, {day:02d} Jan 2024 10:00:00 +0000"
    m["Message-ID"] = f"<{day}.{subtype}@example.org>"
    m.set_content(text, subtype=subtype, **({"cte": cte} if cte else {}))
    return bytes(m)


def mbox(mails):
    out = b""
    for data in mails:
        lines = [b">" + line if line.lstrip(b">").startswith(b"From ") else line
                 for line in data.split(b"\n")]
        out += b"From sender@example.org Tue Jan  2 10:00:00 2024\n" + b"\n".join(lines) + b"\n"
    return out


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


ALICE = "Alice Archer <alice@example.org>"
PROSE = "Hello Bob,\n\nsee you at noon.\n\n-- \n"


def build_home(home):
    """The mail the shell recipes read, and what each must find in it."""
    maildir = os.path.join(home, "Maildir")
    write(f"{maildir}/cur/1704189600.M1P1.host:2,S",
          mail(ALICE, "Lunch", PROSE + block("meet me at noon\n"), 2, cte="quoted-printable"))
    write(f"{maildir}/new/1704189601.M2P1.host",
          mail(None, "No sender", PROSE + block("from nobody\n"), 3))
    write(f"{maildir}/.Sent/cur/1704189602.M3P1.host:2,S",
          mail("Bob Baker <bob@example.org>", "Re: Lunch", PROSE + block("on my way\n"), 4))
    os.makedirs(f"{maildir}/tmp", exist_ok=True)
    mails = os.path.join(home, "Mail")
    write(f"{mails}/lists.mbox", mbox([mail(ALICE, "no block", "nothing here\n", 5),
                                       mail(ALICE, "block", PROSE + block("in a list\n"), 6)]))
    write(f"{mails}/odd name\nwith a line end.eml",
          mail(ALICE, "odd", PROSE + block("odd name\n"), 7))
    write(f"{mails}/plain.eml", mail(ALICE, "none", "no block\n", 8))
    quoted = "".join("> " + line + "\n" for line in block("quoted in a reply\n").splitlines())
    write(os.path.join(WORK, "archive/2024-01.txt"),
          mbox([mail(ALICE, "Re: x", "You wrote:\n" + quoted, 9)]))
    write(os.path.join(WORK, "box.mbox"),
          mbox([mail(ALICE, "from alice", PROSE + block("alice's message\n"), 10),
                mail(None, "no sender", PROSE + block("nobody's message\n"), 11),
                mail("Carol <carol@example.org>", "carol", PROSE + block("carol's\n"), 12)]))


def stand_ins(bin_dir, home):
    """notmuch and mlist are not installed here: stand-ins list the files of
    the Maildir as `notmuch search --output=files --format=text0` and
    `mlist` write them, NUL-separated and one a line."""
    files = []
    for root, _, names in sorted(os.walk(os.path.join(home, "Maildir"))):
        if os.path.basename(root) in ("cur", "new"):
            files += [os.path.join(root, name) for name in sorted(names)]
    for tool, separator in (("notmuch", "\\0"), ("mlist", "\\n")):
        path = os.path.join(bin_dir, tool)
        with open(path, "w") as out:
            out.write("#!/bin/sh\nprintf '%s" + separator + "'" +
                      "".join(f" '{f}'" for f in files) + "\n")
        os.chmod(path, 0o755)


def run_shell(command, env):
    return subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=WORK, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


class ShellRecipes(unittest.TestCase):
    # A piece of each recipe, and what its output must hold.
    EXPECTED = {
        "drimblesig-mail ~/Maildir": [b"/cur/1704189600.M1P1.host:2,S: Alice Archer",
                                      b"| Lunch | meet me at noon",
                                      b"host: - | Wed, 03 Jan 2024 10:00:00 +0000 | No sender",
                                      b"/.Sent/cur/"],
        "xargs -0r ls -l": [b"lists.mbox", b"odd name"],
        "--quoted archive/": [b"archive/2024-01.txt: mail 1: ", b"(quoted) quoted in a reply"],
        "@tsv": [b"Alice Archer <alice@example.org>\tTue, 02 Jan 2024", b"\n\tWed, 03 Jan 2024",
                 b"\ton my way"],
        "test(\"alice\")": [b"alice's message\n"],
        "notmuch search": [b"meet me at noon", b"from nobody", b"on my way"],
        "mlist": [b"meet me at noon", b"from nobody", b"on my way"],
    }

    def test_each_recipe(self):
        home = os.path.join(WORK, "home")
        build_home(home)
        bin_dir = os.path.join(WORK, "bin")
        os.makedirs(bin_dir)
        os.symlink(MAIL, os.path.join(bin_dir, "drimblesig-mail"))
        stand_ins(bin_dir, home)
        env = dict(os.environ, HOME=home, PATH=bin_dir + ":" + os.environ["PATH"])
        recipes = recipe_lines(section(README), "drimblesig-mail|notmuch|mlist")
        self.assertEqual(len(recipes), len(self.EXPECTED), recipes)
        for recipe in recipes:
            with self.subTest(recipe=recipe):
                result = run_shell(recipe, env)
                self.assertEqual(result.returncode, 0, result.stderr)
                wanted = [v for k, v in self.EXPECTED.items() if k in recipe]
                self.assertEqual(len(wanted), 1, "no expectation for this recipe")
                for piece in wanted[0]:
                    self.assertIn(piece, result.stdout)
        self.assertNotIn(b"nothing here", run_shell(recipes[0], env).stdout)

    def test_the_manual_pages_examples_are_recipes_of_the_readme(self):
        page = MANPAGE[MANPAGE.index(".SH EXAMPLES"):MANPAGE.index(".SH CAVEATS")]
        readme = {" ".join(line.split("#")[0].split()) for line in
                  recipe_lines(section(README), r"drimblesig-mail|notmuch|macro")}
        examples = 0
        for example in re.findall(r"^\.EX\n(.*?)^\.EE\n", page, re.S | re.M):
            text = (example.replace("\\-", "-").replace("\\(ti", "~").replace("\\(aq", "'")
                    .replace("\\e\n", " ").replace("|\n", "| "))
            for command in text.splitlines():
                examples += 1
                self.assertIn(" ".join(command.split()), readme)
        self.assertGreaterEqual(examples, 5)


class Terminal:
    """mutt on a pseudo-terminal, and all that it has written to it."""

    def __init__(self, args, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # A size, as a real terminal has: newer ncurses (Debian 13's)
            # will not start on one of none.
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
            os.execvpe(args[0], args, env)
        self.screen = b""

    def read(self, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    self.screen += os.read(self.fd, 65536)
                except OSError:  # mutt has ended
                    return

    def wait_for(self, text, seconds=HANG):
        deadline = time.time() + seconds
        while text not in self.screen and time.time() < deadline:
            self.read(0.2)
        return text in self.screen

    def read_until(self, done, seconds=HANG):
        """Reads what mutt writes until done() holds; says whether it does."""
        deadline = time.time() + seconds
        while not done() and time.time() < deadline:
            self.read(0.2)
        return done()

    def keys(self, keys, then=0.6):
        os.write(self.fd, keys)
        self.read(then)

    def close(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def filtered_blocks(shown):
    """How many blocks the display filter has written out so far."""
    try:
        with open(shown, "rb") as kept:
            return kept.read().count(b"\n[block] ")
    except FileNotFoundError:
        return 0


class MuttRecipes(unittest.TestCase):
    def test_the_macro_and_the_display_filter(self):
        text = section(README)
        home = os.path.join(WORK, "mutt-home")
        os.makedirs(os.path.join(home, ".mutt"))
        os.makedirs(os.path.join(home, "Mail"))
        bin_dir = os.path.join(WORK, "mutt-bin")
        os.makedirs(bin_dir)
        os.symlink(MAIL, os.path.join(bin_dir, "drimblesig-mail"))
        # The README's script, and beside it under the name the hooks give a
        # filter that runs it and keeps what it wrote.
        shown = os.path.join(WORK, "shown")
        script = os.path.join(home, ".mutt/blocks.readme")
        with open(script, "w") as out:
            out.write(script_after(text, "with this script as"))
        with open(os.path.join(home, ".mutt/blocks"), "w") as out:
            out.write(f'#!/bin/sh\n"{script}" "$@" | tee -a "{shown}"\n')
        for path in (script, os.path.join(home, ".mutt/blocks")):
            os.chmod(path, 0o755)
        muttrc = recipe_lines(text, "macro|message-hook")
        self.assertEqual(len(muttrc), 3, muttrc)
        with open(os.path.join(home, ".muttrc"), "w") as out:
            out.write("set move=no\nset sort=date\nset pager_stop\nset wait_key\n" +
                      "\n".join(muttrc) + "\n")
        evil = "\x1b]0;owned\x07\x1b[2Jthe terminal's\n"
        write(os.path.join(WORK, "inbox"), mbox([
            mail(ALICE, "plain", PROSE + block("meet me at noon\n"), 2, cte="quoted-printable"),
            mail(ALICE, "html only", html_body(PROSE + block("in HTML alone\n")), 3,
                 subtype="html", cte="quoted-printable"),
            mail(ALICE, "evil", PROSE + block(evil), 4, cte="base64"),
        ]))
        env = dict(os.environ, HOME=home, TERM="xterm", LC_ALL="C.UTF-8",
                   PATH=bin_dir + ":" + os.environ["PATH"])
        mutt = Terminal(["mutt", "-n", "-F", os.path.join(home, ".muttrc"), "-R", "-f",
                         os.path.join(WORK, "inbox")], env)
        try:
            self.assertTrue(mutt.wait_for(b"html only"), mutt.screen[-2000:])
            for n, message in enumerate((b"meet me at noon", b"in HTML alone",
                                         b"\\x1b]0;owned\\x07\\x1b[2Jthe terminal's")):
                if n > 0:
                    mutt.keys(b"j")
                # The pager is open once the display filter has shown this mail.
                mutt.keys(b"\r")
                self.assertTrue(mutt.read_until(lambda: filtered_blocks(shown) > n),
                                mutt.screen[-3000:])
                mutt.keys(b",d")
                self.assertTrue(mutt.wait_for(b"| " + message + b"\r\n"), mutt.screen[-3000:])
                mutt.keys(b" ")
                mutt.keys(b"q")
            mutt.keys(b"q", then=1)
        finally:
            mutt.close()
        # The filter wrote each mail as mutt showed it, and after it its block.
        with open(shown, "rb") as kept:
            filtered = kept.read()
        self.assertEqual([line for line in filtered.splitlines() if line.startswith(b"[block]")],
                         [b"[block] meet me at noon", b"[block] in HTML alone",
                          b"[block] \\x1b]0;owned\\x07\\x1b[2Jthe terminal's"])
        self.assertNotIn(b"\x1b", filtered)
        self.assertIn(b"<html><body><p>Hello Bob,<br>", filtered, "mutt shows the HTML's source")


def main():
    global README, MANPAGE, MAIL, FILTER, WORK
    for tool in ("jq", "mutt"):
        if not shutil.which(tool):
            # The form that ctest marks as skipped and cmake/skipped.sh shows.
            print(f"[  SKIPPED ] needs {tool} (Debian package {tool})")
            sys.exit(77)
    with open(sys.argv[1]) as readme, open(sys.argv[2]) as page:
        README, MANPAGE = readme.read(), page.read()
    MAIL, FILTER = os.path.abspath(sys.argv[3]), os.path.abspath(sys.argv[4])
    with tempfile.TemporaryDirectory(prefix="drimblesig-mail-recipes-") as work:
        WORK = work
        program = unittest.main(argv=[sys.argv[0]], exit=False, verbosity=2)
        sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
