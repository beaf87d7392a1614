#!/usr/bin/env python3
"""Prints the figures that bench/mail collected in its work directory as a table."""

import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import summarize  # noqa: E402 (the figures of bench/run, whose readers these share)
from summarize import read_facts, read_times  # noqa: E402

MBOX_J1_CAT = 30.0        # -j 1 on the mbox within this many times cat
MBOX_J8_CAT = 6.0         # -j 8 within this many times cat
MAILDIR_J1_CAT = 2.0      # -j 1 on the Maildir within this many times cat dir/*/*
THREADS_TARGET = 4.0      # -j 8 at least this many times faster than -j 1 on the Maildir
RSS_JOBS = 8.0            # the peak memory of all processes at -j 8 within this many times -j 1
RSS_FLAT = 1.25           # ... and at most this much more on four times the mbox
PYTHON_TARGET = 10.0      # -j 1 at least this many times faster than the Python script
FLOOR_TARGET = 1.5        # -j 1 at most this many times GMime's own work
LOOP_TARGET = 12.0        # at least this many times faster than a process per mail
DEFAULT_JOBS = 1.1        # the default -j never slower than -j 1 (less the noise of a shared machine)
RSS_GROWTH_KIB = 4 * 1024  # 20,000 mails within this of 2,000
REAL_J8_CAT = 2.0         # the real mbox at -j 8 within this many times cat
REAL_FLOOR = 0.5          # ... at -j 1 within this share of GMime's own work
GZ_GZIP = 1.0             # a gzipped mbox at -j 8 no slower than gzip -dc alone


def per_command(work, name):
    """Run times, and user plus system times, of each command of a set over all its rounds."""
    times = read_times(work, name)
    user = summarize.per_command(work, name, "user")
    system = summarize.per_command(work, name, "system")
    cpu = [[u + s for u, s in zip(us, ss)] for us, ss in zip(user, system)]
    return [statistics.median(t) for t in times], [statistics.median(c) for c in cpu]


def verdict(ok):
    return "meets" if ok else "MISSES"


def real_rows(work, facts, row, within):
    """The figures on real mail, on gzip, and on a busy machine."""
    (one, eight, cat, floor), (one_cpu, _, _, floor_cpu) = per_command(work, "real_mbox")
    within("real mbox, -j 8 / cat", eight, cat, REAL_J8_CAT, f"{eight:.3f} s / {cat:.3f} s")
    within("real mbox, -j 1 / GMime's floor", one, floor, REAL_FLOOR,
           f"{one:.3f} s / {floor:.3f} s; CPU {one_cpu:.3f} s / {floor_cpu:.3f} s")
    row("real mbox, -j 8 vs -j 1", f"{one / eight:.2f}x faster", "", True,
        f"{one:.3f} s / {eight:.3f} s")
    (one, eight, cat, floor), _ = per_command(work, "real_maildir")
    row("real Maildir, -j 8 vs -j 1", f"{one / eight:.2f}x faster", "", True,
        f"{one:.3f} s / {eight:.3f} s; cat {cat:.3f} s, GMime's floor {floor:.3f} s")
    for label, name in (("generated", "gz"), ("real", "real_gz")):
        (one, eight, gunzip), _ = per_command(work, name)
        within(f"{label} mbox gzipped, -j 8 / gzip -dc", eight, gunzip, GZ_GZIP,
               f"{eight:.3f} s / {gunzip:.3f} s; -j 1 {one:.3f} s, "
               f"{one / eight:.2f}x the time of -j 8")
    same = all(facts[f"{k}_j{j}_output"] == "matches"
               for k in ("real_mbox", "real_maildir", "gz", "real_gz") for j in (1, 2, 8))
    row("real mail and gzip, output at -j 1, 2 and 8", "identical" if same else "DIFFERS",
        "the blocks' bytes", same, "--raw against the bytes of the mails' blocks")
    (maildir1, py_maildir, mbox1, py_mbox), _ = per_command(work, "real_python")
    for label, ours, theirs in (("real Maildir", maildir1, py_maildir),
                                ("real mbox", mbox1, py_mbox)):
        row(f"{label}, Python email / -j 1", f"{theirs / ours:.1f}x slower",
            f">= {PYTHON_TARGET}x", theirs / ours >= PYTHON_TARGET,
            f"{theirs:.1f} s / {ours:.3f} s, one run each")
    rss8, quarter8 = int(facts["rss_real_j8"]), int(facts["rss_real_quarter_j8"])
    within("peak memory, -j 8, real mbox / a quarter of it", rss8, quarter8, RSS_FLAT,
           f"{rss8} kB / {quarter8} kB; -j 1 {facts['rss_real_j1']} kB, "
           f"gzip at -j 8 {facts['rss_gz_j8']} kB")
    if "busy_load" not in facts:
        return
    times, _ = per_command(work, "busy")
    labels = ("busy, real mbox (a quarter)", "busy, generated mbox (a quarter)",
              "busy, real Maildir")
    for index, label in enumerate(labels):
        single, default = times[2 * index], times[2 * index + 1]
        within(f"{label}, default -j / -j 1", default, single, DEFAULT_JOBS,
               f"{default:.3f} s / {single:.3f} s; cat of the real quarter {times[6]:.3f} s")


