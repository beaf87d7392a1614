#!/usr/bin/env python3
"""Writes the test mails into a Maildir, as mail software writes them.

    mails.py DRIMBLESIG MAILDIR

Python's email package writes one mail for each way a block reaches a
reader (plain text, quoted-printable, base64, HTML alone, alternatives, a
quoted reply, two blocks, another comment, none, a hostile message), and
mutt one more where it is installed. Prints the list of the mails, as JSON:
each with its file, its subject and the messages its blocks hold.
"""

import email.policy
import html
import json
import os
import shutil
import subprocess
import sys
import tempfile
from email.message import EmailMessage
from email.utils import format_datetime
from datetime import datetime, timedelta, timezone

PROGRAM, MAILDIR = sys.argv[1], sys.argv[2]
HOSTILE = ('<img src=x onerror="document.title=\'attacked\';fetch(\'/attacked\')">'
           '\x1b[2J\x07 \u202eevil\u202c \u2066isolate\u2069')


def block(message, *options):
    """A block of the message, made by the program; the message ends its
    line, which tells it from the padding. A reader shows a line of plain
    text that starts with '>' as a quote, with the '>' taken off, which
    breaks the block it is in (the README says so): the random padding is
    drawn again until no line starts with one."""
    while True:
        done = subprocess.run([PROGRAM, *options], input=(message + '\n').encode('utf-8'),
                              capture_output=True, check=True)
        text = done.stdout.decode('ascii').rstrip('\n')
        if not any(line.startswith('>') for line in text.split('\n')):
            return text


def signed(prose, sig):
    return prose + '\n\n-- \n' + sig + '\n'


def html_of(text):
    """Text as an HTML mail writer puts it: a div a line, &nbsp; for blanks
    that follow one another."""
    lines = []
    for line in text.split('\n'):
        escaped = html.escape(line).replace('  ', ' &nbsp;')
        lines.append('<div>' + (escaped or '<br>') + '</div>')
    return '<html><body>' + '\n'.join(lines) + '</body></html>\n'


def mail(subject, number):
    m = EmailMessage(policy=email.policy.SMTP)
    m['From'] = 'Ann Writer <ann@example.org>'
    m['To'] = 'reader@example.org'
    m['Subject'] = subject
    start = datetime(2026, 3, 1, 9, 0, tzinfo=timezone.utc)
    m['Date'] = format_datetime(start + timedelta(minutes=number))
    m['Message-ID'] = f'<test-{number}@example.org>'
    return m


def cases():
    plain = block('Hello from a plain signature')
    yield 'plain text', lambda m: m.set_content(signed('A mail in plain text.', plain), cte='7bit')
    qp = block('Grüße, in quoted-printable')
    yield 'quoted-printable', lambda m: m.set_content(
        signed('Grüße aus der Stadt, lange Zeilen und Umlaute: äöü.', qp), cte='quoted-printable')
    b64 = block('Sent in base64')
    yield 'base64', lambda m: m.set_content(signed('A mail sent in base64.', b64), cte='base64')
    only = block('An HTML mail alone')
    yield 'HTML only', lambda m: m.set_content(html_of(signed('A mail in HTML alone.', only)),
                                                subtype='html')
    both = block('Plain and HTML')

    def alternative(m):
        text = signed('A mail in two forms.', both)
        m.set_content(text)
        m.add_alternative(html_of(text), subtype='html')
    yield 'alternative', alternative
    quoted = block('Quoted in a reply')
    yield 'quoted reply', lambda m: m.set_content(
        'Thanks, I read it.\n\nOn Monday, Ann wrote:\n' +
        ''.join('> ' + line + '\n' for line in signed('The first mail.', quoted).split('\n')[:-1]))
    first, second = block('The first of two'), block('The second of two', '-L', '3')
    yield 'two blocks', lambda m: m.set_content(
        'Two blocks here.\n\n' + first + '\n\nand another:\n\n' + second + '\n')
    other = block('Another comment', '-c', 'https://example.org/tulk ')
    yield 'custom comment', lambda m: m.set_content(signed('A comment of its own.', other))
    yield 'no block', lambda m: m.set_content('A mail with no block in it.\n\n-- \nAnn\n')
    hostile = block(HOSTILE, '-C', '100', '-L', '6', '--nopad')
    yield 'hostile', lambda m: m.set_content(signed('A block that attacks its reader.', hostile))


def by_mutt(number, directory):
    """A mail that mutt sends, into the Maildir through a sendmail of the
    test's."""
    mutt = shutil.which('mutt')
    if not mutt:
        return None
    subject = 'by mutt'
    body = signed('Written by mutt.', block('Sent by mutt'))
    with tempfile.TemporaryDirectory() as home:
        deliver = os.path.join(home, 'deliver')
        target = os.path.join(directory, 'new', f'{number:03}.mutt')
        with open(deliver, 'w', encoding='ascii') as f:
            f.write(f'#!/bin/sh\ncat > "{target}"\n')
        os.chmod(deliver, 0o755)
        settings = (f'set sendmail="{deliver}"; set from="ann@example.org"; set use_from=yes; '
                    'set charset=utf-8; set send_charset=us-ascii:utf-8; set record=""; '
                    'set copy=no; set hostname=example.org')
        subprocess.run([mutt, '-n', '-F', '/dev/null', '-e', settings, '-s', subject,
                        'reader@example.org'], input=body.encode('utf-8'), check=True,
                       env={**os.environ, 'HOME': home, 'TERM': 'dumb'}, capture_output=True)
    return {'file': target, 'subject': subject}


def main():
    for sub in ('cur', 'new', 'tmp'):
        os.makedirs(os.path.join(MAILDIR, sub), exist_ok=True)
    written = []
    number = 0
    for number, (subject, fill) in enumerate(cases(), 1):
        m = mail(subject, number)
        fill(m)
        path = os.path.join(MAILDIR, 'new', f'{number:03}.python')
        with open(path, 'wb') as f:
            f.write(m.as_bytes())
        written.append({'file': path, 'subject': subject})
    made = by_mutt(number + 1, MAILDIR)
    if made:
        written.append(made)
    json.dump({'mails': written, 'hostile': HOSTILE}, sys.stdout)


main()
