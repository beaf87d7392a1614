"""Writes the mails of a source into a Maildir or an mbox, for bench/mail's
corpora, and the decoded bytes that the program must give for them.

A source yields (bytes of a mail, bytes its block decodes to, or b"").
"""

import os


def write_maildir(out, source, count, tag, expect=None):
    """count mails into the Maildir out, one in ten in new/; expect gets
    the decoded bytes in the order the program reads them back: cur/ first,
    then new/, each in the order of the names."""
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    decoded_in = {"cur": [], "new": []}
    for serial in range(1, count + 1):
        data, decoded = next(source)
        sub, flags = ("new", "") if serial % 10 == 0 else ("cur", ":2,S")
        name = f"{1700000000 + serial}.M{serial}P{tag}{flags}"
        with open(os.path.join(out, sub, name), "wb") as mail:
            mail.write(data)
        decoded_in[sub].append(decoded)
    if expect:
        expect.write(b"".join(decoded_in["cur"] + decoded_in["new"]))


def write_mbox(out, source, mib, quoted, expect=None):
    """Mails into the mbox out until it holds mib MiB, each after a From
    line of its own and quoted by quoted(bytes) so that none of its lines
    reads as one."""
    limit = int(mib * (1 << 20))
    with open(out, "wb") as box:
        written, serial = 0, 0
        while written < limit:
            data, decoded = next(source)
            serial += 1
            data = (f"From bench@example.org Mon Jan  1 00:00:{serial % 60:02d} 2024\n".encode() +
                    quoted(data) + b"\n")
            box.write(data)
            written += len(data)
            if expect:
                expect.write(decoded)
