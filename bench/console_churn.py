"""Console volume under a churn of bots in ordinary play, measured and extrapolated.

Each bot logs in (through a stand-in account service that accepts every token), walks from
level13.nw across its link into village.nw and back every few seconds, chats now and then, pings
the sample script's message 200 every 10 s, and after 20 to 60 s leaves and comes back as a new
connection. The server's standard output and standard error are counted for the whole run, by the
kind of line, and the bytes are scaled to 200 bots for 30 minutes: linearly for every line, and
for the old form of "Send to known" (one line per viewer instead of one per level change,
estimated from the viewer counts the new line carries) with the square of the bot count, since
the viewers of one level change grow with the players around.

    python3 bench/console_churn.py --server build/server/brivell-server --bots 40 --seconds 120
"""
import argparse
import collections
import fcntl
import http.server
import os
import random
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import zlib

from run_attack_bench import AcceptingService, frame

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GAME_PORT = 14804


def u24(value):
    return struct.pack("<I", value & 0xFFFFFF)[:3]


def text16(text):
    return struct.pack("<H", len(text)) + text


def move(counter, x, y, left=False):
    """Message 4: x, y, hspeed (hundredths, signed), vspeed 0, direction."""
    speed = struct.pack("<h", -100 if left else 100)
    return bytes([4, counter]) + u24(x) + u24(y) + speed + b"\0\0" + bytes([1 if left else 3])


