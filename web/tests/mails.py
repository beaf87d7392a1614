"""Writes mails as mail software writes them, with Python's email package,
each holding blocks in one way that stored mail holds them: one .eml file a
mail in FOLDER, all of them in FOLDER/all.mbox, and that gzipped.

    python3 mails.py FOLDER < blocks.json

blocks.json: a list of blocks, each the text drimblesig wrote for it.
"""

import email.generator
import email.message
import email.policy
import gzip
import html
import io
import json
import mailbox
import sys
from email.message import EmailMessage

folder = sys.argv[1]
blocks = json.load(sys.stdin)


def message(subject, sender="Alice Example <alice@example.org>", name=None):
    mail = EmailMessage(policy=email.policy.SMTP)
    mail["From"] = sender
    mail["To"] = "bob@example.org"
    mail["Subject"] = subject
    mail["Date"] = "Mon, 01 Jan 2024 10:00:00 +0000"
    mail["Message-ID"] = "<" + (name or subject).replace(" ", ".") + "@example.org>"
    return mail


def as_html(text):
    lines = [html.escape(line, quote=False) for line in text.rstrip("\n").split("\n")]
    return "<p>Hello,</p>\n<p>" + "<br>\n".join(lines) + "</p>\n"


def flowed(text):
    # A paragraph broken softly (a blank before each break), the block's
    # lines as fixed lines, a line that begins with "From " stuffed.
    prose = "This paragraph was written by a mail reader that sends format=flowed, \n" \
            "so its lines end in a blank where it broke them. \nThe block follows.\n"
    return prose + " From the other side of the signature:\n\n" + text


def tricky_html(block, hidden):
    # What HTML mail holds: a head whose title and style hold text, upper
    # case tags, a block in a pre and one over <br>s inside a table cell,
    # entities with and without their semicolons, a no-break space, a
    # comment and a script that hold a block, which no reader shows.
    lines = block.rstrip("\n").split("\n")
    escaped = [html.escape(line, quote=False) for line in lines]
    numeric = ["".join("&#%d;" % ord(c) if c in "<&>" else c for c in line) for line in lines]
    return ("<!DOCTYPE html><HTML><HEAD><TITLE>http://tulk.sig title</TITLE>"
            "<style>p { margin: 0 }</style></HEAD><BODY>\n"
            "<P>Caf&eacute;&nbsp;au&nbsp;lait &amp co.</P>\n"
            "<pre>" + "\n".join(escaped) + "\n</pre>\n"
            "<table><tr><td>" + "<BR>".join(numeric) + "</td></tr><tr><td>a</td><td>b</td></tr></table>\n"
            "<!-- " + hidden.replace("--", "- -") + " -->\n"
            "<script>var s = `" + hidden.replace("`", "'") + "`;</script>\n"
            "<div>the end</div></BODY></HTML>\n")


# What stands before a block in an HTML part, one part each: the line the
# block is found at tells whether the two readers made the same lines of it.
HTML_BEFORE = [
    "<p>one<p>two<p>three",
    "<ul><li>a<li>b</ul><ol><li>c</ol>",
    "<head><title>t</title><body>after a head left open",
    "<div><div>x</div></div>\n\n<span>y</span>\n",
    "a<br/>b<BR >c<br\n>d",
    "<pre>  two  blanks\n\n\tand a tab\n</pre>",
    "&lt;tag&gt; &amp;amp; &#65;&#x42; &copy &notit; &#10;x",
    "<table><tr><td>1<td>2<tr><th>3</table>",
    "<script>document.write('<p>')</script><style>p{}</style>shown",
    "<!-- a comment --><!DOCTYPE html><![CDATA[data]]>after",
    "<h1>Title</h1><blockquote>quoted<p>inside</blockquote>out",
    "word&nbsp;&nbsp;word\u00a0word",
    "<template><p>hidden</p></template><noscript>ns</noscript>",
]


