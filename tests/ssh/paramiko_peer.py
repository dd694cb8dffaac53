#!/usr/bin/python3
"""SSH test peer on paramiko for what OpenSSH's sshd will not do on demand.

    paramiko_peer.py PORT [MODE ...]

Listens on 127.0.0.1:PORT, user "cvtest", password "cvpass". Events are printed one per line:
LISTENING, FEED <n> (each CHANNEL_DATA received), PTY, RESIZE <cols> <rows>, CHANNEL_SUCCESS,
GLOBAL_REPLY <ok|failure>, REKEYED. The shell echoes what it receives and obeys lines it knows:
"exit N", "signal", "request", "global", "rekey [newkey]", "badmac", "badlen".

Modes: kbd=N (password refused, keyboard-interactive with N prompts), kbdname (instruction empty,
name set), window=N, maxpacket=N, nopty, noshell, openfail, dup=T (message number T sent
twice), cut=T:N (message number T cut to N bytes), rsa=BITS:ALG (an RSA host key of BITS bits,
offered only as host-key algorithm ALG), banner (a USERAUTH_BANNER whose text holds a NUL and
other control characters), early (channel data, extended data and an exit status for channel 0
sent while the client is still authenticating, before it has opened any channel).

"stall data N" / "stall global N" start a key exchange that is never finished (the client's
KEXINIT is ignored) and then send N one-byte CHANNEL_DATA messages or N GLOBAL_REQUESTs that want
a reply, as a hostile server would. "hold data N" does the same with data, then finishes the
exchange. Each WINDOW_ADJUST received is printed as ADJUST <n>.
"""
import socket
import struct
import sys
import threading
import time

import paramiko
from paramiko import packet as pk_packet
from paramiko.common import cMSG_CHANNEL_REQUEST
from paramiko.message import Message

USER, PASSWORD = "cvtest", "cvpass"


def log(*words):
    print(*words, flush=True)


port = int(sys.argv[1])
modes = {}
for arg in sys.argv[2:]:
    key, _, value = arg.partition("=")
    modes[key] = value

if "rsa" in modes:
    rsa_bits, _, rsa_algorithm = modes["rsa"].partition(":")
    host_key = paramiko.RSAKey.generate(bits=int(rsa_bits))
else:
    host_key = paramiko.ECDSAKey.generate(bits=256)

# Every CHANNEL_DATA message as it arrives, so tests see how input was cut into packets.
_feed = paramiko.Channel._feed
def feed(self, m):
    data = m if isinstance(m, bytes) else m.get_binary()
    log("FEED", len(data))
    return _feed(self, data)

_request_success = paramiko.Channel._request_success
def request_success(self, m):
    log("CHANNEL_SUCCESS")
    return _request_success(self, m)
# The transport dispatches through a table made at import time.
from paramiko.common import MSG_CHANNEL_DATA, MSG_CHANNEL_SUCCESS
paramiko.Transport._channel_handler_table[MSG_CHANNEL_DATA] = feed
paramiko.Transport._channel_handler_table[MSG_CHANNEL_SUCCESS] = request_success

corrupt_next_mac = threading.Event()
_compute_hmac = pk_packet.compute_hmac
def compute_hmac(key, message, digest_class):
    mac = _compute_hmac(key, message, digest_class)
    if corrupt_next_mac.is_set() and key == getattr(current_packetizer, "_Packetizer__mac_key_out", None):
        corrupt_next_mac.clear()
        mac = bytes([mac[0] ^ 0x01]) + mac[1:]
    return mac
pk_packet.compute_hmac = compute_hmac
current_packetizer = None

# dup=T sends every message of number T twice; cut=T:N sends its first N bytes only.
duplicated = {int(modes["dup"])} if "dup" in modes else set()
cuts = {}
if "cut" in modes:
    number, _, length = modes["cut"].partition(":")
    cuts[int(number)] = int(length)
_send_message = paramiko.Transport._send_message
def send_message(self, data):
    raw = data.asbytes()
    if raw and raw[0] in cuts:
        data = Message(raw[:cuts[raw[0]]])
    _send_message(self, data)
    if raw and raw[0] in duplicated:
        _send_message(self, data)
