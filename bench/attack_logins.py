"""The login and fairness attacks of run_attack_bench.py, each in a phase of its own:

  UDP lockout     32 wrong keys for a player's id from his own host (another port) before his first
                  correctly keyed datagram, and again after he announced a new port (message 15);
                  then 40 probes of his from the port he announced: the share answered
  costly clients  64 joined clients each sending messages to a script handler of 2,000 steps as
                  fast as the server takes them: a player's 50 ms script timer's rate against its rate before the
                  flood, a bystander pair's relay time (median, 99th percentile), the server's CPU
  slow logins     an account service that answers every check of a name starting with "slow" in
                  3 s; 64 addresses x 8 connections log in with wrong tokens, reconnecting as soon
                  as they are answered or closed: how long an honest login from another address
                  takes to join (median of a few tries), and how many checks the service received

Other names are answered at once (accepted when their token is "secret"), so the players of the
other phases join without waiting.
"""
import http.server
import queue
import socket
import statistics
import threading
import time
import urllib.parse

from attack_common import GAME_PORT, JOIN, UDP_PORT, VERSION, Messages, answer, connect, frame, login_message, u24
from attack_joined import Bystanders, Player, cpu_seconds

# Appended to the world's server script: a costly handler, and a timer whose runs a message prints.
SCRIPT = """
registerServerPackage(202, function(type, player)
{
    var s = 0;
    for (var i = 0; i < 2000; i++)
        s += i;
});
registerServerPackage(204, function(type, player) { println("timer runs " $ player.runs); });
registerServerPackage(205, function(type, player)
{
    player.runs = 0;
    player.setTimer(0.05, "tick");
});
registerGameEvent(GAME_EVENT_PLAYER_TIMER, function(player, name)
{
    player.runs += 1;
    player.setTimer(0.05, "tick");
});
"""

SLOW_CHECK_SECONDS = 3.0


class LoginService(http.server.BaseHTTPRequestHandler):
    """The account service: checks of "slow" names take 3 s; counts the checks it received."""

    checks = 0
    lock = threading.Lock()

    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        with LoginService.lock:
            LoginService.checks += 1
        if query.get("username", [""])[0].startswith("slow"):
            time.sleep(SLOW_CHECK_SECONDS)
        answer(self, query.get("token", [""])[0] == "secret")

    def log_message(self, *args):
        pass


def prepare_world(world):
    with open(f"{world}/serverscript.sgs", "a") as f:
        f.write(SCRIPT)


class Console:
    """The server's standard output, read line by line by a thread; timer lines are handed over."""

    def __init__(self, stream):
        self.timer_runs = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            if line.startswith(b"timer runs "):
                self.timer_runs.put((int(line[11:]), time.monotonic()))


def udp_lockout():
    """The share of a player's probes answered after wrong keys from his host, in both cases."""
    rows = []
    for case in ("before his first datagram", "after a new port"):
        player = Player(b"udpvictim%d" % len(rows))
        if case == "after a new port":
            old = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            old.bind(("127.0.0.1", 0))
            old.settimeout(0.5)
            player.send(frame(b"\x0f" + u24(old.getsockname()[1])))
            time.sleep(0.3)
            old.sendto(u24(player.net_id) + u24(player.udp_key) + b"\x11", ("127.0.0.1", UDP_PORT))
            try:
                old.recv(64)
            except OSError:
                pass
            old.close()
        own = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        own.bind(("127.0.0.1", 0))
        own.settimeout(0.2)
        player.send(frame(b"\x0f" + u24(own.getsockname()[1])))
        time.sleep(0.3)
        guesser = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for guess in range(32):
            wrong = (player.udp_key + 1 + guess) % 16777215
            guesser.sendto(u24(player.net_id) + u24(wrong) + b"\x11", ("127.0.0.1", UDP_PORT))
        time.sleep(0.3)
        probes, answered = 40, 0
        for _ in range(probes):
            own.sendto(u24(player.net_id) + u24(player.udp_key) + b"\x11", ("127.0.0.1", UDP_PORT))
            try:
                answered += own.recv(64) == b"\x16"
            except OSError:
                pass
        rows.append((case, answered / probes))
        guesser.close()
        own.close()
        player.close()
    return rows