def mails():
    first, second, third, fourth, fifth, sixth = blocks[:6]
    plain = message("plain")
    plain.set_content("See you at noon.\n\n-- \n" + first)
    yield "plain", plain

    qp = message("quoted-printable")
    qp.set_content("Caf\u00e9 at noon? The block is long, so its lines get soft breaks.\n\n" + second,
                   cte="quoted-printable")
    yield "qp", qp

    b64 = message("base64")
    b64.set_content("Sent as base64.\n\n" + third, cte="base64")
    yield "base64", b64

    html_only = message("html only")
    html_only.set_content(as_html(fourth), subtype="html")
    yield "html", html_only

    alternative = message("alternative")
    alternative.set_content("Both as text and as HTML.\n\n" + first)
    alternative.add_alternative(as_html(first) + as_html(fifth), subtype="html")
    yield "alternative", alternative

    inner = message("the forwarded one", "Carol <carol@example.org>")
    inner.set_content("Forwarded inside.\n\n" + fifth)
    forward = message("forwarded")
    forward.set_content("Here is what Carol sent.\n")
    forward.add_attachment(inner)
    yield "forwarded", forward

    # A bounce whose returned message has no headers: its text begins with
    # the blank line that ends them.
    returned = email.message.Message(policy=email.policy.SMTP)
    returned.set_payload("Message removed\n\n" + fourth)
    bounce = message("bounce")
    bounce.set_content("Your message could not be delivered.\n")
    bounce.add_attachment(returned)
    yield "bounce", bounce

    fl = message("flowed")
    fl.set_content(flowed(sixth))
    fl.set_param("format", "flowed")
    fl.set_param("delsp", "yes")
    yield "flowed", fl

    latin = message("latin-1", "=?iso-8859-1?q?Ren=E9_M=FCller?= <rene@example.org>")
    latin.set_content("Gr\u00fc\u00dfe aus K\u00f6ln.\n\n" + second, charset="iso-8859-1", cte="8bit")
    yield "latin1", latin

    # The text's line ends are CR LF before it is encoded, as a mail reader
    # on Windows sends it.
    utf16 = message("utf-16")
    utf16.set_content(("A part in UTF-16.\n\n" + third).replace("\n", "\r\n").encode("utf-16"),
                      maintype="text", subtype="plain", params={"charset": "utf-16"})
    yield "utf16", utf16

    reply = message("Re: plain", name="reply")
    reply.set_content("Alice wrote:\n" + "".join("> " + line + "\n" for line in first.splitlines())
                      + "\nYes, noon.\n")
    yield "reply", reply

    prose = message("prose")
    prose.set_content("http://tulk.sig is where the notes are, as I said.\n"
                      "http://tulk.sig again, and more words after it.\n")
    yield "prose", prose

    tricky = message("tricky html")
    tricky.set_content(tricky_html(second, first), subtype="html", cte="quoted-printable")
    yield "tricky-html", tricky

    cases = message("html cases")
    cases.set_content("The parts that follow are HTML.\n")
    for before in HTML_BEFORE:
        lines = [html.escape(line, quote=False) for line in third.rstrip("\n").split("\n")]
        cases.add_attachment("<html><body>" + before + "<p>" + "<br>\n".join(lines) + "</p></body></html>",
                             subtype="html", disposition="inline")
    yield "html-cases", cases

    # Headers as they come: a name with a comma, a subject long enough to
    # be folded, with words of another charset, and no Date or Message-ID.
    odd = EmailMessage(policy=email.policy.SMTP)
    odd["From"] = '"Doe, John" <john@example.org>, mary@example.org'
    odd["Subject"] = ("A subject that runs on long enough to be folded by the generator, "
                      "with Gr\u00fc\u00dfe and \u65e5\u672c in it, and more words after them")
    odd.set_content("No date and no id.\n\n" + fourth)
    yield "headers", odd

    broken = message("broken type")
    broken.set_content("A Content-Type without its subtype.\n\n" + sixth)
    broken.replace_header("Content-Type", "textplain; charset=us-ascii")
    yield "broken-type", broken

    latin_html = message("latin-1 html")
    latin_html.set_content("<p>Gr\u00fc\u00dfe</p><p>" + "<br>".join(fifth.split("\n")) + "</p>",
                           subtype="html", charset="iso-8859-1", cte="8bit")
    yield "latin1-html", latin_html

    mixed = message("=?utf-8?b?w4ltaWxlJ3MgYmxvY2tz?=", name="mixed")
    mixed.set_content("Two parts with blocks.\n\n" + fourth)
    mixed.add_attachment(("An attached text.\n\n" + sixth).encode(), maintype="text",
                         subtype="plain", filename="note.txt")
    mixed.add_attachment(b"\x00\x01binary" * 100, maintype="application",
                         subtype="octet-stream", filename="data.bin")
    yield "mixed", mixed


def written(mail, unixfrom=False):
    out = io.BytesIO()
    email.generator.BytesGenerator(out, policy=mail.policy).flatten(mail, unixfrom=unixfrom)
    return out.getvalue()


box = mailbox.mbox(folder + "/all.mbox", create=True)
box.lock()
for name, mail in mails():
    with open(f"{folder}/{name}.eml", "wb") as file:
        file.write(written(mail))
    box.add(mail)
box.flush()
box.unlock()
with open(folder + "/all.mbox", "rb") as source, gzip.open(folder + "/all.mbox.gz", "wb") as out:
    out.write(source.read())
