"""The joined attacks of run_attack_bench.py: what one logged-in client can try against the others.

Every player logs in through a stand-in account service that accepts every token. A bystander pair
(one relaying message 18 to the other every 50 ms) measures the relay time, and the receiving one
probes UDP every 20 ms; five victims read what they are sent. Each attack runs for a phase of its
own from a fresh attacker:

  relay 8.5 MB      message 18 of 8.5 MB of zeros (8 KB compressed) to each victim in turn
  chat x150         message 7 with a 60,000-byte chat 150 times over, again and again
  relay 64 KB       message 18 of 64,000 zero bytes to the victims, as fast as the server takes it
  bulk 9.8 MB       frames of 10 KB that inflate to 9.8 MB (a message the server ignores)
  bulk 1 MB         the same with frames that inflate to 1 MB
  junk UDP          20,000 datagrams a second naming no player
  slow readers      8 players that each relay 65,536 random bytes to themselves every 25 ms and
                    read 20 KB a second (they are attackers and victims at once)
  slow victim       4 attackers relaying 65,536 random bytes every 25 ms to one victim that reads
                    1 MB a second
  chat fan-out      one attacker's chat of 65,534 bytes every 25 ms to 6 players in its level that
                    read 300 KB a second each
  script cost       4 attackers sending 128 messages 201 (the sample's bomb) every 25 ms
  table writes      8 attackers sending 128 messages 200 (the sample's ping, which writes the shared
                    table `server`) every 25 ms, while a neighbour moves every 100 ms; a full-speed
                    player and one reading 256 kbit/s count the table's bytes
  relay to slow     4 attackers relaying 65,536 random bytes every 25 ms to a victim that reads
                    256 kbit/s, while a neighbour moves every 100 ms and chats every 500 ms
  crowd             200 players (eight from each of 25 addresses) walking about in the level of a
                    watcher that reads 192 kbit/s, each reporting its move every 100 ms on a clock
                    of its own, and its action and animation when it stops or starts; a full-speed
                    player in the level says what the crowd's messages take on a link that keeps up

For each phase: the bystander's relay time (median, 99th percentile, relays lost), the share of its
UDP probes answered, victims dropped (the five readers, or the players of the phase), attackers
closed by the server, the server's CPU use and its largest resident memory. The last three phases
say besides what their slow reader saw (the delay of the moves it was told of, measured from the
send) once it caught up after the phase: the table's bytes a second, the share of chat lines, and
the server's resident memory then.
"""
import bisect
import os
import queue
import random
import selectors
import socket
import statistics
import struct
import threading
import time
import zlib

from attack_common import GAME_PORT, UDP_PORT, login_message, u24
from attack_common import frame as plain_frame
from attack_common import rss_mib as resident_mib


def compressed_frame(*messages):
    stream = b"".join(u24(len(m)) + m for m in messages)
    packed = zlib.compress(stream)
    return u24(len(packed)) + b"\1" + u24(len(stream)) + packed