paramiko.Transport._send_message = send_message

# While stalled, the client's KEXINIT is ignored so the key exchange never ends; while held, it
# waits for the gate.
stalled = threading.Event()
kex_gate = None
client_kexinit = threading.Event()
from paramiko.common import MSG_KEXINIT, cMSG_CHANNEL_DATA, cMSG_CHANNEL_EXTENDED_DATA, cMSG_GLOBAL_REQUEST
_negotiate_keys = paramiko.Transport._handler_table[MSG_KEXINIT]
def negotiate_keys(self, m):
    if stalled.is_set():
        log("KEXINIT_IGNORED")
        client_kexinit.set()
        return
    if kex_gate is not None:
        log("KEXINIT_HELD")
        client_kexinit.set()
        kex_gate.wait(30)
    return _negotiate_keys(self, m)
paramiko.Transport._handler_table[MSG_KEXINIT] = negotiate_keys

from paramiko.common import MSG_CHANNEL_WINDOW_ADJUST
_window_adjust = paramiko.Channel._window_adjust
def window_adjust(self, m):
    position = m.packet.tell()
    log("ADJUST", m.get_int())
    m.packet.seek(position)
    return _window_adjust(self, m)
paramiko.Transport._channel_handler_table[MSG_CHANNEL_WINDOW_ADJUST] = window_adjust

# "badlen": the next packet goes out with a packet_length no peer may accept.
bad_length = threading.Event()
_build_packet = paramiko.Packetizer._build_packet
def build_packet(self, payload):
    packet = _build_packet(self, payload)
    if bad_length.is_set():
        bad_length.clear()
        packet = struct.pack(">I", 0x7FFFFFFF) + packet[4:]
    return packet
paramiko.Packetizer._build_packet = build_packet


class Server(paramiko.ServerInterface):
    def __init__(self, transport):
        self.shell = threading.Event()
        self.transport = transport

    def get_banner(self):
        if "banner" in modes:
            return ("Authorised\x00 use\x07 only\r\nsecond line", "en")
        return (None, None)

    def send_early(self):
        for build in (lambda m: (m.add_byte(cMSG_CHANNEL_DATA), m.add_int(0), m.add_string(b"early data")),
                      lambda m: (m.add_byte(cMSG_CHANNEL_EXTENDED_DATA), m.add_int(0), m.add_int(1),
                                 m.add_string(b"early err")),
                      lambda m: (m.add_byte(cMSG_CHANNEL_REQUEST), m.add_int(0), m.add_string("exit-status"),
                                 m.add_boolean(False), m.add_int(3))):
            m = Message()
            build(m)
            self.transport._send_message(m)
        log("EARLY_SENT")

    def get_allowed_auths(self, username):
        return "password,keyboard-interactive"

    def check_auth_password(self, username, password):
        if "early" in modes:
            self.send_early()
        if "kbd" in modes:
            return paramiko.AUTH_FAILED
        return paramiko.AUTH_SUCCESSFUL if (username, password) == (USER, PASSWORD) else paramiko.AUTH_FAILED

    def check_auth_interactive(self, username, submethods):
        if "kbd" not in modes:
            return paramiko.AUTH_FAILED
        count = int(modes["kbd"] or "1")
        name, instruction = ("Corvale realm", "") if "kbdname" in modes else ("", "Answer the questions")
        prompts = [("Question %d: " % (i + 1), False) for i in range(count)]
        return paramiko.server.InteractiveQuery(name, instruction, *prompts)

    def check_auth_interactive_response(self, responses):
        log("KBD_RESPONSES", len(responses))
        ok = all(r == PASSWORD for r in responses)
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        if "openfail" in modes:
            return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED
        return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_UNKNOWN_CHANNEL_TYPE

    def check_channel_pty_request(self, channel, term, width, height, pixelwidth, pixelheight, modes_):
        log("PTY", term.decode() if isinstance(term, bytes) else term, width, height)
        return "nopty" not in modes

    def check_channel_window_change_request(self, channel, width, height, pixelwidth, pixelheight):
        log("RESIZE", width, height)
        return True

    def check_channel_shell_request(self, channel):
        if "noshell" in modes:
            return False
        self.shell.set()
        return True


