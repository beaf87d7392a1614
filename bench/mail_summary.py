#!/usr/bin/env python3
"""Prints the figures that bench/mail collected in its work directory as a table."""

import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import summarize  # noqa: E402 (the figures of bench/run, whose readers these share)
from summarize import read_facts, read_times  # noqa: E402

FLOOR_TARGET = 1.5        # -j 1 at most this many times GMime's own work
THREADS_TARGET = 4.0      # -j 8 at least this many times faster than -j 1
LOOP_TARGET = 12.0        # at least this many times faster than a process per mail
RSS_GROWTH_KIB = 4 * 1024  # 20,000 mails within this of 2,000


def per_command(work, name):
    """Run times, and user plus system times, of each command of a set over all its rounds."""
    times = read_times(work, name)
    user = summarize.per_command(work, name, "user")
    system = summarize.per_command(work, name, "system")
    cpu = [[u + s for u, s in zip(us, ss)] for us, ss in zip(user, system)]
    return [statistics.median(t) for t in times], [statistics.median(c) for c in cpu]


def verdict(ok):
    return "meets" if ok else "MISSES"


def main():
    work = sys.argv[1]
    facts = read_facts(work)
    rows = []

    def row(figure, value, target, ok, how):
        rows.append((figure, value, target, verdict(ok), how))

    for name, label in (("maildir", "Maildir"), ("mbox", "mbox")):
        (mail, floor), (mail_cpu, floor_cpu) = per_command(work, name)
        ratio = mail / floor
        row(f"-j 1 / floor, {label}", f"{ratio:.2f}x", f"<= {FLOOR_TARGET}x",
            ratio <= FLOOR_TARGET,
            f"{mail:.3f} s / {floor:.3f} s; CPU {mail_cpu:.3f} s / {floor_cpu:.3f} s"
            f" = {mail_cpu / floor_cpu:.2f}x")
    (one, eight), (one_cpu, eight_cpu) = per_command(work, "threads")
    row("-j 8 vs -j 1, Maildir", f"{one / eight:.2f}x", f">= {THREADS_TARGET}x",
        one / eight >= THREADS_TARGET,
        f"{one:.3f} s / {eight:.3f} s; CPU {one_cpu:.3f} s and {eight_cpu:.3f} s")
    (loop, single, default), _ = per_command(work, "loop")
    row("vs one process per mail, 2,000 files, -j 1", f"{loop / single:.1f}x",
        f">= {LOOP_TARGET}x", loop / single >= LOOP_TARGET, f"{loop:.3f} s / {single:.3f} s")
    row("vs one process per mail, 2,000 files, default -j", f"{loop / default:.1f}x",
        f">= {LOOP_TARGET}x", loop / default >= LOOP_TARGET, f"{loop:.3f} s / {default:.3f} s")
    big, small = int(facts["rss_maildir"]), int(facts["rss_maildir_2k"])
    row("peak RSS, 20,000 - 2,000 mails, -j 1", f"{(big - small) / 1024:+.1f} MiB",
        f"<= {RSS_GROWTH_KIB // 1024} MiB", big - small <= RSS_GROWTH_KIB,
        f"{big} kB and {small} kB; the mbox {facts['rss_mbox']} kB")

    print(f"drimblesig-mail benchmarks ({facts['machine']}): "
          f"Maildir of {facts['maildir_mails']} mails, {int(facts['maildir_bytes']) >> 20} MiB, "
          f"{facts['maildir_blocks']} with a block; mbox of {facts['mbox_mails']} mails, "
          f"{int(facts['mbox_bytes']) >> 20} MiB")
    for key in ("maildir_j1_output", "maildir_j8_output", "mbox_j1_output"):
        print(f"  decoded bytes {key[:-7]}: {facts[key]}")
    print(f"  floor program: {facts['floor_maildir'].replace('_', ' ')}")
    widths = [max(len(r[i]) for r in rows) for i in range(4)]
    for r in rows:
        print("  " + "  ".join(r[i].ljust(widths[i]) for i in range(4)) + "  " + r[4])


if __name__ == "__main__":
    main()
