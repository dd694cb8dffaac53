#!/usr/bin/python3
"""A scripted Modbus TCP slave on 127.0.0.1 that does what a good slave never does.

The start address of each request (bytes 1-2 of its PDU, present in all eight functions) picks
how the server answers it, so one connection can walk through every case:

    < 100       a correct reply (registers hold start+i, bits alternate 1,0,1,0 ...)
    100         the reply split: 3 bytes, a pause, the rest
    101         the reply one byte at a time
    102         a frame with a stale transaction id, then the reply, in one send
    103         the stale frame, a pause, then the reply
    104         the reply with protocol id 1, then the real reply, in one send
    105/106/107 a header with MBAP length 0 / 1 / 261, then a valid reply behind it
    110..125    an exception reply with code (address - 110)
    109         an exception reply that is only the function byte
    130         a reply with another function code
    131         a read reply that announces more data than it carries
    132         the reply from another unit id
    133         a bit read answered with a byte count of 1 (at most 8 bits)
    134         a bit read that announces 2 bytes but carries only 1
    135         a reply that is only the function byte
    136         a write echo whose value is 0x1234
    140         silence
    141         the connection is closed
    142         the reply 3.5 s late
    150         10,000 frames with a stale transaction id, then the reply, in one send
    151         stale frames for 2.5 s, then the reply
    152         1 MiB of minimal frames (function byte only) with a stale id, then the reply
    153         the same with 4 MiB
    160         a bit read answered with one byte more than the count needs
    161         a register read answered with one register fewer than asked
    162         a register read answered with two registers more than asked
    163         a register read answered with byte count 0xFF and 255 data bytes
    164         a write echo whose address is one higher
    165         a write echo whose value (or quantity) is one higher
    166         a header with MBAP length 255, then a valid reply behind it

Every request is printed as "REQ <hex>" (unless --quiet), so tests see the bytes on the wire.

    modbus_rogue.py PORT [--quiet]
    modbus_rogue.py PORT --stuck   listens with a full backlog and never accepts, so a connect hangs
"""
import socket
import socketserver
import struct
import sys
import time

QUIET = "--quiet" in sys.argv


def mbap(tid, unit, pdu, proto=0, length=None):
    if length is None:
        length = len(pdu) + 1
    return struct.pack(">HHHB", tid, proto, length, unit) + pdu


