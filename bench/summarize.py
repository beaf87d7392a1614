#!/usr/bin/env python3
"""Prints the figures that bench/run collected in its work directory as a table."""

import glob
import json
import os
import re
import statistics
import sys

SCAN_RATIO_TARGET = 2.0
DENSE_RATIO_TARGET = 5.0
ENCODE_NULL_RATIO_TARGET = 0.9
ENCODE_RATIO_TARGET = 1.2
WRITES_TARGET = 5
RSS_SPREAD_TARGET = 0.10
RSS_LIMIT_KIB = 5 * 1024  # "a few MB"
GROWTH_TARGET = 20.0  # 1024 to 8192 lines; quadratic is 64
PYTHON_RATIO_TARGET = 0.25
SIXTEEN_MIB_TARGET_S = 10.0  # "seconds, not hours"
DEFAULT_ARITH_TARGET_US = 5.0  # "a few microseconds, not tens"
PREVIOUS_RATIO_TARGET = 1.05  # no slower than before the codec core, within 5 %


def read_facts(work):
    facts = {}
    with open(os.path.join(work, "facts")) as src:
        for line in src:
            key, _, value = line.rstrip("\n").partition(" ")
            facts[key] = value
    return facts


def per_command(work, name, field):
    """A field of the hyperfine results of each command of a set, over all its rounds, in
    command order: the run times ("times") or the mean per round ("user", "system")."""
    values = []
    # time-NAME-ROUND.json: the set's own rounds, not those of a set whose
    # name begins with NAME.
    paths = glob.glob(os.path.join(work, f"time-{name}-*.json"))
    own = re.compile(re.escape(f"time-{name}-") + r"[0-9]+\.json$")
    for path in sorted(p for p in paths if own.search(p)):
        with open(path) as src:
            results = json.load(src)["results"]
        values = values or [[] for _ in results]
        for index, result in enumerate(results):
            value = result[field]
            values[index] += value if isinstance(value, list) else [value]
    return values


def read_times(work, name):
    """Run times in seconds of each command of a set, over all its rounds, in command order."""
    return per_command(work, name, "times")


def read_cpu(work, name):
    """Mean user and system time in seconds of each command of a set, over its rounds."""
    return [(statistics.mean(user), statistics.mean(system))
            for user, system in zip(per_command(work, name, "user"),
                                    per_command(work, name, "system"))]


def median(values):
    return statistics.median(values)


