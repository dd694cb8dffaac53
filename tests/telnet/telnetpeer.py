#!/usr/bin/python3
"""Scripted Telnet server peer for the Telnet tests, on 127.0.0.1 only.

  telnetpeer.py script PORT RECORD STEPS_JSON
      Serves connections one after another. For each it runs STEPS_JSON, a list of steps:
        ["send", HEX]     send these bytes (one write)
        ["repeat", HEX, N] send these bytes N times over (large output without a large argument)
        ["pause", MS]     sleep, so the next send arrives in a read of its own
        ["expect", HEX]   wait (10 s at most) until these bytes have arrived since the last expect
        ["close"]         close the connection
        ["hold"]          keep the connection until the client closes it
      Every byte received is appended to RECORD as hex, one line per recv, flushed at once.
      "expect-timeout" is written to RECORD when an expected sequence does not arrive.
  telnetpeer.py blackhole PORT
      Listens with a full accept queue, so a connect to PORT is never answered.

Prints "ready" once it listens.
"""

import binascii
import json
import socket
import sys
import time


def listen(port, backlog):
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(backlog)
    return srv


def record(path, line):
    with open(path, "a") as f:
        f.write(line + "\n")


def serve_one(conn, record_path, steps):
    received = b""
    conn.settimeout(10)
    try:
        for step in steps:
            kind = step[0]
            if kind == "send":
                conn.sendall(binascii.unhexlify(step[1].replace(" ", "")))
            elif kind == "repeat":
                chunk = binascii.unhexlify(step[1].replace(" ", ""))
                for _ in range(step[2]):
                    conn.sendall(chunk)
            elif kind == "pause":
                time.sleep(step[1] / 1000.0)
            elif kind == "expect":
                want = binascii.unhexlify(step[1].replace(" ", ""))
                deadline = time.time() + 10
                while want not in received:
                    if time.time() > deadline:
                        record(record_path, "expect-timeout")
                        return
                    data = conn.recv(4096)
                    if not data:
                        return
                    record(record_path, data.hex())
                    received += data
                received = received[received.index(want) + len(want):]
            elif kind == "close":
                return
            elif kind == "hold":
                conn.settimeout(None)
                while True:
                    data = conn.recv(4096)
                    if not data:
                        return
                    record(record_path, data.hex())
    except OSError:
        pass
    finally:
        conn.close()


def main():
    mode = sys.argv[1]
    port = int(sys.argv[2])
    if mode == "blackhole":
        srv = listen(port, 0)
        fillers = []
        for _ in range(3):
            c = socket.socket()
            c.setblocking(False)
            try:
                c.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            fillers.append(c)
        print("ready", flush=True)
        while True:
            time.sleep(60)
    record_path = sys.argv[3]
    steps = json.loads(sys.argv[4])
    srv = listen(port, 5)
    print("ready", flush=True)
    while True:
        conn, _ = srv.accept()
        serve_one(conn, record_path, steps)


if __name__ == "__main__":
    main()