class Bot:
    def __init__(self, index, stop):
        self.index, self.stop = index, stop
        self.counter = None
        self.net_id = None
        self.level = "level13.nw"
        self.closed = threading.Event()
        self.joined = threading.Event()

    def _read(self, sock):
        raw, stream = bytearray(), bytearray()
        try:
            while True:
                chunk = sock.recv(1 << 20)
                if not chunk:
                    break
                raw += chunk
                while len(raw) >= 4:
                    length, flag = int.from_bytes(raw[:3], "little"), raw[3]
                    header = 7 if flag == 1 else 4
                    if len(raw) < header + length:
                        break
                    payload = bytes(raw[header:header + length])
                    del raw[:header + length]
                    stream += zlib.decompress(payload) if flag == 1 else payload
                while len(stream) >= 3:
                    size = int.from_bytes(stream[:3], "little")
                    if len(stream) < 3 + size:
                        break
                    self._take(bytes(stream[3:3 + size]))
                    del stream[:3 + size]
        except (OSError, zlib.error):
            pass
        self.closed.set()

    def _take(self, m):
        if not m:
            return
        if m[0] == 21 and not self.joined.is_set():
            self.net_id = int.from_bytes(m[1:4], "little")
            self.joined.set()
        elif self.net_id is not None and len(m) > 4 and int.from_bytes(m[1:4], "little") == self.net_id:
            if m[0] == 7:  # the force counter (property 55) of our own player
                for i in range(4, len(m) - 1):
                    if m[i] == 55:
                        self.counter = m[i + 1]
            elif m[0] == 11:
                self.level = m[5:5 + m[4]].decode(errors="replace")

    def session(self, length):
        self.joined.clear()
        self.closed.clear()
        self.net_id, self.counter, self.level = None, None, "level13.nw"
        source = "127.0.4.%d" % (1 + self.index // 4)
        sock = socket.create_connection(("127.0.0.1", GAME_PORT), timeout=10, source_address=(source, 0))
        threading.Thread(target=self._read, args=(sock,), daemon=True).start()
        try:
            sock.sendall(frame(b"MORVA00003"))
            time.sleep(0.2)
            sock.sendall(frame(b"\0" + text16(b"bot%d" % self.index) + text16(b"secret") + text16(b"Bot")))
            if not self.joined.wait(30):
                return
            # A push of nothing tells the bot its force counter.
            sock.sendall(frame(bytes([14, 0]) + u24(0) + bytes([3]) + u24(480) + u24(512)))
            end = time.monotonic() + length
            step = 0
            while time.monotonic() < end and not self.stop.is_set() and not self.closed.is_set():
                time.sleep(random.uniform(1.0, 2.0))
                if self.counter is None:
                    continue
                if self.level == "level13.nw":
                    sock.sendall(frame(move(self.counter, 900, 500)))
                    time.sleep(0.1)
                    sock.sendall(frame(move(self.counter, 985, 500)))
                else:
                    sock.sendall(frame(move(self.counter, 40, 200, left=True)))
                    time.sleep(0.1)
                    sock.sendall(frame(move(self.counter, 4, 200, left=True)))
                step += 1
                if step % 4 == 0:
                    chat = b"hello from bot %d" % self.index
                    sock.sendall(frame(bytes([7, self.counter, 37, len(chat)]) + chat))
                if step % 7 == 0:
                    sock.sendall(frame(b"\xc8"))  # message 200
        finally:
            sock.close()

    def run(self):
        while not self.stop.is_set():
            try:
                self.session(random.uniform(20, 60))
            except OSError:
                pass
            time.sleep(random.uniform(0.5, 2.0))


def kind_of(line):
    if line.startswith("Send to known"):
        return "Send to known"
    match = re.match(r"[A-Za-z ]+", line)
    return match.group(0).strip()[:24] if match else line[:24]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(ROOT, "build/server/brivell-server"))
    parser.add_argument("--bots", type=int, default=40)
    parser.add_argument("--seconds", type=float, default=120)
    args = parser.parse_args()

    service = http.server.ThreadingHTTPServer(("127.0.0.1", 0), AcceptingService)
    service.daemon_threads = True
    threading.Thread(target=service.serve_forever, daemon=True).start()
    # The end-to-end tests use the same ports and take this lock while a server of theirs runs.
    lock = open("/tmp/brivell-e2e-ports.lock", "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    world = tempfile.mkdtemp(prefix="console-churn-")
    shutil.copytree(os.path.join(ROOT, "sample"), world, dirs_exist_ok=True)
    with open(os.path.join(world, "serverConfig.json"), "w") as f:
        f.write('{"accountServiceUrl": "http://127.0.0.1:%d/"}' % service.server_address[1])
    out_path, err_path = os.path.join(world, "stdout.txt"), os.path.join(world, "stderr.txt")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        server = subprocess.Popen([os.path.abspath(args.server)], cwd=world, stdout=out, stderr=err)
    try:
        time.sleep(2)
        stop = threading.Event()
        bots = [Bot(i, stop) for i in range(args.bots)]
        threads = [threading.Thread(target=b.run, daemon=True) for b in bots]
        start = time.monotonic()
        for t in threads:
            t.start()
            time.sleep(0.05)
        time.sleep(max(0.0, args.seconds - (time.monotonic() - start)))
        stop.set()
        elapsed = time.monotonic() - start
    finally:
        server.terminate()
        server.wait(10)
    with open(out_path, "rb") as f:
        out_text = f.read().decode(errors="replace")
    err_bytes = os.path.getsize(err_path)
    shutil.rmtree(world, ignore_errors=True)

    by_kind = collections.Counter()
    lines = collections.Counter()
    old_send_to_known = 0
    for line in out_text.splitlines():
        kind = kind_of(line)
        by_kind[kind] += len(line) + 1
        lines[kind] += 1
        viewers = re.match(r"Send to known: (\d+) viewers", line)
        if viewers:
            old_send_to_known += int(viewers.group(1)) * len("Send to known\n")
    total = len(out_text.encode()) + err_bytes
    send_now = by_kind["Send to known"]
    linear = (200 / args.bots) * (1800 / elapsed)
    print(f"{args.bots} bots for {elapsed:.0f} s: {total} bytes of console "
          f"({err_bytes} on standard error), {sum(lines.values())} lines on standard output")
    for kind, size in by_kind.most_common(12):
        print(f"  {size:>9} bytes {lines[kind]:>7} lines  {kind}")
    print(f"200 bots for 30 minutes, scaled linearly: {total * linear / 1e6:.1f} MB")
    old = (total - send_now) * linear + old_send_to_known * linear * (200 / args.bots)
    print(f"the same with one \"Send to known\" line per viewer (the old form), its share scaled with "
          f"the square of the bots: {old / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