def low_decile(values):
    """The time that a tenth of the runs beat: load on a shared machine only adds time."""
    return sorted(values)[len(values) // 10]


def ratio_text(numerator, denominator):
    """The ratio of the medians, and of the lower deciles in brackets."""
    return (f"{median(numerator) / median(denominator):.2f}x "
            f"({low_decile(numerator) / low_decile(denominator):.2f}x)")


def ratio_ok(numerator, denominator, target):
    return median(numerator) / median(denominator) <= target


def verdict(ok):
    return "met" if ok else "MISSED"


class Table:
    def __init__(self):
        self.rows = []

    def section(self, title):
        self.rows.append((title, "", ""))

    def row(self, label, value, target=""):
        self.rows.append(("  " + label, value, target))

    def print(self):
        width = max(len(r[0]) for r in self.rows if r[1])
        vwidth = max(len(r[1]) for r in self.rows)
        for label, value, target in self.rows:
            print(f"{label:<{width}}  {value:>{vwidth}}  {target}".rstrip())


def ms(seconds):
    return f"{seconds * 1e3:.2f} ms"


def us(seconds):
    return f"{seconds * 1e6:.1f} us"


def scan_rows(table, facts, work):
    times = read_times(work, "scan")
    decoder, wc, grep = (median(t) for t in times[:3])
    mib = int(facts["sparse_bytes"]) / (1 << 20)
    table.section(f"1. decoder scan, sparse text of {mib:.0f} MiB with "
                  f"{facts['sparse_blocks']} blocks")
    table.row("drimblesig -d", ms(decoder))
    table.row("wc -l", ms(wc))
    table.row("grep -c tulk", ms(grep))
    met = ratio_ok(times[0], times[1], SCAN_RATIO_TARGET)
    table.row("decoder / wc -l", ratio_text(times[0], times[1]),
              f"target <= {SCAN_RATIO_TARGET}x: {verdict(met)}")
    table.row("grep -c tulk / wc -l", ratio_text(times[2], times[1]))
    table.row("decoder throughput", f"{mib / decoder:.0f} MiB/s")
    table.row("CR LF text: decoder / wc -l", ratio_text(times[3], times[4]),
              f"output {facts['crlf_output']}")
    table.row("decoded output", facts["sparse_output"])

    dense_times = read_times(work, "dense")
    dense, stripped, wc_dense = [median(t) for t in dense_times]
    blocks = int(facts["dense_blocks"])
    dmib = int(facts["dense_bytes"]) / (1 << 20)
    table.section(f"   dense text of {dmib:.0f} MiB with {blocks} blocks")
    table.row("drimblesig -d, whole text", ms(dense))
    table.row("same text without the blocks", ms(stripped))
    table.row("wc -l", ms(wc_dense))
    met = ratio_ok(dense_times[0], dense_times[2], DENSE_RATIO_TARGET)
    table.row("decoder / wc -l", ratio_text(dense_times[0], dense_times[2]),
              f"target <= {DENSE_RATIO_TARGET}x: {verdict(met)}")
    table.row("time per block", us(dense / blocks))
    net = (dense - stripped) / blocks
    table.row("time per block less the scan", us(net))
    table.row("of that per decoded byte",
              us(net / (int(facts["dense_decoded_bytes"]) / blocks)))
    table.row("write calls (strace)", facts["writes_dense"], "one per block")
    table.row("decoded output", facts["dense_output"])

    alone, wc_alone = read_times(work, "blocks")
    bmib = int(facts["blocks_bytes"]) / (1 << 20)
    table.section(f"   {bmib:.0f} MiB of {facts['blocks_blocks']} blocks alone")
    table.row("drimblesig -d", ms(median(alone)))
    table.row("wc -l", ms(median(wc_alone)))
    table.row("decoder / wc -l", ratio_text(alone, wc_alone))
    table.row("time per block", us(median(alone) / int(facts["blocks_blocks"])))
    table.row("decoded output", facts["blocks_output"])


def single_rows(table, facts, work):
    table.section(f"2. single runs on {facts['message_bytes']} bytes "
                  f"(libstdc++ linked {facts['libstdcxx']})")
    for name, locale, output, target in (
            ("single-null", "C", "/dev/null", ENCODE_NULL_RATIO_TARGET),
            ("single", "C", "a pipe", ENCODE_RATIO_TARGET),
            ("single-utf8-null", "C.UTF-8", "/dev/null", ENCODE_NULL_RATIO_TARGET),
            ("single-utf8", "C.UTF-8", "a pipe", ENCODE_RATIO_TARGET)):
        times = read_times(work, name)
        if times:
            single_set_rows(table, times, f"LC_ALL={locale}, output to {output}", target)
    for key, label in (("encode", "encode"), ("decode", "decode of one block")):
        writes = int(facts[f"writes_{key}"])
        table.row(f"write calls of the {label} (strace)", str(writes),
                  f"target <= {WRITES_TARGET}: {verdict(writes <= WRITES_TARGET)}")
    table.row("decoded block", facts["block_output"])


def single_set_rows(table, times, title, target):
    encode, decode, base64 = times
    table.section(f"   with {title}")
    table.row("drimblesig (encode)", ms(median(encode)))
    table.row("drimblesig -d (one block)", ms(median(decode)))
    table.row("base64", ms(median(base64)))
    met = ratio_ok(encode, base64, target)
    table.row("encode / base64", ratio_text(encode, base64), f"target <= {target}x: {verdict(met)}")
    table.row("decode / base64", ratio_text(decode, base64))


def callgrind_rows(table, facts):
    table.section("3. instructions (callgrind)")
    message = int(facts["message_bytes"])
    for key, label in (("encode", "encode"), ("decode", "decode of one block"),
                       ("base64", "base64")):
        count = int(facts[f"ir_{key}"])
        table.row(label, f"{count:,}", f"{count / message:,.0f} per message byte")
    scan = int(facts["ir_scan"])
    per_byte = scan / int(facts["scan_bytes"])
    table.row("decoder scan of the first 10 MiB", f"{scan:,}", f"{per_byte:.2f} per input byte")
    table.row("encode / base64", f"{int(facts['ir_encode']) / int(facts['ir_base64']):.2f}x")


def rss_rows(table, facts):
    small, large, wc = (int(facts[k]) for k in ("rss_200mib", "rss_2gib", "rss_wc"))
    spread = abs(large - small) / small
    table.section("4. peak resident memory of the decoder")
    table.row("200 MiB text", f"{small} KiB")
    table.row("2 GiB stream made on the fly", f"{large} KiB",
              f"{int(facts['stream_bytes_decoded'])} bytes decoded")
    table.row("difference", f"{spread * 100:.1f} %",
              f"target <= {RSS_SPREAD_TARGET * 100:.0f} %: {verdict(spread <= RSS_SPREAD_TARGET)}")
    table.row("largest", f"{max(small, large)} KiB",
              f"target <= {RSS_LIMIT_KIB} KiB: {verdict(max(small, large) <= RSS_LIMIT_KIB)}")
    table.row("wc -l for comparison", f"{wc} KiB")


ARITHMETIC = {"0": "byte-wise", "1": "GMP"}


def arith_rows(table, work):
    """Per block size: the time of each arithmetic, and how many times faster GMP is."""
    with open(os.path.join(work, "arith.json")) as src:
        benchmarks = json.load(src)["benchmarks"]
    table.section("5. arithmetic alone (Google Benchmark): byte-wise as before, and on GMP")
    by_case = {}
    for entry in benchmarks:
        name, scale, arithmetic = entry["name"].split("/")
        by_case.setdefault((name, scale), {})[ARITHMETIC[arithmetic]] = entry
    for (name, scale), entries in by_case.items():
        label = {"toDigitsBench": "toDigits", "feedBlockBench": "feed a block"}[name]
        size = f"{int(entries['GMP']['digits'])} digits"
        for arithmetic in ("byte-wise", "GMP"):
            entry = entries[arithmetic]
            target = ""
            if scale == "1" and arithmetic == "GMP":
                micros = entry["real_time"] * {"us": 1, "ns": 1e-3, "ms": 1e3}[entry["time_unit"]]
                target = (f"target <= {DEFAULT_ARITH_TARGET_US:.0f} us: "
                          f"{verdict(micros <= DEFAULT_ARITH_TARGET_US)}")
            table.row(f"{label}, {scale}x ({size}), {arithmetic}",
                      f"{entry['real_time']:.2f} {entry['time_unit']}", target)
        speedup = entries["byte-wise"]["real_time"] / entries["GMP"]["real_time"]
        table.row(f"{label}, {scale}x, GMP faster by", f"{speedup:.0f}x")


def default_rows(table, work):
    (before_encode, after_encode, before_decode, after_decode, shared_encode,
     shared_decode) = read_times(work, "default")
    table.section("6. the default block, whole runs before GMP and after")
    table.row("encode of 222 bytes, before", ms(median(before_encode)))
    table.row("encode of 222 bytes, after", ms(median(after_encode)))
    table.row("after / before", ratio_text(after_encode, before_encode))
    table.row("decode of one block, before", ms(median(before_decode)))
    table.row("decode of one block, after", ms(median(after_decode)))
    table.row("after / before", ratio_text(after_decode, before_decode))
    table.row("encode, GMP linked as a shared library", ms(median(shared_encode)))
    table.row("decode, GMP linked as a shared library", ms(median(shared_decode)))
    table.row("static / shared GMP, encode and decode",
              f"{ratio_text(after_encode, shared_encode)}, {ratio_text(after_decode, shared_decode)}")


def long_rows(table, facts, work):
    times = [median(t) for t in read_times(work, "long")]
    (dec64, dec1k, dec8k, enc64, enc1k, enc8k, wdec64, wdec1k, wenc64, wenc1k,
     py1k, py8k, b64, b64d, bdec64, bdec1k, benc64) = times
    table.section("7. long blocks: time of a whole run against the number of lines")
    for cols, rows in ((72, ((64, dec64, enc64), (1024, dec1k, enc1k), (8192, dec8k, enc8k))),
                       (2048, ((64, wdec64, wenc64), (1024, wdec1k, wenc1k)))):
        for lines, decode, encode in rows:
            digits = int(facts[f"long_digits_{cols}x{lines}"])
            table.row(f"{lines} lines of {cols} ({digits} digits): decode, encode",
                      f"{ms(decode)}, {ms(encode)}")
    for name, grown in (("decode", dec8k / dec1k), ("encode", enc8k / enc1k)):
        table.row(f"{name} growth 1024 -> 8192 lines", f"{grown:.1f}x",
                  f"target <= {GROWTH_TARGET:.0f}x (quadratic 64x): "
                  f"{verdict(grown <= GROWTH_TARGET)}")
    table.row("before, 64 and 1024 lines: decode", f"{ms(bdec64)}, {ms(bdec1k)}",
              f"now {bdec1k / dec1k:.0f}x faster at 1024")
    table.row("before, 64 lines: encode", ms(benc64), f"now {benc64 / enc64:.1f}x faster")
    table.row("decoded output, 8192 x 72 and 1024 x 2048",
              f"{facts['long_72x8192_output']}, {facts['long_2048x1024_output']}")

    cpu = read_cpu(work, "long")
    for name, index in (("decode", 2), ("encode", 5)):
        user, system = cpu[index]
        table.row(f"8192 lines, {name}: user, system", f"{ms(user)}, {ms(system)}",
                  "system: the writes of the output")

    table.section("   against Python's integers built by divide and conquer, one process")
    table.row("python3, 1024 and 8192 lines", f"{ms(py1k)}, {ms(py8k)}")
    for name, run in (("decode", dec8k), ("encode", enc8k)):
        ratio = run / py8k
        table.row(f"{name} / python3 at 8192 lines", f"{ratio:.2f}x",
                  f"target < {PYTHON_RATIO_TARGET}x: {verdict(ratio < PYTHON_RATIO_TARGET)}")

    payload = int(facts["long_bytes_72x8192"])
    table.section(f"   per payload byte, 8192 lines of 72 ({payload} bytes)")
    for name, run, reference, label in (("encode", enc8k, b64, "base64"),
                                         ("decode", dec8k, b64d, "base64 -d")):
        table.row(f"{name}, {label}", f"{run / payload * 1e9:.0f} ns, "
                  f"{reference / payload * 1e9:.1f} ns", f"{run / reference:.0f}x {label}")

    mib = int(facts["bytes_16mib"]) / (1 << 20)
    table.section(f"   one block of 8192 lines of 2048 ({mib:.1f} MiB), once each way")
    for name in ("encode", "decode"):
        wall, user, system = (float(v) for v in facts[f"once_{name}_16mib"].split(","))
        table.row(f"{name}: wall (user, system)", f"{wall:.2f} s ({user:.2f}, {system:.2f})",
                  f"target < {SIXTEEN_MIB_TARGET_S:.0f} s: {verdict(wall < SIXTEEN_MIB_TARGET_S)}")
    table.row("decoded output", facts["long_16mib_output"])


def previous_rows(table, work):
    """Each of the same runs against the program before the codec core."""
    table.section("8. against the program before the codec core (now / before)")
    pairs = read_times(work, "previous") + read_times(work, "previous-single")
    labels = ("scan of the sparse 200 MiB", "dense mailbox of 20 MiB",
              "decode of 8192 lines of 72", "encode of 8192 lines of 72",
              "default encode", "default decode")
    for label, now, before in zip(labels, pairs[0::2], pairs[1::2]):
        met = ratio_ok(now, before, PREVIOUS_RATIO_TARGET)
        table.row(f"{label}: {ms(median(now))} against {ms(median(before))}",
                  ratio_text(now, before),
                  f"target <= {PREVIOUS_RATIO_TARGET}x: {verdict(met)}")


def previous_instruction_rows(table, facts):
    """Instructions, which the load on the machine does not change."""
    table.section("   instructions (callgrind), now / before")
    for key, label in (("scan", "scan of the first 10 MiB"), ("dense", "dense mailbox"),
                       ("encode", "default encode"), ("decode", "default decode")):
        now, before = int(facts[f"ir_{key}"]), int(facts[f"ir_previous_{key}"])
        table.row(f"{label}: {now:,} against {before:,}", f"{now / before:.3f}x",
                  f"target <= {PREVIOUS_RATIO_TARGET}x: {verdict(now / before <= PREVIOUS_RATIO_TARGET)}")


def main():
    work = sys.argv[1]
    facts = read_facts(work)
    table = Table()
    scan_rows(table, facts, work)
    single_rows(table, facts, work)
    callgrind_rows(table, facts)
    rss_rows(table, facts)
    arith_rows(table, work)
    default_rows(table, work)
    long_rows(table, facts, work)
    previous_rows(table, work)
    previous_instruction_rows(table, facts)
    print(f"drimblesig benchmarks ({facts['machine']}); times are medians of all runs,")
    print("ratios those of the medians and, in brackets, of the lower deciles")
    table.print()


if __name__ == "__main__":
    main()
