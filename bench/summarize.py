#!/usr/bin/env python3
"""Prints the figures that bench/run collected in its work directory as a table."""

import glob
import json
import os
import statistics
import sys

SCAN_RATIO_TARGET = 2.0
DENSE_RATIO_TARGET = 5.0
ENCODE_NULL_RATIO_TARGET = 0.9
ENCODE_RATIO_TARGET = 1.2
WRITES_TARGET = 5
RSS_SPREAD_TARGET = 0.10
RSS_LIMIT_KIB = 5 * 1024  # "a few MB"


def read_facts(work):
    facts = {}
    with open(os.path.join(work, "facts")) as src:
        for line in src:
            key, _, value = line.rstrip("\n").partition(" ")
            facts[key] = value
    return facts


def read_times(work, name):
    """Run times in seconds of each command of a set, over all its rounds, in command order."""
    times = []
    for path in sorted(glob.glob(os.path.join(work, f"time-{name}-*.json"))):
        with open(path) as src:
            results = json.load(src)["results"]
        if not times:
            times = [[] for _ in results]
        for index, result in enumerate(results):
            times[index] += result["times"]
    return times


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


def arith_rows(table, work):
    with open(os.path.join(work, "arith.json")) as src:
        benchmarks = json.load(src)["benchmarks"]
    table.section("5. arithmetic alone (Google Benchmark)")
    for entry in benchmarks:
        name, _, scale = entry["name"].partition("/")
        label = {"toDigitsBench": "toDigits", "feedBlockBench": "feed a block"}.get(name, name)
        size = f"{int(entry['digits'])} digits"
        per_op = entry["per_byte_op"] * 1e9
        table.row(f"{label}, {scale}x ({size})", f"{per_op:.3f} ns/byte op",
                  f"{entry['real_time']:.1f} {entry['time_unit']} per call")


def main():
    work = sys.argv[1]
    facts = read_facts(work)
    table = Table()
    scan_rows(table, facts, work)
    single_rows(table, facts, work)
    callgrind_rows(table, facts)
    rss_rows(table, facts)
    arith_rows(table, work)
    print(f"drimblesig benchmarks ({facts['machine']}); times are medians of all runs,")
    print("ratios those of the medians and, in brackets, of the lower deciles")
    table.print()


if __name__ == "__main__":
    main()
