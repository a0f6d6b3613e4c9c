"""Splits form texts with Python's urllib.parse.parse_qsl, a second reader to
check ours against.

Reads one hex-encoded text per line on standard input and writes one line per
text: its (name, value) pairs, each name and value as "x" and its hex-encoded
bytes, separated by blanks.
"""
import sys
from urllib.parse import parse_qsl


def field(text):
    return "x" + text.encode("latin-1").hex()


for line in sys.stdin:
    text = bytes.fromhex(line.strip()).decode("latin-1")
    pairs = parse_qsl(text, keep_blank_values=True, encoding="latin-1")
    print(" ".join(field(name) + " " + field(value) for name, value in pairs))
