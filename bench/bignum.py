#!/usr/bin/env python3
"""The reference command for long blocks: Python's own integers build a block's
number by divide and conquer, in one process.

    bignum.py decode BLOCK COMMENT-LENGTH   the number of the block's digits, as bytes
    bignum.py encode MESSAGE DIGITS         the message's base-94 digits, as text

Decoding takes every character after the first line's comment as a digit
"!".."~" (the blocks here hold no others) and writes the number's bytes,
least significant first; encoding writes DIGITS digits, most significant
first, without line breaks. Both split the work in halves and join them with
one multiplication by (or division by) a power of 94, so that Python's
Karatsuba multiplication does the work.
"""

import sys

SMALL = 64


def powers(count):
    """94 to the power of every half size the split meets, by size."""
    table = {}

    def need(n):
        if n <= SMALL or n in table:
            return
        high = n // 2
        need(high)
        need(n - high)
        table[n - high] = 94 ** (n - high) if (n - high) not in table else table[n - high]

    need(count)
    return table


def from_digits(values, table):
    if len(values) <= SMALL:
        number = 0
        for v in values:
            number = number * 94 + v
        return number
    high = len(values) // 2
    low = len(values) - high
    return from_digits(values[:high], table) * table[low] + from_digits(values[high:], table)


def to_digits(number, count, table, out):
    if count <= SMALL:
        digits = []
        for _ in range(count):
            number, r = divmod(number, 94)
            digits.append(r)
        out.extend(reversed(digits))
        return
    high = count // 2
    low = count - high
    top, bottom = divmod(number, table[low])
    to_digits(top, high, table, out)
    to_digits(bottom, low, table, out)


def decode(path, comment_length):
    with open(path, "rb") as src:
        lines = src.read().split(b"\n")
    text = lines[0][comment_length:] + b"".join(lines[1:])
    values = [c - 33 for c in text]
    number = from_digits(values, powers(len(values)))
    size = max(1, (number.bit_length() + 7) // 8)
    sys.stdout.buffer.write(number.to_bytes(size, "little"))


def encode(path, count):
    with open(path, "rb") as src:
        number = int.from_bytes(src.read(), "little")
    out = []
    to_digits(number, count, powers(count), out)
    sys.stdout.buffer.write(bytes(33 + d for d in out))


def main():
    mode, path, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    sys.setrecursionlimit(10000)
    if mode == "decode":
        decode(path, size)
    else:
        encode(path, size)


if __name__ == "__main__":
    main()
