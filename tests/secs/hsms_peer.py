#!/usr/bin/python3
"""Scripted HSMS peer (SEMI E37 framing, SEMI E5 items) for tests and benchmarks.

Standard library only. The peer plays equipment or host, passive (listens) or active (connects),
answers control and data messages by itself when told to, sends exact frames (also split, coalesced
or malformed ones) and records every frame it receives.

It is driven over a loopback control port: one JSON object per line, one JSON reply per line.

    hsms_peer.py --control-port P [--role equipment|host]

Commands ("cmd"):
  listen   {port}                 accept HSMS connections on 127.0.0.1:port (one at a time)
  connect  {port, host?}          connect to an HSMS listener
  accept   {timeout?}             wait until a connection is up
  auto     {select, select_status, linktest, deselect, separate, data}  automatic answers
  send     {hex} | {msg, chunks?, gap_ms?, repeat?}   raw bytes or a built frame
  frames   {count?, timeout?}     wait for at least count recorded frames, return them all
  clear                           forget recorded frames
  close                           close the HSMS connection
  wait_closed {timeout?}          wait until the other side has closed the connection
  state                           connected, closed_by_peer, frames received
  quit

A "msg" object: session, stream, function, w, ptype, stype, system, body (hex) or
body_nested (depth of nested one-element lists around an empty list), length (overrides the
length field). Omitted fields are 0 (system: next value of the peer's own counter).
"""

import argparse
import json
import socket
import struct
import sys
import threading
import time

# ---- SECS-II (E5) ------------------------------------------------------------------------

FORMATS = {
    0o00: 'L', 0o10: 'B', 0o11: 'BOOLEAN', 0o20: 'A', 0o21: 'JIS8',
    0o30: 'I8', 0o31: 'I1', 0o32: 'I2', 0o34: 'I4', 0o40: 'F8', 0o44: 'F4',
    0o50: 'U8', 0o51: 'U1', 0o52: 'U2', 0o54: 'U4',
}
CODES = {name: code for code, name in FORMATS.items()}
NUMERIC = {'I8': '>q', 'I1': '>b', 'I2': '>h', 'I4': '>i', 'F8': '>d', 'F4': '>f',
           'U8': '>Q', 'U1': '>B', 'U2': '>H', 'U4': '>I'}


def item(fmt, value=None):
    """Encode one item. L takes a list of encoded items, A a str, B/BOOLEAN bytes, numbers a list."""
    code = CODES[fmt]
    if fmt == 'L':
        payload = b''.join(value or [])
        count = len(value or [])
    elif fmt in ('A', 'JIS8'):
        payload = value.encode('ascii') if isinstance(value, str) else bytes(value)
        count = len(payload)
    elif fmt in ('B', 'BOOLEAN'):
        payload = bytes(value or b'')
        count = len(payload)
    else:
        payload = b''.join(struct.pack(NUMERIC[fmt], v) for v in value)
        count = len(payload)
    if count < 0x100:
        size = bytes([count])
    elif count < 0x10000:
        size = struct.pack('>H', count)
    else:
        size = struct.pack('>I', count)[1:]
    return bytes([(code << 2) | len(size)]) + size + payload


def decode(body):
    """Decode a whole body into nested Python values: [fmt, value]; raises ValueError."""
    items = []
    pos = 0
    while pos < len(body):
        value, pos = _decode_item(body, pos)
        items.append(value)
    return items


def _decode_item(body, pos):
    # Iterative, so that deeply nested input cannot exhaust the interpreter's stack.
    root = []
    stack = [(root, 1)]
    while stack:
        container, left = stack.pop()
        if left == 0:
            continue
        stack.append((container, left - 1))
        if pos >= len(body):
            raise ValueError('body ends at %d' % pos)
        head = body[pos]
        nbytes = head & 3
        if nbytes == 0 or pos + 1 + nbytes > len(body):
            raise ValueError('bad item header at %d' % pos)
        length = int.from_bytes(body[pos + 1:pos + 1 + nbytes], 'big')
        pos += 1 + nbytes
        fmt = FORMATS.get(head >> 2, 'FMT%02X' % (head >> 2))
        if fmt == 'L':
            children = []
            container.append(['L', children])
            stack.append((children, length))
            continue
        data = body[pos:pos + length]
        if len(data) < length:
            raise ValueError('data runs past the body at %d' % pos)
        pos += length
        if fmt in ('A', 'JIS8'):
            value = data.decode('latin-1')
        elif fmt in NUMERIC:
            size = struct.calcsize(NUMERIC[fmt])
            value = [struct.unpack(NUMERIC[fmt], data[i:i + size])[0]
                     for i in range(0, len(data) - size + 1, size)]
        else:
            value = data.hex().upper()
        container.append([fmt, value])
    return root[0], pos


# ---- HSMS (E37) --------------------------------------------------------------------------

