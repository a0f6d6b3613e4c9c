"""Splits URIs with Python's urllib.parse, a second reader to check ours against.

Reads one hex-encoded URI per line on standard input and writes one line per
URI: "error" when urllib refuses it (a port not made of digits included), otherwise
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
    except ValueError:
        print("error")
        continue
    # urllib refuses ports beyond 65535; a port is any run of digits to us.
    port_text = parts.netloc.rpartition("@")[2].rpartition("]")[2].partition(":")[2]
    if port_text and all(c in "0123456789" for c in port_text):
        port = int(port_text)
    else:
        try:
            port = parts.port
        except ValueError:
            print("error")
            continue
    host = "-" if parts.hostname is None else field(parts.hostname)
    print("ok", field(parts.scheme), host, "-" if port is None else port,
          field(parts.path), field(parts.query), field(parts.fragment))