def correct_pdu(fc, body):
    addr, value = struct.unpack(">HH", body[:4])
    if fc in (1, 2):
        count = value
        nbytes = (count + 7) // 8
        bits = bytearray(nbytes)
        for i in range(count):
            if i % 2 == 0:
                bits[i // 8] |= 1 << (i % 8)
        return bytes([fc, nbytes]) + bytes(bits)
    if fc in (3, 4):
        count = value
        regs = b"".join(struct.pack(">H", (addr + i) & 0xFFFF) for i in range(count))
        return bytes([fc, len(regs)]) + regs
    # Writes echo address and value / start and quantity.
    return bytes([fc]) + body[:4]


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.request.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def handle(self):
        while True:
            head = self.recv_exact(7)
            if head is None:
                return
            tid, _proto, length, unit = struct.unpack(">HHHB", head)
            pdu = self.recv_exact(length - 1)
            if pdu is None:
                return
            if not QUIET:
                print("REQ " + (head + pdu).hex(), flush=True)
            if not self.answer(tid, unit, pdu[0], pdu[1:]):
                return

    def answer(self, tid, unit, fc, body):
        send = self.request.sendall
        addr = struct.unpack(">H", body[:2])[0]
        reply = mbap(tid, unit, correct_pdu(fc, body))
        stale = mbap((tid - 1) & 0xFFFF, unit, correct_pdu(fc, body))
        if addr < 100:
            send(reply)
        elif addr == 100:
            send(reply[:3])
            time.sleep(0.3)
            send(reply[3:])
        elif addr == 101:
            for b in reply:
                send(bytes([b]))
                time.sleep(0.02)
        elif addr == 102:
            send(stale + reply)
        elif addr == 103:
            send(stale)
            time.sleep(0.3)
            send(reply)
        elif addr == 104:
            send(mbap(tid, unit, correct_pdu(fc, body), proto=1) + reply)
        elif addr in (105, 106, 107, 166):
            bad_length = {105: 0, 106: 1, 107: 261, 166: 255}[addr]
            send(struct.pack(">HHH", tid, 0, bad_length) + reply)
        elif addr == 109:
            send(mbap(tid, unit, bytes([fc | 0x80])))
        elif 110 <= addr <= 125:
            send(mbap(tid, unit, bytes([fc | 0x80, addr - 110])))
        elif addr == 130:
            wrong = 0x04 if fc == 0x03 else 0x03
            send(mbap(tid, unit, bytes([wrong]) + correct_pdu(fc, body)[1:]))
        elif addr == 131:
            full = correct_pdu(fc, body)
            send(mbap(tid, unit, full[:4]))
        elif addr == 132:
            send(mbap(tid, (unit + 1) & 0xFF, correct_pdu(fc, body)))
        elif addr == 133:
            full = correct_pdu(fc, body)
            send(mbap(tid, unit, bytes([fc, 1]) + full[2:3]))
        elif addr == 134:
            full = correct_pdu(fc, body)
            send(mbap(tid, unit, bytes([fc, 2]) + full[2:3]))
        elif addr == 135:
            send(mbap(tid, unit, bytes([fc])))
        elif addr == 136:
            send(mbap(tid, unit, bytes([fc]) + body[:2] + b"\x12\x34"))
        elif addr == 140:
            pass
        elif addr == 141:
            return False
        elif addr == 142:
            time.sleep(3.5)
            send(reply)
        elif addr == 150:
            send(stale * 10000 + reply)
        elif addr == 151:
            # About 50,000 frames a second: a busy slave, not one that outruns any reader.
            end = time.monotonic() + 2.5
            batch = stale * 1000
            while time.monotonic() < end:
                send(batch)
                time.sleep(0.02)
            send(reply)
        elif addr in (152, 153):
            minimal = mbap((tid - 1) & 0xFFFF, unit, bytes([fc]))
            size = (1 << 20) if addr == 152 else (4 << 20)
            send(minimal * (size // len(minimal)) + reply)
        elif addr == 160:
            full = correct_pdu(fc, body)
            send(mbap(tid, unit, bytes([fc, full[1] + 1]) + full[2:] + b"\x00"))
        elif addr in (161, 162):
            count = struct.unpack(">H", body[2:4])[0] + (-1 if addr == 161 else 2)
            regs = b"".join(struct.pack(">H", (addr + i) & 0xFFFF) for i in range(count))
            send(mbap(tid, unit, bytes([fc, len(regs)]) + regs))
        elif addr == 163:
            send(mbap(tid, unit, bytes([fc, 0xFF]) + bytes(range(255))))
        elif addr in (164, 165):
            first, second = struct.unpack(">HH", body[:4])
            if addr == 164:
                first += 1
            else:
                second += 1
            send(mbap(tid, unit, bytes([fc]) + struct.pack(">HH", first & 0xFFFF, second & 0xFFFF)))
        else:
            send(reply)
        return True


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def stuck(port):
    # Backlog 0 admits one queued connection; the caller fills it, and every later SYN is dropped.
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(0)
    print("stuck listening on 127.0.0.1:%d" % port, flush=True)
    while True:
        time.sleep(60)


if __name__ == "__main__":
    port = int(sys.argv[1])
    if "--stuck" in sys.argv:
        stuck(port)
    with Server(("127.0.0.1", port), Handler) as server:
        print("rogue listening on 127.0.0.1:%d" % port, flush=True)
        server.serve_forever()