HEADER = struct.Struct('>HBBBBI')  # session, byte2, byte3, ptype, stype, system bytes
STYPE = {0: 'data', 1: 'select.req', 2: 'select.rsp', 3: 'deselect.req', 4: 'deselect.rsp',
         5: 'linktest.req', 6: 'linktest.rsp', 7: 'reject.req', 9: 'separate.req'}


def frame(session=0, stream=0, function=0, w=False, ptype=0, stype=0, system=0, body=b'',
          length=None):
    byte2 = (stream & 0x7F) | (0x80 if w else 0)
    header = HEADER.pack(session & 0xFFFF, byte2, function & 0xFF, ptype, stype, system & 0xFFFFFFFF)
    if length is None:
        length = len(header) + len(body)
    return struct.pack('>I', length & 0xFFFFFFFF) + header + body


class Peer:
    def __init__(self, role):
        self.role = role
        self.lock = threading.Condition()
        self.sock = None
        self.listener = None
        self.frames = []
        self.closed_by_peer = False
        self.system = 0x10000
        self.auto = {'select': True, 'select_status': 0, 'linktest': True, 'deselect': True,
                     'separate': True, 'data': True}

    # -- connection --
    def listen(self, port):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(('127.0.0.1', port))
        self.listener.listen(4)
        threading.Thread(target=self._accept_loop, daemon=True).start()

    def _accept_loop(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                busy = self.sock is not None
            if busy:  # one session at a time, like an equipment port
                conn.close()
                continue
            self._adopt(conn)

    def connect(self, host, port):
        conn = socket.create_connection((host, port), timeout=5)
        conn.settimeout(None)
        self._adopt(conn)

    def _adopt(self, conn):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self.lock:
            self.sock = conn
            self.closed_by_peer = False
            self.lock.notify_all()
        threading.Thread(target=self._read_loop, args=(conn,), daemon=True).start()

    def close(self):
        with self.lock:
            conn, self.sock = self.sock, None
        if conn:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()

    def write(self, data):
        with self.lock:
            conn = self.sock
        if conn is None:
            raise RuntimeError('not connected')
        conn.sendall(data)

    def next_system(self):
        with self.lock:
            self.system += 1
            return self.system

    # -- receiving --
    def _read_loop(self, conn):
        buf = b''
        while True:
            try:
                chunk = conn.recv(65536)
            except OSError:
                chunk = b''
            if not chunk:
                break
            buf += chunk
            while len(buf) >= 4:
                length = struct.unpack('>I', buf[:4])[0]
                if length < 10 or length > 0x400000:
                    self._record({'error': 'bad length %d' % length, 'hex': buf.hex().upper()})
                    buf = b''
                    break
                if len(buf) < 4 + length:
                    break
                raw, buf = buf[:4 + length], buf[4 + length:]
                self._on_frame(raw)
        with self.lock:
            if self.sock is conn:
                self.sock = None
                self.closed_by_peer = True
            self.lock.notify_all()
        conn.close()

    def _record(self, entry):
        with self.lock:
            entry['t'] = time.monotonic()
            self.frames.append(entry)
            self.lock.notify_all()

    def _on_frame(self, raw):
        session, byte2, byte3, ptype, stype, system = HEADER.unpack(raw[4:14])
        body = raw[14:]
        entry = {'length': len(raw) - 4, 'session': session, 'stream': byte2 & 0x7F,
                 'w': bool(byte2 & 0x80), 'byte2': byte2, 'function': byte3, 'ptype': ptype,
                 'stype': stype, 'name': STYPE.get(stype, 'stype %d' % stype),
                 'system': system, 'body': body.hex().upper(), 'hex': raw.hex().upper()}
        if stype == 0 and ptype == 0:
            try:
                entry['items'] = decode(body)
            except ValueError as e:
                entry['items_error'] = str(e)
        self._record(entry)
        try:
            self._answer(session, byte2, byte3, ptype, stype, system, body)
        except (OSError, RuntimeError):
            pass

    def _answer(self, session, byte2, byte3, ptype, stype, system, body):
        auto = self.auto
        if stype == 1 and auto['select']:
            self.write(frame(session=session, function=auto['select_status'], stype=2, system=system))
        elif stype == 3 and auto['deselect']:
            self.write(frame(session=session, stype=4, system=system))
        elif stype == 5 and auto['linktest']:
            self.write(frame(session=session, stype=6, system=system))
        elif stype == 9 and auto['separate']:
            self.close()
        elif stype == 0 and ptype == 0 and (byte2 & 0x80) and auto['data']:
            reply = self._reply(byte2 & 0x7F, byte3, raw_header=frame(session, byte2 & 0x7F, byte3,
                                                                      True, 0, 0, system)[4:14])
            if reply is not None:
                stream, function, payload = reply
                self.write(frame(session=session, stream=stream, function=function, system=system,
                                 body=payload))

    def _reply(self, stream, function, raw_header):
        ok = item('B', b'\x00')
        if self.role == 'host':
            table = {(1, 1): (1, 2, item('L', [])),
                     (1, 13): (1, 14, item('L', [ok, item('L', [])])),
                     (5, 1): (5, 2, ok), (6, 11): (6, 12, ok)}
        else:
            ident = item('L', [item('A', 'PEER-EQ'), item('A', '0.1')])
            table = {(1, 1): (1, 2, ident),
                     (1, 3): (1, 4, item('L', [])),
                     (1, 13): (1, 14, item('L', [ok, ident])),
                     (1, 15): (1, 16, ok), (1, 17): (1, 18, ok),
                     (2, 17): (2, 18, item('A', time.strftime('%Y%m%d%H%M%S') + '00')),
                     (2, 41): (2, 42, item('L', [ok, item('L', [])]))}
        if (stream, function) in table:
            return table[(stream, function)]
        known_streams = {s for s, _ in table}
        # Unknown stream or function: S9F3 / S9F5 carrying the offending header (MHEAD).
        return (9, 3 if stream not in known_streams else 5, item('B', raw_header))

    # -- control commands --
    def wait(self, pred, timeout):
        end = time.monotonic() + timeout
        with self.lock:
            while not pred():
                left = end - time.monotonic()
                if left <= 0:
                    return False
                self.lock.wait(left)
            return True


def build(peer, msg):
    if 'body_nested' in msg:
        body = b'\x01\x01' * int(msg['body_nested']) + item('L', [])
    else:
        body = bytes.fromhex(msg.get('body', ''))
    system = msg['system'] if 'system' in msg else peer.next_system()
    return frame(session=msg.get('session', 0), stream=msg.get('stream', 0),
                 function=msg.get('function', 0), w=msg.get('w', False), ptype=msg.get('ptype', 0),
                 stype=msg.get('stype', 0), system=system, body=body, length=msg.get('length'))


def handle(peer, req):
    cmd = req.get('cmd')
    if cmd == 'listen':
        peer.listen(int(req['port']))
        return {'ok': True}
    if cmd == 'connect':
        peer.connect(req.get('host', '127.0.0.1'), int(req['port']))
        return {'ok': True}
    if cmd == 'accept':
        return {'ok': peer.wait(lambda: peer.sock is not None, req.get('timeout', 10))}
    if cmd == 'auto':
        for key in peer.auto:
            if key in req:
                peer.auto[key] = req[key]
        return {'ok': True}
    if cmd == 'send':
        if 'hex' in req:
            data = bytes.fromhex(req['hex'])
        else:
            data = build(peer, req['msg']) * int(req.get('repeat', 1))
        chunks = req.get('chunks')
        if not chunks:
            peer.write(data)
        else:
            pos = 0
            for size in chunks + [len(data)]:
                if pos >= len(data):
                    break
                peer.write(data[pos:pos + size])
                pos += size
                time.sleep(req.get('gap_ms', 50) / 1000.0)
        return {'ok': True, 'bytes': len(data)}
    if cmd == 'frames':
        count = int(req.get('count', 0))
        ok = peer.wait(lambda: len(peer.frames) >= count, req.get('timeout', 10))
        with peer.lock:
            return {'ok': ok, 'frames': list(peer.frames)}
    if cmd == 'clear':
        with peer.lock:
            peer.frames = []
        return {'ok': True}
    if cmd == 'close':
        peer.close()
        return {'ok': True}
    if cmd == 'wait_closed':
        return {'ok': peer.wait(lambda: peer.closed_by_peer, req.get('timeout', 10))}
    if cmd == 'state':
        with peer.lock:
            return {'ok': True, 'connected': peer.sock is not None,
                    'closed_by_peer': peer.closed_by_peer, 'frames': len(peer.frames)}
    if cmd == 'quit':
        return {'ok': True}
    return {'ok': False, 'error': 'unknown command %r' % cmd}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--control-port', type=int, required=True)
    ap.add_argument('--role', choices=('equipment', 'host'), default='equipment')
    args = ap.parse_args()

    peer = Peer(args.role)
    control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    control.bind(('127.0.0.1', args.control_port))
    control.listen(1)
    print('control on %d' % args.control_port, flush=True)
    while True:
        conn, _ = control.accept()
        with conn, conn.makefile('rwb') as f:
            for line in f:
                try:
                    req = json.loads(line)
                except ValueError as e:
                    reply = {'ok': False, 'error': str(e)}
                    req = {}
                else:
                    try:
                        reply = handle(peer, req)
                    except Exception as e:  # reported to the test, the peer keeps running
                        reply = {'ok': False, 'error': '%s: %s' % (type(e).__name__, e)}
                f.write((json.dumps(reply) + '\n').encode())
                f.flush()
                if req.get('cmd') == 'quit':
                    peer.close()
                    sys.exit(0)


if __name__ == '__main__':
    main()