class Player:
    """A joined client whose messages a thread reads and hands to on_message; closed tells when the
    server closed it."""

    def __init__(self, account, on_message=None, keep_alive=False, read_rate=None, window=65536, source=None):
        self.on_message = on_message
        self.read_rate = read_rate  # bytes a second once joined; None: as fast as they come
        self.closed = threading.Event()
        self.joined = threading.Event()
        self.received = 0  # bytes read from the socket, frames as they came
        self.handed_over = False  # another thread reads its socket from now on (Discard)
        self.net_id = self.udp_key = None
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if read_rate:  # a slow link: a small window, as the kernel would not grow it
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, window)
        if source:  # another host, for the limits per address
            self.sock.bind((source, 0))
        self.sock.settimeout(10)
        self.sock.connect(("127.0.0.1", GAME_PORT))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.sendall(plain_frame(b"MORVA00003"))
        threading.Thread(target=self._read, daemon=True).start()
        time.sleep(0.1)
        self.sock.sendall(plain_frame(login_message(account)))
        if not self.joined.wait(30):
            raise RuntimeError("no join for " + account.decode())
        self.sock.settimeout(0.5)
        if keep_alive:  # a player silent for 20 s leaves
            threading.Thread(target=self._keep_alive, daemon=True).start()

    def _keep_alive(self):
        while not self.closed.wait(5):
            self.send(plain_frame(b"\x02\0\0\0\0"))

    def _read(self):
        raw = bytearray()
        stream = bytearray()
        throttled_since = None
        taken = 0.0
        try:
            while not self.handed_over:
                most = 1 << 20
                if self.read_rate and self.joined.is_set():
                    # What the link allows since the join; it saves up no more than a tenth of a second.
                    now = time.monotonic()
                    throttled_since = throttled_since or now
                    allowed = (now - throttled_since) * self.read_rate
                    taken = max(taken, allowed - self.read_rate / 10)
                    if allowed - taken < 512:
                        time.sleep((taken + 512 - allowed) / self.read_rate)
                        continue
                    most = int(allowed - taken)
                try:
                    chunk = self.sock.recv(most)
                except socket.timeout:  # the time-out is for sends
                    continue
                if not chunk:
                    break
                taken += len(chunk)
                self.received += len(chunk)
                if self.joined.is_set() and not self.on_message:
                    continue  # nobody looks at what comes after the join
                raw += chunk
                at = 0
                while len(raw) - at >= 4:
                    length, flag = int.from_bytes(raw[at:at + 3], "little"), raw[at + 3]
                    header = 7 if flag == 1 else 4
                    if len(raw) - at < header + length:
                        break
                    payload = raw[at + header:at + header + length]
                    at += header + length
                    stream += zlib.decompress(payload) if flag == 1 else payload
                del raw[:at]
                at = 0
                while len(stream) - at >= 3:
                    size = int.from_bytes(stream[at:at + 3], "little")
                    if len(stream) - at < 3 + size:
                        break
                    self._take(bytes(stream[at + 3:at + 3 + min(size, 32)]), size)
                    at += 3 + size
                del stream[:at]
        except OSError:
            pass
        if not self.handed_over:
            self.closed.set()

    def _take(self, head, size):
        """A message, by its first bytes (all that the bench looks at) and its size."""
        if head[:1] == b"\x15" and not self.joined.is_set():
            self.net_id = int.from_bytes(head[1:4], "little")
            self.udp_key = int.from_bytes(head[4:7], "little")
            self.joined.set()
        elif self.on_message and self.joined.is_set():
            self.on_message(head, size)

    def send(self, data):
        """Sends what the socket takes within its time-out; False when it did not take it all."""
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Discard:
    """Reads what many joined players are sent and drops it, all on one thread: with a thread each,
    a crowd's reading would take the interpreter from the threads that send and measure."""

    def __init__(self, players):
        self.selector = selectors.DefaultSelector()
        for p in players:
            p.handed_over = True  # its own thread stops within its socket's time-out
            self.selector.register(p.sock, selectors.EVENT_READ, p)
        self.done = threading.Event()
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while not self.done.is_set():
            for key, _ in self.selector.select(0.5):
                player = key.data
                try:
                    chunk = player.sock.recv(1 << 20)
                except (socket.timeout, BlockingIOError):
                    continue
                except OSError:
                    chunk = b""
                if chunk:
                    player.received += len(chunk)
                else:
                    player.closed.set()
                    self.selector.unregister(player.sock)

    def stop(self):
        self.done.set()


