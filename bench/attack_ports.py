"""The port attacks of run_attack_bench.py: clients that hold every place of a port and reconnect
the moment one is closed, and many file clients fetching one big zip member.

Each attack runs for a phase of its own, while a fresh client from another loopback address tries
again and again (every 0.25 s) to get what a player needs:

  game reconnect   10 addresses x 8 connections to the game port that send the version and reopen
                   whenever closed; the fresh client (127.0.6.1) waits for the greeting
  file reconnect   64 addresses x 8 connections to the file port that ask for a missing file every
                   20 s and reopen whenever closed; the fresh client (127.0.8.1) asks for a level
  zip member       32 file clients (4 addresses) each asking once for a 64 MiB member of a 64 KB
                   archive in world/ and reading as fast as they can; the fresh client asks for a
                   level

For each phase: the share of the fresh client's tries that succeeded within 2 s, the median and
99th percentile of their time, and the server's largest resident memory.
"""
import os
import selectors
import statistics
import time
import zipfile

from attack_common import FILE_PORT, GAME_PORT, VERSION, Clients, Messages, connect, frame, rss_mib

TRY_SECONDS = 2.0
MEMBER = "bomb.zip@zeros.bin"


def file_request(name):
    return b"\0" + bytes([len(name)]) + name.encode()


def make_member_archive(world):
    """A 64 KB archive in world/ holding 64 MiB of zeros."""
    with zipfile.ZipFile(os.path.join(world, "world", "bomb.zip"), "w", zipfile.ZIP_DEFLATED,
                         compresslevel=9) as archive:
        with archive.open("zeros.bin", "w", force_zip64=False) as member:
            block = bytes(1 << 20)
            for _ in range(64):
                member.write(block)


class Holders(Clients):
    """Connections from several addresses that say their opening words, repeat them every
    `repeat` seconds when set, and reopen at once whenever the server closes them."""

    def __init__(self, port, sources, opening, repeat=None):
        super().__init__()
        self.port, self.opening, self.repeat = port, opening, repeat
        self.reconnects = 0
        self.retry = []
        for source in sources:
            self.open(source)
        self.thread.start()

    def open(self, source):
        s = connect(self.port, source, TRY_SECONDS)
        if s is None:
            self.retry.append(source)  # not taken (a full backlog): again on the next pass
            return
        try:
            s.sendall(self.opening)
        except OSError:
            pass
        s.setblocking(False)
        self.selector.register(s, selectors.EVENT_READ, source)

    def run(self):
        last = time.monotonic()
        while not self.stop.is_set():
            for key, _ in self.selector.select(0.01):
                s, source = key.fileobj, key.data
                try:
                    data = s.recv(65536)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if data:
                    continue
                self.selector.unregister(s)
                s.close()
                self.reconnects += 1
                self.open(source)
            retry, self.retry = self.retry, []
            for source in retry:
                self.open(source)
            if self.repeat and time.monotonic() - last >= self.repeat:
                last = time.monotonic()
                for key in list(self.selector.get_map().values()):
                    try:
                        key.fileobj.send(self.opening)
                    except OSError:
                        pass
            time.sleep(0.005)


def read_first_message(s, deadline):
    decoder = Messages()
    while time.monotonic() < deadline:
        s.settimeout(max(0.001, deadline - time.monotonic()))
        chunk = s.recv(65536)
        if not chunk:
            return None
        bodies = decoder.feed(chunk)
        if bodies:
            return bodies[0]
    return None


def first_reply(port, source, opening):
    """The first message the server sends after the opening words, within the time of a try."""
    deadline = time.monotonic() + TRY_SECONDS
    s = connect(port, source, TRY_SECONDS)
    if s is None:
        return None
    try:
        s.sendall(opening)
        return read_first_message(s, deadline)
    except OSError:
        return None
    finally:
        s.close()


def greeted(source):
    hello = first_reply(GAME_PORT, source, VERSION)
    return hello is not None and hello[:1] == b"\0"


def served(source):
    reply = first_reply(FILE_PORT, source, frame(file_request("level13.nw")))
    return reply is not None and reply[:1] == b"\0"  # the whole file


def measure(pid, seconds, attempt):
    times, failures, peak = [], 0, 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.monotonic()
        ok = attempt()
        if ok and time.monotonic() - start <= TRY_SECONDS:
            times.append((time.monotonic() - start) * 1000)
        else:
            failures += 1
        peak = max(peak, rss_mib(pid))
        time.sleep(0.25)
    return times, failures, peak


def report(name, times, failures, peak, note=""):
    tries = len(times) + failures
    times.sort()
    p99 = times[min(len(times) - 1, int(len(times) * 0.99))] if times else float("nan")
    median = statistics.median(times) if times else float("nan")
    print(f"{name:15s} fresh client {len(times)}/{tries} ({100 * len(times) / max(tries, 1):.0f} %) "
          f"within {TRY_SECONDS:.0f} s, median {median:.1f} ms, p99 {p99:.1f} ms; "
          f"server RSS at most {peak} MiB{note}", flush=True)


def run_ports(server_pid, seconds):
    # Game port: 80 reconnecting holders for 70 waiting places.
    holders = Holders(GAME_PORT, [f"127.0.5.{1 + i // 8}" for i in range(80)], VERSION)
    time.sleep(1.0)
    times, failures, peak = measure(server_pid, seconds, lambda: greeted("127.0.6.1"))
    report("game reconnect", times, failures, peak, f", {holders.reconnects} reconnects")
    holders.close()
    time.sleep(2.0)

    # File port: 512 reconnecting holders asking for a missing file every 20 s.
    holders = Holders(FILE_PORT, [f"127.0.7.{1 + i // 8}" for i in range(512)],
                      frame(file_request("missing.nw")), repeat=20.0)
    time.sleep(2.0)
    times, failures, peak = measure(server_pid, seconds, lambda: served("127.0.8.1"))
    report("file reconnect", times, failures, peak, f", {holders.reconnects} reconnects")
    holders.close()
    time.sleep(2.0)

    # Zip member: 32 clients ask for the member once each and read as fast as they can.
    holders = Holders(FILE_PORT, [f"127.0.9.{1 + i // 8}" for i in range(32)], frame(file_request(MEMBER)))
    times, failures, peak = measure(server_pid, seconds, lambda: served("127.0.8.1"))
    report("zip member", times, failures, peak)
    holders.close()
