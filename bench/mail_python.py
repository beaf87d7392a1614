#!/usr/bin/env python3
"""The job of `drimblesig-mail --raw` done with Python's own email and mailbox
modules, the reference that bench/mail times the program against.

  mail_python.py mbox FILE | maildir DIR

Every text part of every mail is decoded (transfer encoding and charset,
HTML read as text), its blocks found by the default comment and the lines
of the first line's length that follow, and each block's base-94 number
written as little-endian bytes, as the decoder writes them. A block of an
HTML part that the alternative's plain part holds too is written once.
"""

import email.policy
import html.parser
import mailbox
import re
import sys

COMMENT = "http://tulk.sig "
DIGITS = {chr(c): c - 33 for c in range(33, 127)}


class Text(html.parser.HTMLParser):
    """The text as a reader sees it: blanks collapsed, a line break at <br>
    and around paragraphs, nothing of <head> and <style>."""

    def __init__(self):
        super().__init__()
        self.parts = []
        self.hidden = 0

    def handle_starttag(self, tag, attrs):
        if tag in ("head", "style", "script"):
            self.hidden += 1
        if tag in ("br", "p", "div"):
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag in ("head", "style", "script"):
            self.hidden -= 1
        if tag in ("p", "div"):
            self.parts.append("\n")

    def handle_data(self, data):
        if self.hidden == 0:
            self.parts.append(re.sub(r"[ \t\r\n]+", " ", data))


def html_text(markup):
    parser = Text()
    parser.feed(markup)
    parser.close()
    return "".join(parser.parts)


def blocks(text):
    lines = [line.strip(" \t") for line in text.replace("\r", "").split("\n")]
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.startswith(COMMENT) or len(line) == len(COMMENT):
            i += 1
            continue
        digits, width = line[len(COMMENT):], len(line)
        i += 1
        while i < len(lines) and len(lines[i]) == width and all(c in DIGITS for c in lines[i]):
            digits += lines[i]
            i += 1
        if all(c in DIGITS for c in digits):
            number = 0
            for c in digits:
                number = number * 94 + DIGITS[c]
            yield number.to_bytes((number.bit_length() + 7) // 8, "little")


def text_of(part):
    payload = part.get_payload(decode=True) or b""
    charset = part.get_content_charset() or "us-ascii"
    try:
        text = payload.decode(charset, "replace")
    except LookupError:
        text = payload.decode("latin-1")
    return html_text(text) if part.get_content_subtype() == "html" else text


def mail_blocks(message):
    found = []
    for part in message.walk():
        if part.get_content_maintype() != "text":
            continue
        for data in blocks(text_of(part)):
            repeated = part.get_content_subtype() == "html" and data in found
            if not repeated:
                found.append(data)
    return found


def main():
    kind, path = sys.argv[1], sys.argv[2]
    box = mailbox.mbox(path) if kind == "mbox" else mailbox.Maildir(path, create=False)
    out = sys.stdout.buffer
    keys = sorted(box.keys(), key=lambda k: box.get_file(k)._file.name) if kind == "maildir" \
        else box.keys()
    for key in keys:
        message = email.message_from_binary_file(box.get_file(key), policy=email.policy.compat32)
        for data in mail_blocks(message):
            out.write(data)


if __name__ == "__main__":
    main()
