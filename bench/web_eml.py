"""A single message of about 100 KB as a mail reader saves it, for
bench/web: a quoted-printable text of prose and a block, an HTML
alternative that holds the block too, and a base64 attachment.

    python3 web_eml.py BLOCK-FILE OUT.eml
"""

import email.generator
import email.policy
import html
import random
import sys
from email.message import EmailMessage

block_file, out = sys.argv[1], sys.argv[2]
with open(block_file, encoding="latin-1") as file:
    block = file.read()
rng = random.Random(100)
words = "the of and mail block a to in that is for it with as was on be at by this".split()
prose = "\n".join(" ".join(rng.choice(words) for _ in range(12)) for _ in range(400)) + "\n"

mail = EmailMessage(policy=email.policy.SMTP)
mail["From"] = "Alice Example <alice@example.org>"
mail["To"] = "bob@example.org"
mail["Subject"] = "A saved message"
mail["Date"] = "Mon, 01 Jan 2024 10:00:00 +0000"
mail["Message-ID"] = "<saved@example.org>"
mail.set_content(prose + "\n-- \n" + block, cte="quoted-printable")
lines = [html.escape(line, quote=False) for line in (prose + "\n-- \n" + block).split("\n")]
mail.add_alternative("<p>" + "<br>\n".join(lines) + "</p>", subtype="html")
mail.add_attachment(rng.randbytes(40000), maintype="application", subtype="octet-stream",
                    filename="data.bin")
with open(out, "wb") as file:
    email.generator.BytesGenerator(file, policy=mail.policy).flatten(mail)