class Bystanders:
    """One player relaying to another every 50 ms, the other probing UDP every 20 ms."""

    def __init__(self, counter):
        self.sent = {}
        self.arrived = {}
        self.replies = 0
        self.probes = 0
        self.listener = Player(b"listener%d" % counter, self._on_message, True)
        self.relayer = Player(b"relayer%d" % counter)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", 0))
        self.udp.settimeout(0.2)
        self.listener.send(plain_frame(b"\x0f" + u24(self.udp.getsockname()[1])))
        self.stop = threading.Event()
        time.sleep(0.2)  # the UDP port arrives before the first probe
        threading.Thread(target=self._relay, daemon=True).start()
        threading.Thread(target=self._probe, daemon=True).start()

    def _on_message(self, head, size):
        if head[:1] == b"\x26" and size == 11:
            self.arrived[int.from_bytes(head[7:11], "little")] = time.perf_counter()

    def _relay(self):
        seq = 0
        while not self.stop.wait(0.05):
            self.sent[seq] = time.perf_counter()
            self.relayer.send(plain_frame(b"\x12" + u24(self.listener.net_id) + u24(4) + struct.pack("<I", seq)))
            seq += 1

    def _probe(self):
        datagram = u24(self.listener.net_id) + u24(self.listener.udp_key) + b"\x11"
        while not self.stop.is_set():
            self.udp.sendto(datagram, ("127.0.0.1", UDP_PORT))
            self.probes += 1
            try:
                if self.udp.recv(64) == b"\x16":
                    self.replies += 1
            except OSError:
                pass
            time.sleep(0.02)

    def settle(self, limit=30.0):
        """Waits until the last ten relays came within 100 ms (the server has caught up)."""
        end = time.monotonic() + limit
        while time.monotonic() < end and not self.listener.closed.is_set():
            time.sleep(0.5)
            last = len(self.sent) - 4
            recent = [self.arrived.get(s, float("inf")) - self.sent[s] for s in range(max(0, last - 10), last)]
            if recent and max(recent) < 0.1:
                return

    def mark(self):
        return len(self.sent), self.probes, self.replies

    def report(self, mark, grace=1.0):
        time.sleep(grace)
        first, probes, replies = mark
        last = len(self.sent) - int(grace / 0.05)
        times = sorted((self.arrived[s] - self.sent[s]) * 1000 for s in range(first, last) if s in self.arrived)
        lost = (last - first) - len(times)
        p99 = times[min(len(times) - 1, int(len(times) * 0.99))] if times else float("nan")
        median = statistics.median(times) if times else float("nan")
        answered = (self.replies - replies) / max(1, self.probes - probes)
        return median, p99, lost, answered