def costly_clients(server_pid, console, seconds):
    """The timer's rate quiet and under the flood, and the bystanders' relay time under it."""
    timer = Player(b"timer", keep_alive=True)
    timer.send(frame(b"\xcd"))

    def runs():
        timer.send(frame(b"\xcc"))
        return console.timer_runs.get(timeout=30)

    def rate(start, end):
        return (end[0] - start[0]) / (end[1] - start[1])

    time.sleep(0.5)
    start = runs()
    time.sleep(3)
    quiet = rate(start, runs())

    bystanders = Bystanders(100)
    time.sleep(1)
    attackers = []
    joining = [threading.Thread(target=lambda k=k: attackers.extend(
        Player(b"costly%d" % (k * 8 + i)) for i in range(8))) for k in range(8)]
    for t in joining:
        t.start()
    for t in joining:
        t.join()
    stop = threading.Event()
    flood = frame(*[b"\xca"] * 128)

    def send(player):
        player.sock.settimeout(None)  # a send cut short would break the stream
        while not stop.is_set() and not player.closed.is_set():
            player.send(flood)

    for a in attackers:
        threading.Thread(target=send, args=(a,), daemon=True).start()
    time.sleep(1)
    mark = bystanders.mark()
    cpu = cpu_seconds(server_pid)
    start = runs()
    time.sleep(seconds)
    end = runs()
    flooded = rate(start, end)
    used = (cpu_seconds(server_pid) - cpu) / (end[1] - start[1])
    median, p99, lost, _ = bystanders.report(mark)
    stop.set()
    bystanders.stop.set()
    for p in attackers + [timer, bystanders.listener, bystanders.relayer]:
        p.close()
    return quiet, flooded, median, p99, lost, used, len(attackers)


def join_time(source, account, limit):
    """Seconds from connecting to the join message for a login with the right token; None: none came."""
    start = time.monotonic()
    s = connect(GAME_PORT, source, 1)
    if s is None:
        return None
    decoder = Messages()
    try:
        s.sendall(VERSION)
        time.sleep(0.1)
        s.sendall(frame(login_message(account)))
        while time.monotonic() - start < limit:
            try:
                chunk = s.recv(1 << 16)
            except socket.timeout:
                continue
            if not chunk:
                return None
            if any(m[:1] == bytes([JOIN]) for m in decoder.feed(chunk)):
                return time.monotonic() - start
    except OSError:
        return None
    finally:
        s.close()
    return None


def slow_logins(tries):
    """Honest join times under the login flood, the checks received and the flood's logins sent."""
    stop = threading.Event()
    sent = [0]
    lock = threading.Lock()

    def attack(source, wrong):
        while not stop.is_set():
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind((source, 0))
            s.settimeout(1)
            try:
                s.connect(("127.0.0.1", GAME_PORT))
                s.sendall(VERSION)
                s.recv(1 << 16)
                s.sendall(frame(wrong))
                with lock:
                    sent[0] += 1
                while not stop.is_set():  # until answered or closed
                    try:
                        if not s.recv(1 << 16):
                            break
                    except socket.timeout:
                        pass
            except OSError:
                time.sleep(0.05)
            finally:
                s.close()

    checks = LoginService.checks
    begin = time.monotonic()
    threads = [threading.Thread(target=attack, args=(f"127.0.3.{1 + i // 8}",
                                                     login_message(b"slowattacker%d" % i, b"wrong")), daemon=True)
               for i in range(512)]
    for t in threads:
        t.start()
    time.sleep(SLOW_CHECK_SECONDS + 1)
    times = [join_time(f"127.0.4.{1 + i}", b"slowhonest%d" % i, 60.0) for i in range(tries)]
    received = LoginService.checks - checks
    elapsed = time.monotonic() - begin
    stop.set()
    for t in threads:
        t.join(5)
    return times, received, elapsed, sent[0]


def run_logins(server_pid, console, seconds, tries=3):
    time.sleep(1)
    udp = udp_lockout()
    quiet, flooded, median, p99, lost, used, attackers = costly_clients(server_pid, console, seconds)
    times, received, elapsed, sent = slow_logins(tries)

    print("UDP lockout (32 wrong keys from the player's host):")
    for case, share in udp:
        print(f"  {case:26} his probes answered {share:4.0%}")
    print(f"costly clients ({attackers} flooding a handler of 2,000 steps):")
    print(f"  50 ms timer {flooded:5.1f} runs/s under the flood, {quiet:5.1f} quiet ({flooded / quiet:4.0%})")
    print(f"  bystander relay p50 {median:6.1f} ms, p99 {p99:6.1f} ms, {lost} lost; server CPU {used:4.0%}")
    print(f"slow logins (64 addresses x 8 connections, wrong tokens, checks of {SLOW_CHECK_SECONDS:.0f} s):")
    joined = [t for t in times if t is not None]
    shown = ", ".join("none" if t is None else f"{t:.1f}" for t in times)
    median_join = f"{statistics.median(joined):.1f} s" if joined else "-"
    print(f"  honest join: median {median_join}, {len(joined)} of {len(times)} joined within 60 s (tries: {shown} s)")
    print(f"  account service: {received} checks in {elapsed:.0f} s ({received / elapsed:.1f}/s), "
          f"{sent} wrong logins sent")