def send_request(chan, kind, want_reply, *strings):
    m = Message()
    m.add_byte(cMSG_CHANNEL_REQUEST)
    m.add_int(chan.remote_chanid)
    m.add_string(kind)
    m.add_boolean(want_reply)
    for s in strings:
        if isinstance(s, bool):
            m.add_boolean(s)
        else:
            m.add_string(s)
    chan.transport._send_user_message(m)


def obey(transport, chan, line):
    words = line.split()
    if not words:
        return
    if words[0] == "exit" and len(words) > 1:
        chan.send_exit_status(int(words[1]))
        chan.close()
    elif words[0] == "signal":
        send_request(chan, "exit-signal", False, "KILL", False, "", "")
        chan.close()
    elif words[0] == "request":
        send_request(chan, "corvale-probe@example.com", True)
    elif words[0] == "global":
        def ask():
            reply = transport.global_request("corvale-global@example.com", wait=True)
            log("GLOBAL_REPLY", "ok" if reply is not None else "failure")
        threading.Thread(target=ask, daemon=True).start()
    elif words[0] == "rekey":
        if words[1:] == ["newkey"]:
            transport.add_server_key(paramiko.ECDSAKey.generate(bits=256))
        def rekey():
            transport.renegotiate_keys()
            log("REKEYED")
            chan.send(b"rekeyed\r\n")
        threading.Thread(target=rekey, daemon=True).start()
    elif words[0] in ("stall", "hold") and len(words) == 3:
        global kex_gate
        if words[0] == "stall":
            stalled.set()
        else:
            kex_gate = threading.Event()
        client_kexinit.clear()
        transport._send_kex_init()
        # The flood goes only once the client's KEXINIT has been read: a client that gives up on
        # the flood closes with it unread, and the reset would take its KEXINIT with it.
        if not client_kexinit.wait(30):
            log("NO_CLIENT_KEXINIT")
        for _ in range(int(words[2])):
            m = Message()
            if words[1] == "data":
                m.add_byte(cMSG_CHANNEL_DATA)
                m.add_int(chan.remote_chanid)
                m.add_string(b"x")
            else:
                m.add_byte(cMSG_GLOBAL_REQUEST)
                m.add_string("corvale-flood@example.com")
                m.add_boolean(True)
            transport._send_message(m)  # past the gate that holds user messages during a key exchange
        log("FLOODED")
        if kex_gate is not None:
            kex_gate.set()
    elif words[0] == "badlen":
        bad_length.set()
        chan.sendall(b"bad length\r\n")
    elif words[0] == "badmac":
        corrupt_next_mac.set()
        chan.sendall(b"tampered\r\n")


def serve(sock):
    global current_packetizer
    transport = paramiko.Transport(sock)
    if "window" in modes:
        transport.default_window_size = int(modes["window"])  # unchecked on purpose
    if "maxpacket" in modes:
        transport.default_max_packet_size = int(modes["maxpacket"])
    opts = transport.get_security_options()
    opts.kex = ("ecdh-sha2-nistp256",)
    opts.ciphers = ("aes128-ctr", "aes256-ctr")
    opts.digests = ("hmac-sha2-256",)
    if "rsa" in modes:
        opts.key_types = (rsa_algorithm,)
    transport.add_server_key(host_key)
    current_packetizer = transport.packetizer
    server = Server(transport)
    try:
        transport.start_server(server=server)
    except Exception as e:
        log("KEX_ERROR", e)
        return
    chan = transport.accept(20)
    if chan is None:
        log("NO_CHANNEL")
        return
    server.shell.wait(10)
    chan.sendall(b"paramiko ready\r\n")
    pending = b""
    while True:
        try:
            data = chan.recv(65536)
        except Exception:
            break
        if not data:
            break
        chan.sendall(data)
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            obey(transport, chan, line.decode("utf-8", "replace").strip())
    # Let the client close first: closing with its last packets unread would reset the connection
    # and destroy what we sent just before.
    for _ in range(200):
        if not transport.is_active():
            break
        time.sleep(0.05)
    transport.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(5)
log("LISTENING", port)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
