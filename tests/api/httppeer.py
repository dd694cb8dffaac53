#!/usr/bin/python3
"""HTTP peer for the API tester tests: records every raw request and answers per path.

Usage: httppeer.py PORT RECORD_FILE [CERT KEY]

Each request is appended to RECORD_FILE as one JSON line with the request line, the header lines
exactly as received (in order) and the body in base64. With CERT and KEY it speaks HTTPS.
Listens on 127.0.0.1 only.

Paths:
  /echo...            200 application/json describing method, path, headers and body
  /status/N           status N with a short text body (204 and 304 without a body)
  /png                a real PNG image
  /image-text         plain text bytes labelled image/png
  /nul/N              text/plain, 3000 bytes with a single zero byte at offset N
  /badjson            invalid JSON labelled application/json
  /jsontext           a JSON object labelled text/plain, with blanks before it
  /exact              application/json keeping a big integer, key order and a duplicate key
  /redirect           302 to /echo/redirected
  /slow               answers after 60 s (for the timeout)
  /big/N              N MB of compact JSON (built once, then served from memory)
  /long/N             text/plain, one line of N "x" bytes without a line feed
  /loop               302 to itself, for ever
  /goto?URL           302 to URL (percent-decoded)
  /short              Content-Length 1000, then 10 bytes and the connection closed
"""

import base64
import json
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, HTTPServer

RECORD_LOCK = threading.Lock()
BIG_CACHE = {}


def png_bytes():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + b"\xff\x00\x00" * 4 for _ in range(4))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def big_json(mb):
    if mb not in BIG_CACHE:
        parts = []
        size = 0
        i = 0
        while size < mb * 1024 * 1024:
            item = ('{"id":%d,"name":"item %d","price":%d.%02d,"tags":["a","b"],'
                    '"nested":{"x":%d,"ok":true,"note":null}}') % (i, i, i % 997, i % 100, i * 3)
            parts.append(item)
            size += len(item) + 1
            i += 1
        BIG_CACHE[mb] = ('{"items":[' + ",".join(parts) + "]}").encode()
    return BIG_CACHE[mb]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("peer: " + (fmt % args) + "\n")

    def record(self, body):
        entry = {
            "requestLine": self.requestline,
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": base64.b64encode(body).decode(),
        }
        with RECORD_LOCK, open(self.server.record_file, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def answer(self, status, body=b"", ctype="text/plain; charset=utf-8", extra=()):
        self.send_response(status)
        for k, v in extra:
            self.send_header(k, v)
        if status in (204, 304):
            self.end_headers()
            return
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        self.record(body)
        path = self.path.split("?", 1)[0]
        if path.startswith("/echo"):
            described = {
                "method": self.command,
                "path": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
            }
            self.answer(200, json.dumps(described, separators=(",", ":")).encode(), "application/json",
                        [("X-Peer", "corvale-test")])
        elif path.startswith("/status/"):
            code = int(path.rsplit("/", 1)[1])
            self.answer(code, ("status %d" % code).encode())
        elif path == "/png":
            self.answer(200, png_bytes(), "image/png")
        elif path == "/image-text":
            self.answer(200, b"just text, but labelled as an image", "image/png")
        elif path.startswith("/nul/"):
            at = int(path.rsplit("/", 1)[1])
            data = bytearray(b"a" * 3000)
            data[at] = 0
            self.answer(200, bytes(data))
        elif path == "/badjson":
            self.answer(200, b'{"unterminated": [1, 2', "application/json")
        elif path == "/jsontext":
            self.answer(200, b'  \n{"kind":"text/plain","list":[1,2]}', "text/plain")
        elif path == "/exact":
            self.answer(200, b'{"z":12345678901234567890,"a":1.10,"z":"dup"}', "application/json; charset=utf-8")
        elif path == "/redirect":
            self.answer(302, b"moved", extra=[("Location", "/echo/redirected")])
        elif path == "/slow":
            time.sleep(60)
            self.answer(200, b"late")
        elif path.startswith("/long/"):
            self.answer(200, b"x" * int(path.rsplit("/", 1)[1]))
        elif path == "/loop":
            self.answer(302, b"again", extra=[("Location", "/loop")])
        elif path == "/goto":
            target = urllib.parse.unquote(self.path.split("?", 1)[1])
            self.answer(302, b"over there", extra=[("Location", target)])
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
        elif path.startswith("/big/"):
            self.answer(200, big_json(int(path.rsplit("/", 1)[1])), "application/json")
        else:
            self.answer(404, b"no such path")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = handle_any


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    port = int(sys.argv[1])
    server = Server(("127.0.0.1", port), Handler)
    server.record_file = sys.argv[2]
    if len(sys.argv) >= 5:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[3], sys.argv[4])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    sys.stderr.write("peer: listening on %d\n" % port)
    sys.stderr.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
