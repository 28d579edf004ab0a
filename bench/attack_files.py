"""The file-port attacks of run_attack_bench.py on the server's descriptors and memory.

  descriptors   the server allowed 1,024 descriptors (soft and hard); 32 addresses x 8 file
                clients each ask for 16 world files of 1 MB at once and read 16 KiB/s. Meanwhile
                a fresh client from another address (127.0.31.1) greets and logs in with a good
                token again and again (every 0.25 s), and one player whose account is saved in
                square.nw (not used before) joins halfway. Reported: the fresh client's greetings and
                joins that succeeded within 2 s, how many requests were answered "not found"
                (every file asked for exists), and afterwards the size of square.nw as a player
                joining there is sent it (63 bytes whole: its link and its object; fewer when
                it was kept empty).
  slow clients  512 file clients (64 addresses x 8) each ask for the same 16 files and read
                16 KiB/s. Reported: the server's resident memory before, at its peak while they
                read, and 30 s after they all left.
"""
import os
import resource
import selectors
import socket
import time

import attack_ports
from attack_common import FILE_PORT, GAME_PORT, JOIN, VERSION, Clients, Messages, connect, frame, login_message
from attack_common import cpu_seconds, rss_mib, threads

FILES = [f"big{i}.bin" for i in range(16)]
READ_RATE = 16 * 1024  # bytes a second, per client
LEVEL = 4
FILE_REPLY_NOT_FOUND = 4
TRY_SECONDS = attack_ports.TRY_SECONDS


def make_big_files(world):
    """16 incompressible files of 1 MB in world/."""
    block = os.urandom(1 << 20)
    for name in FILES:
        with open(os.path.join(world, "world", name), "wb") as f:
            f.write(block)


def write_account(world, name, level):
    os.makedirs(os.path.join(world, "accounts"), exist_ok=True)
    with open(os.path.join(world, "accounts", name + ".json"), "w") as f:
        f.write('{"type": "playerProperties", "version": "1.0", "level": "%s", "x": 480, "y": 512}' % level)


def limit_descriptors(count):
    """For the server's process: count descriptors, soft and hard."""
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (count, count))


class SlowReaders(Clients):
    """File clients that ask for every big file at once and read at READ_RATE each, on a thread of
    their own, counting the replies of each kind."""

    def __init__(self, sources):
        super().__init__()
        self.replies = {}
        request = frame(*[attack_ports.file_request(name) for name in FILES])
        for source in sources:
            s = connect(FILE_PORT, source, TRY_SECONDS)
            if s is None:
                continue
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
            try:
                s.sendall(request)
            except OSError:
                s.close()
                continue
            s.setblocking(False)
            self.selector.register(s, selectors.EVENT_READ, [Messages(), 0.0])
        self.bytes = 0
        self.thread.start()

    def run(self):
        last = time.monotonic()
        while not self.stop.is_set():
            now = time.monotonic()
            refill, last = (now - last) * READ_RATE, now
            for key in list(self.selector.get_map().values()):
                key.data[1] = min(key.data[1] + refill, READ_RATE)
            for key, _ in self.selector.select(0.02):
                messages, allowance = key.data
                if allowance < 1024:
                    continue
                try:
                    data = key.fileobj.recv(int(allowance))
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:
                    self.selector.unregister(key.fileobj)
                    key.fileobj.close()
                    continue
                key.data[1] -= len(data)
                self.bytes += len(data)
                for body in messages.feed(data):
                    self.replies[body[0]] = self.replies.get(body[0], 0) + 1
            time.sleep(0.01)


def join(source, account, deadline_seconds=TRY_SECONDS):
    """Greets, logs in with a token the stand-in service accepts and waits for the join; the
    messages received, or None."""
    deadline = time.monotonic() + deadline_seconds
    s = connect(GAME_PORT, source, deadline_seconds)
    if s is None:
        return None
    decoder, received = Messages(), []
    try:
        s.sendall(VERSION)
        s.sendall(frame(login_message(account.encode(), b"good")))
        while time.monotonic() < deadline:
            s.settimeout(max(0.001, deadline - time.monotonic()))
            data = s.recv(65536)
            if not data:
                return None
            received += decoder.feed(data)
            if any(m[:1] == bytes([JOIN]) for m in received):
                return received
    except OSError:
        return None
    finally:
        s.close()
    return None


def level_size(messages, name):
    for m in messages or []:
        if m[:1] == bytes([LEVEL]) and name.encode() in m:
            return len(m)
    return 0


def run_descriptors(server_pid, seconds):
    readers = SlowReaders([f"127.0.30.{1 + i // 8}" for i in range(256)])
    time.sleep(3.0)
    greetings = attack_ports.measure(server_pid, seconds / 2, lambda: attack_ports.greeted("127.0.31.1"))
    walker = join("127.0.32.1", "walker", 10.0)
    account = iter(range(1000000))
    joins = attack_ports.measure(server_pid, seconds / 2,
                                 lambda: join("127.0.31.1", f"fresh{next(account)}") is not None)
    attack_ports.report("fd greeting", *greetings)
    attack_ports.report("fd join", *joins)
    replies = dict(readers.replies)
    readers.close()
    time.sleep(2.0)
    later = join("127.0.32.2", "later", 10.0)
    print(f"fd replies      {sum(replies.values())} replies to the attackers, "
          f"{replies.get(FILE_REPLY_NOT_FOUND, 0)} not found; walker joined: {walker is not None}; "
          f"square.nw afterwards: {level_size(later, 'square.nw')} bytes", flush=True)


def run_slow_clients(server_pid, seconds):
    baseline = rss_mib(server_pid)
    readers = SlowReaders([f"127.0.33.{1 + i // 8}" for i in range(512)])
    peak = baseline
    cpu_before = cpu_seconds(server_pid)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        peak = max(peak, rss_mib(server_pid))
        time.sleep(0.1)
    received = readers.bytes
    cpu = (cpu_seconds(server_pid) - cpu_before) / seconds
    readers.close()
    time.sleep(30.0)
    print(f"slow clients    RSS {baseline} MiB before, {peak} MiB at most while 512 clients read "
          f"({received / 1e6:.0f} MB read, server CPU {cpu * 100:.0f} % of a core), {rss_mib(server_pid)} MiB 30 s after they left "
          f"({threads(server_pid)} threads)", flush=True)


