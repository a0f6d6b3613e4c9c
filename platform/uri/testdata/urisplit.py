"""Splits URIs with Python's urllib.parse, a second reader to check ours against.

Reads one hex-encoded URI per line on standard input and writes one line per
URI: "error" when urllib refuses it (the port included), otherwise
"ok" followed by scheme, hostname, port, path, query and fragment, each as "x"
and its hex-encoded bytes ("-" for an absent hostname or port).
"""
import sys
from urllib.parse import urlsplit


def field(text):
    return "x" + text.encode("latin-1").hex()


for line in sys.stdin:
    text = bytes.fromhex(line.strip()).decode("latin-1")
    try:
        parts = urlsplit(text)
        port = parts.port
    except ValueError:
        print("error")
        continue
    host = "-" if parts.hostname is None else field(parts.hostname)
    print("ok", field(parts.scheme), host, "-" if port is None else port,
          field(parts.path), field(parts.query), field(parts.fragment))
