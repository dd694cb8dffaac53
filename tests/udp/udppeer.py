#!/usr/bin/python3
"""UDP peer for the UDP page tests, on loopback only.

  udppeer.py record ADDR PORT OUT     bind ADDR:PORT, append "<sender port> <hex>" per datagram to
                                      OUT (flushed at once); OUT.ready appears once bound
  udppeer.py send ADDR PORT HEX COUNT [REPLIES OUT]
                                      send the bytes HEX (may be empty) COUNT times from one socket,
                                      a short pause every 20 datagrams so loopback buffers keep up;
                                      then wait up to 10 s for REPLIES datagrams and write them to
                                      OUT as hex lines; prints "port <local port>" first
  udppeer.py big ADDR PORT SIZE       send one datagram of SIZE bytes (0..255 repeating)
"""
import socket
import sys
import time


def record(addr, port, out):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    s.bind((addr, int(port)))
    open(out + ".ready", "w").close()
    with open(out, "a") as f:
        while True:
            data, sender = s.recvfrom(70000)
            f.write("%d %s\n" % (sender[1], data.hex()))
            f.flush()


def send(addr, port, hexdata, count, replies=0, out=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    s.bind(("127.0.0.1", 0))
    print("port %d" % s.getsockname()[1], flush=True)
    data = bytes.fromhex(hexdata)
    for i in range(int(count)):
        s.sendto(data, (addr, int(port)))
        if i % 20 == 19:
            time.sleep(0.01)
    got = []
    s.settimeout(10)
    try:
        while len(got) < int(replies):
            got.append(s.recv(70000))
    except socket.timeout:
        pass
    if out:
        with open(out, "w") as f:
            for d in got:
                f.write(d.hex() + "\n")
            f.write("done\n")


def big(addr, port, size):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.sendto(bytes(i % 256 for i in range(int(size))), (addr, int(port)))


if __name__ == "__main__":
    {"record": record, "send": send, "big": big}[sys.argv[1]](*sys.argv[2:])
