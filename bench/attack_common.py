"""What the attack benches share: the server's ports, its framing and login message, a client from a
loopback address of its own, the account service's answer, and the server's figures from /proc."""
import os
import selectors
import socket
import struct
import threading
import zlib

GAME_PORT = 14804
FILE_PORT = 14805
UDP_PORT = 1000
JOIN = 21  # the message that tells a client it joined


def u24(value):
    return struct.pack("<I", value)[:3]


def frame(*messages):
    """An uncompressed frame of the messages."""
    stream = b"".join(u24(len(m)) + m for m in messages)
    return u24(len(stream)) + b"\0" + stream


VERSION = frame(b"MORVA00003")


def login_message(account, token=b"secret", nickname=b"Nick"):
    body = b"\0"
    for text in (account, token, nickname):
        body += struct.pack("<H", len(text)) + text
    return body


def connect(port, source=None, timeout=5.0):
    """A client of the port on loopback, from the address source when given; None when refused."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    try:
        if source:
            s.bind((source, 0))
        s.connect(("127.0.0.1", port))
    except OSError:
        s.close()
        return None
    return s


class Messages:
    """Decodes the frames of one connection into message bodies."""

    def __init__(self):
        self.raw = b""

    def feed(self, data):
        self.raw += data
        bodies = []
        while len(self.raw) >= 4:
            length, compressed = int.from_bytes(self.raw[:3], "little"), self.raw[3] == 1
            header = 7 if compressed else 4
            if len(self.raw) < header + length:
                break
            payload = self.raw[header:header + length]
            self.raw = self.raw[header + length:]
            stream = zlib.decompress(payload) if compressed else payload
            while len(stream) >= 3:
                size = int.from_bytes(stream[:3], "little")
                bodies.append(stream[3:3 + size])
                stream = stream[3 + size:]
        return bodies


class Clients:
    """Client sockets watched by a selector on a thread of their own (the subclass's run), until
    close()."""

    def __init__(self):
        self.selector = selectors.DefaultSelector()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        raise NotImplementedError

    def close(self):
        self.stop.set()
        self.thread.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()


def answer(handler, accepted):
    """The account service's answer to a token check, from an http.server request handler."""
    body = b'{"success": true}' if accepted else b'{"success": false}'
    handler.send_response(200)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def status_value(pid, key):
    """A number of the process's /proc status (its first word), 0 when it is not there."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def rss_mib(pid):
    return status_value(pid, "VmRSS") // 1024


def threads(pid):
    return status_value(pid, "Threads")


def cpu_seconds(pid):
    """User and system time the process has taken so far, all its threads together."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