def move_frame(counter, seq):
    """A move report carrying the player's force counter, to a place that names its sequence number:
    x counts up, y counts the rounds (near where new players start, away from the level's links)."""
    return plain_frame(b"\x04" + bytes([counter]) + u24(430 + seq % 100) + u24(500 + seq // 100)
                       + bytes([100, 0, 0, 0, 3]))


def moved(head):
    """The mover and the sequence number of a move another player is told of; None for other messages."""
    if head[:1] != b"\x06" or len(head) < 10:
        return None
    x, y = int.from_bytes(head[4:7], "little"), int.from_bytes(head[7:10], "little")
    return int.from_bytes(head[1:4], "little"), (y - 500) * 100 + x - 430


class Mover:
    """A player that moves: it learns its force counter by a push of nothing (a move report must
    carry it), then hands what it receives to on_message (None: reads without looking)."""

    def __init__(self, account, on_message=None, source=None, keep_alive=False):
        self.counter = None
        learnt = threading.Event()
        pushed = threading.Event()

        def learn(head, size):
            if learnt.is_set():
                if self.on_message:
                    self.on_message(head, size)
            elif pushed.is_set() and head[:1] == b"\x07" and int.from_bytes(head[1:4], "little") == self.player.net_id:
                at = head.find(b"\x37", 4)
                if 0 < at < len(head) - 1:
                    self.counter = head[at + 1]
                    learnt.set()

        self.on_message = on_message
        self.player = Player(account, learn, keep_alive, source=source)
        pushed.set()
        self.player.send(plain_frame(b"\x0e\x00" + u24(0) + b"\x03" + u24(480) + u24(512)))
        if not learnt.wait(10):
            raise RuntimeError("no force counter for " + account.decode())
        if not on_message:
            self.player.on_message = None
        self.sent = {}  # sequence number: when its move was sent
        self.seq = 0

    def move(self):
        self.sent[self.seq] = time.perf_counter()
        self.player.send(move_frame(self.counter, self.seq))
        self.seq += 1

    def sequence_of(self, head, last):
        """The sequence number of the move another player is told of (its place names it)."""
        seen = moved(head)
        return seen[1] if seen else None


class Walker(Mover):
    """A player walking about as a client reports it, ten times a second: its place, speeds and
    direction, a step of 6 pixels at a time (3 pixels a unit of game time) in one direction for one
    to four seconds, then a turn, now and then a stop of half a second to one and a half; its action
    and animation (walk, idle) as properties when it starts and stops. Places repeat, so a move is
    known by the first move sent after the last one seen with the same place, speeds and
    direction."""

    AREA = (64, 128, 900, 900)  # away from the level's links, on the right and top edges
    STEP = 6

    def __init__(self, account, rng, source=None):
        super().__init__(account, source=source, keep_alive=True)  # it waits while a watcher catches up
        self.rng = rng
        left, top, right, bottom = self.AREA
        self.x, self.y = rng.randrange(left, right), rng.randrange(top, bottom)
        self.dir = rng.randrange(4)
        self.walking = False
        self.ticks_left = 0  # moves until the next turn or stop
        self.seqs = {}  # (place, speeds, direction): its sequence numbers, in order

    def _properties(self, action, ani):
        return plain_frame(b"\x07" + bytes([self.counter, 35, action, 36, len(ani)]) + ani)

    def move(self):
        left, top, right, bottom = self.AREA
        if self.ticks_left <= 0:
            if self.walking and self.rng.random() < 0.2:  # a stop: it says so and stands
                self.walking = False
                self.ticks_left = self.rng.randrange(5, 16)
                self._report(0, 0)
                self.player.send(self._properties(0, b"idle.qani"))
                return
            if not self.walking:
                self.player.send(self._properties(1, b"walk.qani"))
            self.walking = True
            self.dir = self.rng.randrange(4)
            self.ticks_left = self.rng.randrange(10, 41)
        self.ticks_left -= 1
        if not self.walking:
            return
        dx, dy = ((0, -1), (-1, 0), (0, 1), (1, 0))[self.dir]
        if not (left <= self.x + dx * self.STEP < right and top <= self.y + dy * self.STEP < bottom):
            self.dir ^= 2  # back from the edge of its area
            dx, dy = -dx, -dy
        self.x += dx * self.STEP
        self.y += dy * self.STEP
        self._report(dx * 300, dy * 300)

    def _report(self, hspeed, vspeed):
        body = (u24(self.x) + u24(self.y) + struct.pack("<hh", hspeed, vspeed) + bytes([self.dir]))
        self.seqs.setdefault(body, []).append(self.seq)
        self.sent[self.seq] = time.perf_counter()
        self.player.send(plain_frame(b"\x04" + bytes([self.counter]) + body))
        self.seq += 1

    def sequence_of(self, head, last):
        seqs = self.seqs.get(bytes(head[4:15]), [])
        at = bisect.bisect_right(seqs, last)
        return seqs[at] if at < len(seqs) else None


class MoveDelays:
    """What one player sees of others' moves: the delay of each move it is told of, and the last."""

    def __init__(self):
        self.movers = {}  # net id: Mover
        self.delays = []
        self.last = {}  # net id: last sequence number seen

    def take(self, head):
        if head[:1] != b"\x06" or len(head) < 15:
            return
        mover = self.movers.get(int.from_bytes(head[1:4], "little"))
        seq = mover.sequence_of(head, self.last.get(mover.player.net_id, -1)) if mover else None
        sent = mover.sent.get(seq) if mover else None
        if sent is not None:
            self.delays.append((time.perf_counter() - sent) * 1000)
            self.last[mover.player.net_id] = seq

    def caught_up(self):
        return all(self.last.get(i) == m.seq - 1 for i, m in self.movers.items())

    def wait(self, reader, limit):
        """Waits until the reader saw every mover's last move (or left, or the time is up)."""
        end = time.monotonic() + limit
        while time.monotonic() < end and not reader.closed.is_set() and not self.caught_up():
            time.sleep(0.1)

    def text(self):
        return (f"p50 {percentile(self.delays, 0.5):.0f} ms, p99 {percentile(self.delays, 0.99):.0f} ms "
                f"({len(self.delays)} moves seen)")


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))] if ordered else float("nan")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / 100.0