def main():
    work = sys.argv[1]
    facts = read_facts(work)
    rows = []

    def row(figure, value, target, ok, how):
        rows.append((figure, value, target, verdict(ok), how))

    def within(figure, a, b, most, how):
        row(figure, f"{a / b:.2f}x", f"<= {most}x", a / b <= most, how)

    (mbox1, mbox8, cat, mbox_floor), _ = per_command(work, "mbox")
    within("mbox, -j 1 / cat", mbox1, cat, MBOX_J1_CAT, f"{mbox1:.3f} s / {cat:.3f} s")
    within("mbox, -j 8 / cat", mbox8, cat, MBOX_J8_CAT, f"{mbox8:.3f} s / {cat:.3f} s")
    same = all(facts[f"mbox_j{j}_output"] == "matches" for j in (1, 2, 8))
    row("mbox, output at -j 1, 2 and 8", "identical" if same else "DIFFERS",
        "the blocks' bytes", same, "--raw against the bytes of the mails' blocks")
    (maildir1, maildir_cat, maildir_floor), (maildir1_cpu, _, floor_cpu) = \
        per_command(work, "maildir")
    within("Maildir, -j 1 / cat dir/*/*", maildir1, maildir_cat, MAILDIR_J1_CAT,
           f"{maildir1:.3f} s / {maildir_cat:.3f} s")
    (one, eight), (one_cpu, eight_cpu) = per_command(work, "threads")
    row("Maildir, -j 8 vs -j 1", f"{one / eight:.2f}x faster", f">= {THREADS_TARGET}x",
        one / eight >= THREADS_TARGET,
        f"{one:.3f} s / {eight:.3f} s; CPU {one_cpu:.3f} s and {eight_cpu:.3f} s")
    rss1, rss8, rss_quarter = (int(facts[f"rss_{k}"]) for k in ("mbox_j1", "mbox_j8", "quarter_j8"))
    within("peak memory, mbox, -j 8 / -j 1", rss8, rss1, RSS_JOBS,
           f"{rss8} kB / {rss1} kB, all processes")
    within("peak memory, -j 8, mbox / a quarter of it", rss8, rss_quarter, RSS_FLAT,
           f"{rss8} kB / {rss_quarter} kB")
    (py_maildir1, py_maildir, py_mbox1, py_mbox), _ = per_command(work, "python")
    for label, ours, theirs in (("Maildir", py_maildir1, py_maildir), ("mbox", py_mbox1, py_mbox)):
        row(f"{label}, Python email / -j 1", f"{theirs / ours:.1f}x slower",
            f">= {PYTHON_TARGET}x", theirs / ours >= PYTHON_TARGET,
            f"{theirs:.1f} s / {ours:.3f} s, one run each")
    for label, ours, floor, cpu, floor_cpu_time in (
            ("Maildir", maildir1, maildir_floor, maildir1_cpu, floor_cpu),
            ("mbox", mbox1, mbox_floor, None, None)):
        how = f"{ours:.3f} s / {floor:.3f} s"
        if cpu is not None:
            how += f"; CPU {cpu:.3f} s / {floor_cpu_time:.3f} s"
        within(f"{label}, -j 1 / GMime's floor", ours, floor, FLOOR_TARGET, how)
    (loop, single, default), _ = per_command(work, "loop")
    row("vs one process per mail, 2,000 files, -j 1", f"{loop / single:.1f}x",
        f">= {LOOP_TARGET}x", loop / single >= LOOP_TARGET, f"{loop:.3f} s / {single:.3f} s")
    row("vs one process per mail, 2,000 files, default -j", f"{loop / default:.1f}x",
        f">= {LOOP_TARGET}x", loop / default >= LOOP_TARGET, f"{loop:.3f} s / {default:.3f} s")
    (one_mail, one_default), _ = per_command(work, "single")
    within("one mail, default -j / -j 1", one_default, one_mail, DEFAULT_JOBS,
           f"{one_default * 1000:.1f} ms / {one_mail * 1000:.1f} ms")
    within("2,000 files, default -j / -j 1", default, single, DEFAULT_JOBS,
           f"{default:.3f} s / {single:.3f} s")
    big, small = int(facts["rss_maildir"]), int(facts["rss_maildir_2k"])
    row("peak memory, 20,000 - 2,000 mails, -j 1", f"{(big - small) / 1024:+.1f} MiB",
        f"<= {RSS_GROWTH_KIB // 1024} MiB", big - small <= RSS_GROWTH_KIB,
        f"{big} kB and {small} kB, all processes")

    real_rows(work, facts, row, within)

    print(f"drimblesig-mail benchmarks ({facts['machine']}): "
          f"Maildir of {facts['maildir_mails']} mails, {int(facts['maildir_bytes']) >> 20} MiB, "
          f"{facts['maildir_blocks']} with a block; mbox of {facts['mbox_mails']} mails, "
          f"{int(facts['mbox_bytes']) >> 20} MiB, and one of "
          f"{int(facts['quarter_bytes']) >> 20} MiB")
    for key in sorted(k for k in facts if k.endswith("_output")):
        print(f"  decoded bytes {key[:-7]}: {facts[key]}")
    print(f"  floor program: {facts['floor_maildir'].replace('_', ' ')}")
    print(f"  real mail: a pool of {facts['real_pool']} mails; mbox of "
          f"{facts['real_mbox_mails']} mails, {int(facts['real_mbox_bytes']) >> 20} MiB; "
          f"Maildir of {facts['maildir_mails']} mails, "
          f"{int(facts['real_maildir_bytes']) >> 20} MiB; gzipped, "
          f"{int(facts['gz_bytes']) >> 20} MiB (generated) and "
          f"{int(facts['real_gz_bytes']) >> 20} MiB (real), inflated by {facts['inflater']}")
    if "busy_load" in facts:
        print(f"  busy: a CPU hog on every core, load {facts['busy_load']} when it began")
    widths = [max(len(r[i]) for r in rows) for i in range(4)]
    for r in rows:
        print("  " + "  ".join(r[i].ljust(widths[i]) for i in range(4)) + "  " + r[4])


if __name__ == "__main__":
    main()
