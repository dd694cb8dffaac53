#!/usr/bin/python3
"""Scripted TCP peer for the socket page tests, where exact chunking matters.

Steps run in order:
  --connect PORT      connect to 127.0.0.1:PORT
  --send HEX          send these bytes in one write (one segment on loopback)
  --expect HEX        read until exactly these bytes arrived; anything else fails
  --silence MS        nothing may arrive within MS milliseconds
  --wait-file PATH    wait (up to 60 s) until PATH exists: the test's go-ahead
  --touch PATH        create PATH: tells the test every step so far held
  --park PORT N       listen on 127.0.0.1:PORT with backlog 0, fill the queue with N
                      connections that are never accepted, print "ready", then sleep
Exit code 0 when every step held; a message on stderr otherwise.
"""
import os
import socket
import sys
import time


def fail(msg):
    sys.stderr.write(msg + "\n")
    sys.exit(1)


def read_exact(sock, n, timeout=10.0):
    sock.settimeout(timeout)
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def main(argv):
    sock = None
    i = 0
    while i < len(argv):
        op = argv[i]
        if op == "--connect":
            sock = socket.create_connection(("127.0.0.1", int(argv[i + 1])), timeout=10)
            i += 2
        elif op == "--send":
            sock.sendall(bytes.fromhex(argv[i + 1]))
            i += 2
        elif op == "--expect":
            want = bytes.fromhex(argv[i + 1])
            got = read_exact(sock, len(want))
            if got != want:
                fail("expected %s, got %s" % (want.hex(), got.hex()))
            i += 2
        elif op == "--silence":
            sock.settimeout(int(argv[i + 1]) / 1000.0)
            try:
                got = sock.recv(4096)
                fail("expected nothing, got %s" % got.hex())
            except socket.timeout:
                pass
            i += 2
        elif op == "--wait-file":
            deadline = time.time() + 60
            while not os.path.exists(argv[i + 1]):
                if time.time() > deadline:
                    fail("no go-ahead " + argv[i + 1])
                time.sleep(0.02)
            i += 2
        elif op == "--touch":
            open(argv[i + 1], "w").close()
            i += 2
        elif op == "--park":
            port, n = int(argv[i + 1]), int(argv[i + 2])
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind(("127.0.0.1", port))
            listener.listen(0)
            parked = []
            for _ in range(n):
                c = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                c.setblocking(False)
                c.connect_ex(("127.0.0.1", port))
                parked.append(c)
            time.sleep(0.2)
            print("ready", flush=True)
            time.sleep(3600)
            i += 3
        else:
            fail("unknown step " + op)
    if sock:
        sock.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