def run_joined(server_pid, seconds, only=None):
    """Runs the phases (only those named in only, when given; "none" is the quiet baseline)."""
    bystanders = Bystanders(0)
    victims = [Player(b"victim%d" % i, lambda head, size: None, True) for i in range(5)]
    counter = [0]

    def attacker():
        counter[0] += 1
        return Player(b"attacker%d" % counter[0])

    # Built ahead: compressing 8.5 MB takes the interpreter for a while.
    big_relays = {}

    def big_relay(net_id):
        if net_id not in big_relays:
            big_relays[net_id] = compressed_frame(b"\x12" + u24(net_id) + u24(8500000) + bytes(8500000))
        return big_relays[net_id]

    for v in victims:
        big_relay(v.net_id)

    def relay_8mb(a, stop):
        frames = [big_relay(v.net_id) for v in victims]
        while not stop.is_set() and not a.closed.is_set():
            for frame in frames:
                a.send(frame)
            time.sleep(0.05)

    chat = b"\x25" + struct.pack("<H", 60000) + b"c" * 60000
    chat_frame = compressed_frame(b"\x07\x00" + chat * 150)

    def chat_x150(a, stop):
        while not stop.is_set() and not a.closed.is_set():
            a.send(chat_frame)
            time.sleep(0.05)

    def relay_64k(a, stop):
        frames = [compressed_frame(*[b"\x12" + u24(v.net_id) + u24(64000) + bytes(64000)] * 16) for v in victims]
        while not stop.is_set() and not a.closed.is_set():
            for frame in frames:
                a.send(frame)

    def bulk(size):
        frame = compressed_frame(b"\x02" + bytes(size - 1))

        def attack(a, stop):
            while not stop.is_set() and not a.closed.is_set():
                a.send(frame)

        return attack

    def junk_udp(a, stop):
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        body = b"j" * 24
        n = 0
        while not stop.is_set():
            tick = time.monotonic() + 0.01
            for _ in range(200):
                n += 1
                sender.sendto(u24(0xFFF000 + n % 4096) + u24(n & 0xFFFFFF) + body, ("127.0.0.1", UDP_PORT))
            time.sleep(max(0.0, tick - time.monotonic()))
        sender.close()

    def every_tick(players_and_frames, stop):
        """Each player sends its frame every 25 ms, as long as the phase lasts."""
        def send(player, frame):
            player.sock.settimeout(None)  # a send cut short would break the stream
            while not stop.is_set() and not player.closed.is_set():
                player.send(frame)
                time.sleep(0.025)
        threads = [threading.Thread(target=send, args=pf, daemon=True) for pf in players_and_frames]
        for t in threads:
            t.start()

    def relay_frame(net_id, size=65536):
        return plain_frame(b"\x12" + u24(net_id) + u24(size) + os.urandom(size))

    def slow_readers(stop):
        readers = [Player(b"slow%d%d" % (len(rows), i), read_rate=20000, keep_alive=True) for i in range(8)]
        every_tick([(r, relay_frame(r.net_id)) for r in readers], stop)
        return readers, readers, None

    def slow_victim(stop):
        victim = Player(b"slowvictim%d" % len(rows), read_rate=1000000, keep_alive=True)
        attackers = [attacker() for _ in range(4)]
        every_tick([(a, relay_frame(victim.net_id)) for a in attackers], stop)
        return [victim], attackers, None

    def chat_fan_out(stop):
        readers = [Player(b"fan%d%d" % (len(rows), i), read_rate=300000, keep_alive=True) for i in range(6)]
        a = attacker()
        chat = b"\x07\x00\x25" + struct.pack("<H", 65534) + os.urandom(65534)
        every_tick([(a, plain_frame(chat))], stop)
        return readers, [a], None

    def script_cost(stop):
        attackers = [attacker() for _ in range(4)]
        every_tick([(a, plain_frame(*[b"\xc9"] * 128)) for a in attackers], stop)
        return [], attackers, None

    def walk(movers, stop, chatter=None):
        """Each mover moves every 100 ms until the phase ends, each on a clock of its own (spread
        over the 100 ms, as clients' are), and the chatter says a line every 500 ms; returns the
        count of lines said, as it goes."""
        said = [0]

        slots = min(len(movers), 10)  # 10 ms apart: the interpreter wakes no more often than that

        def run():
            start = time.monotonic()
            rounds = 0
            while not stop.is_set():
                for i, m in enumerate(movers):
                    if i * slots % len(movers) < slots:  # the first of a slot
                        time.sleep(max(0.0, start + (rounds + i / len(movers)) * 0.1 - time.monotonic()))
                    m.move()
                if chatter and chatter.seq % 5 == 1:
                    line = b"line %d" % said[0]
                    chatter.player.send(plain_frame(b"\x07\x00\x25" + struct.pack("<H", len(line)) + line))
                    said[0] += 1
                rounds += 1
                time.sleep(max(0.0, start + rounds * 0.1 - time.monotonic()))

        threading.Thread(target=run, daemon=True).start()
        return said

    def table_writes(stop):
        delays = MoveDelays()
        table_bytes = {}

        def counting(key, also=None):
            table_bytes[key] = 0

            def take(head, size):
                if head[:1] == b"\x25":
                    table_bytes[key] += 0 if stop.is_set() else size + 3
                elif also:
                    also(head)
            return take

        neighbour = Mover(b"neighbour%d" % len(rows))
        delays.movers[neighbour.player.net_id] = neighbour
        fast = Player(b"tablefast%d" % len(rows), counting("fast"), True)
        slow = Player(b"tableslow%d" % len(rows), counting("slow", delays.take), True, read_rate=32000, window=4096)
        writers = [attacker() for _ in range(8)]
        every_tick([(w, plain_frame(*[b"\xc8"] * 128)) for w in writers], stop)
        walk([neighbour], stop)

        def finish(seconds):
            delays.wait(slow, 10)
            return (f"table message bytes a second (inflated) to a full-speed player "
                    f"{table_bytes['fast'] / seconds:,.0f}, "
                    f"to the 256 kbit/s one {table_bytes['slow'] / seconds:,.0f}; "
                    f"a neighbour's moves seen by the 256 kbit/s one: {delays.text()}")
        return [fast, slow, neighbour.player], writers, finish

    def relay_to_slow(stop):
        delays = MoveDelays()
        neighbour = Mover(b"neighbour%d" % len(rows))
        delays.movers[neighbour.player.net_id] = neighbour
        lines = set()

        def take(head, size):
            if head[:1] == b"\x07" and head[1:4] == u24(neighbour.player.net_id) and b"line " in head:
                lines.add(head)
            else:
                delays.take(head)

        victim = Player(b"relayvictim%d" % len(rows), take, True, read_rate=32000, window=4096)
        attackers = [attacker() for _ in range(4)]
        every_tick([(a, relay_frame(victim.net_id)) for a in attackers], stop)
        said = walk([neighbour], stop, neighbour)

        def finish(seconds):
            delays.wait(victim, 15)
            return (f"{len(lines)} of {said[0]} chat lines of a neighbour seen by the victim "
                    f"({len(lines) / max(1, said[0]):.0%}); his moves seen by the victim: {delays.text()}")
        return [victim, neighbour.player], attackers, finish

    def crowd(stop):
        delays = MoveDelays()
        watcher = Player(b"crowdwatcher%d" % len(rows), lambda head, size: delays.take(head), True,
                         read_rate=24000, window=4096)
        # What the crowd's messages take on a link that keeps up.
        full = Player(b"crowdfull%d" % len(rows), keep_alive=True)
        movers = [None] * 200

        def join(address):  # eight from each address, as many hosts would come
            for i in range(address * 8, address * 8 + 8):
                movers[i] = Walker(b"crowd%d_%d" % (len(rows), i), random.Random(i),
                                   source=f"127.0.4.{address + 1}")

        joins = [threading.Thread(target=join, args=(a,)) for a in range(len(movers) // 8)]
        for t in joins:
            t.start()
        for t in joins:
            t.join()
        for m in movers:
            delays.movers[m.player.net_id] = m
        reading = Discard([m.player for m in movers])
        counts = [(time.monotonic(), watcher.received, full.received)]

        def count_at_stop():
            stop.wait()
            counts.append((time.monotonic(), watcher.received, full.received))

        threading.Thread(target=count_at_stop, daemon=True).start()
        walk(movers, stop)

        def finish(seconds):
            (started, received, full_received), (stopped, watcher_received, full_received_then) = counts
            link = (watcher_received - received) / (stopped - started)
            offered = (full_received_then - full_received) / (stopped - started)
            moves = sum(m.seq for m in movers)
            delays.wait(watcher, 30)
            reading.stop()
            return (f"moves seen by the 192 kbit/s watcher: {delays.text()} of {moves} sent; the crowd's "
                    f"messages took {offered:,.0f} bytes a second of a full-speed player's link, the "
                    f"watcher's link carried {link:,.0f} of its 24,000; server RSS "
                    f"{resident_mib(server_pid)} MiB once he caught up")
        return [watcher, full] + [m.player for m in movers], [], finish

    # An attack of one player at a time (a closed one is replaced), or a phase with players of its own.
    phases = [("none", None), ("relay 8.5 MB", relay_8mb), ("chat x150", chat_x150),
              ("relay 64 KB", relay_64k), ("bulk 9.8 MB", bulk(9800000)), ("bulk 1 MB", bulk(1000000)),
              ("junk UDP", junk_udp)]
    phases += [(name, ("own", setup)) for name, setup in
               [("slow readers", slow_readers), ("slow victim", slow_victim), ("chat fan-out", chat_fan_out),
                ("script cost", script_cost), ("table writes", table_writes), ("relay to slow", relay_to_slow),
                ("crowd", crowd)]]
    if only:
        phases = [p for p in phases if p[0] in only]
    rows = []
    figures = []
    time.sleep(1)
    for name, attack in phases:
        if bystanders.listener.closed.is_set() or bystanders.relayer.closed.is_set():
            bystanders.stop.set()  # dropped by the attack before: a new pair for this one
            bystanders = Bystanders(len(rows))
            time.sleep(1)
        stop = threading.Event()
        attackers = []
        phase_victims = victims
        finish = None  # the phase's own figures, once it is over
        if isinstance(attack, tuple):  # the phase's players join before it is measured
            phase_victims, attackers, finish = attack[1](stop)
        mark = bystanders.mark()
        cpu = cpu_seconds(server_pid)
        start = time.monotonic()
        if attack and not isinstance(attack, tuple):
            def run():
                while not stop.is_set():
                    a = attacker()
                    attackers.append(a)
                    attack(a, stop)
                    if not a.closed.wait(0.2) or stop.is_set():
                        stop.wait()
            threading.Thread(target=run, daemon=True).start()
        rss = 0
        while time.monotonic() - start < seconds:
            rss = max(rss, resident_mib(server_pid))
            time.sleep(0.1)
        stop.set()
        elapsed = time.monotonic() - start
        used = (cpu_seconds(server_pid) - cpu) / elapsed
        median, p99, lost, answered = bystanders.report(mark)
        if finish:
            figures.append((name, finish(elapsed)))
        dropped = sum(v.closed.is_set() for v in phase_victims)
        closed = sum(a.closed.is_set() for a in attackers if a not in phase_victims)
        count = len([a for a in attackers if a not in phase_victims])
        rows.append((name, median, p99, lost, answered, dropped, len(phase_victims), closed, count, used, rss))
        for a in attackers + (phase_victims if phase_victims is not victims else []):
            a.close()
        bystanders.settle()
        victims = [v if not v.closed.is_set() else Player(b"victim%d%d" % (len(rows), i), lambda head, size: None, True)
                   for i, v in enumerate(victims)]
        time.sleep(1)
    bystanders.stop.set()
    print(f"{'attack':14} {'relay p50':>10} {'relay p99':>10} {'lost':>5} {'UDP answered':>13} "
          f"{'victims dropped':>16} {'attackers closed':>17} {'server CPU':>11} {'peak RSS':>9}")
    for name, median, p99, lost, answered, dropped, of, closed, count, used, rss in rows:
        print(f"{name:14} {median:8.1f}ms {p99:8.1f}ms {lost:5d} {answered:12.0%} {dropped:13d}/{of:<2d} "
              f"{closed:13d}/{count:<3d} {used:10.0%} {rss:6d} MiB")
    for name, text in figures:
        print(f"{name:14} {text}")
