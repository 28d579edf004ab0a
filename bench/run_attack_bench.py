#!/usr/bin/env python3
"""Measures how the server greets a normal client while it is under attack.

Starts the server binary on a copy of the sample world (as the run command does, on the same
fixed ports, so stop any other server first), with a stand-in account service on loopback that
answers no token check for a minute. Then, all at once:

  * 1,000 idle connections to the file port, eight from each of 125 loopback addresses;
  * 70 slow connections to the game port from 127.0.0.1, each sending one byte every 15 s;
  * 200 logins waiting on the slow service, eight from each of 25 loopback addresses;

and, from 127.0.0.2 as another host would, a normal client that connects, sends its version and
waits for the greeting, again and again. Prints the greeting latency (median, 99th percentile),
the server's resident memory and thread count during the attack (largest sample), and how many
connections the server held.

With --joined it runs instead the attacks of joined players (bench/attack_joined.py), phase after
phase, against a bystander's relay time; --phases picks some of them by name (comma-separated).
With --ports it runs instead the port attacks (bench/attack_ports.py: reconnecting holders of
every place, a big zip member for many file clients) against a fresh client's success rate.
With --files it runs instead the file-port attacks on descriptors and memory
(bench/attack_files.py), each on a server of its own: file clients holding files open under a
limit of 1,024 descriptors, against a fresh client's greetings and joins; 512 slow file clients,
against the server's memory.
With --logins it runs instead the login and fairness attacks (bench/attack_logins.py: wrong UDP
keys from a player's host, many costly clients, logins behind a slow account service).
UDP port 1000 needs root (or a private network namespace in which one is root:
`unshare -rn sh -c 'ip link set lo up && python3 bench/run_attack_bench.py --joined'`).

usage: bench/run_attack_bench.py [--server build/server/brivell-server] [--sample sample] [--seconds 30]
       bench/run_attack_bench.py --joined [--server ...] [--seconds 8 (each phase)] [--phases ...]
       bench/run_attack_bench.py --ports [--server ...] [--seconds 20 (each phase)]
       bench/run_attack_bench.py --files [--server ...] [--seconds 20 (each phase)]
       bench/run_attack_bench.py --logins [--server ...] [--seconds 10 (the flood of costly clients)]
"""
import argparse
import fcntl
import http.server
import os
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import attack_files
import attack_joined
import attack_logins
import attack_ports
from attack_common import FILE_PORT, GAME_PORT, VERSION, answer, connect, frame, login_message, rss_mib, threads

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class SlowService(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        time.sleep(60)
        answer(self, False)

    def log_message(self, *args):
        pass


class AcceptingService(SlowService):
    def do_GET(self):
        answer(self, True)


def read_message(s):
    """The first message body of the first frame (greetings are small and uncompressed)."""
    data = b""
    while len(data) < 4 or len(data) < 4 + (int.from_bytes(data[:3], "little")):
        chunk = s.recv(65536)
        if not chunk:
            return None
        data += chunk
    return data[7:]


def greeting_latency():
    start = time.perf_counter()
    s = connect(GAME_PORT, "127.0.0.2")
    if s is None:
        return None
    try:
        s.sendall(VERSION)
        hello = read_message(s)
    except OSError:
        hello = None
    finally:
        s.close()
    return (time.perf_counter() - start) * 1000 if hello and hello[0] == 0 else None


def still_open(sockets):
    """How many of the sockets the server has not closed."""
    held = 0
    for s in sockets:
        if s is None:
            continue
        try:
            s.setblocking(False)
            held += s.recv(1, socket.MSG_PEEK) != b""
        except BlockingIOError:
            held += 1
        except OSError:
            pass
    return held


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(ROOT, "build/server/brivell-server"))
    parser.add_argument("--seconds", type=float, default=None)
    parser.add_argument("--joined", action="store_true")
    parser.add_argument("--phases", default=None, help="joined phases to run, comma-separated")
    parser.add_argument("--sample", default=os.path.join(ROOT, "sample"),
                        help="the world to copy (another revision's sample, for its scripts)")
    parser.add_argument("--ports", action="store_true")
    parser.add_argument("--files", action="store_true")
    parser.add_argument("--logins", action="store_true")
    args = parser.parse_args()

    accepting = args.joined or args.files
    handler = AcceptingService if accepting else attack_logins.LoginService if args.logins else SlowService
    service = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if args.logins:
        service.socket.listen(1024)  # the server's checks connect all at once
    service.daemon_threads = True
    threading.Thread(target=service.serve_forever, daemon=True).start()

    # The end-to-end tests use the same ports and take this lock while a server of theirs runs.
    lock = open("/tmp/brivell-e2e-ports.lock", "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    if args.files:
        # 512 clients and more: this process needs more descriptors than the usual 1,024.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        phases = [(attack_files.run_descriptors, 1024), (attack_files.run_slow_clients, hard)]
        for run, descriptors in phases:
            server, world = start_server(args, service, attack_files.limit_descriptors(descriptors))
            try:
                run(server.pid, args.seconds or 20.0)
            finally:
                stop_server(server, world)
        return
    server, world = start_server(args, service)
    try:
        if args.joined:
            attack_joined.run_joined(server.pid, args.seconds or 8.0,
                                     args.phases.split(",") if args.phases else None)
            return
        if args.ports:
            attack_ports.run_ports(server.pid, args.seconds or 20.0)
            return
        if args.logins:
            attack_logins.run_logins(server.pid, attack_logins.Console(server.stdout), args.seconds or 10.0)
            return
        args.seconds = args.seconds or 30.0
        quiet = [greeting_latency() for _ in range(20)]

        idle = [connect(FILE_PORT, f"127.0.1.{1 + i // 8}") for i in range(1000)]
        slow = [connect(GAME_PORT, "127.0.0.1") for _ in range(70)]
        stop = threading.Event()

        def trickle():
            while not stop.wait(15):
                for s in slow:
                    try:
                        if s:
                            s.send(b"\x40")
                    except OSError:
                        pass

        threading.Thread(target=trickle, daemon=True).start()
        logins = []
        for i in range(200):
            s = connect(GAME_PORT, f"127.0.2.{1 + i // 8}")
            if s is None:
                continue
            try:
                s.sendall(VERSION)
                read_message(s)
                s.sendall(frame(login_message(b"player%d" % i, b"token")))
                logins.append(s)
            except OSError:
                s.close()

        latencies, failures, rss, most_threads = [], 0, 0, 0
        end = time.monotonic() + args.seconds
        while time.monotonic() < end:
            latency = greeting_latency()
            if latency is None:
                failures += 1
            else:
                latencies.append(latency)
            rss, most_threads = max(rss, rss_mib(server.pid)), max(most_threads, threads(server.pid))
            time.sleep(0.05)
        stop.set()

        latencies.sort()
        p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))] if latencies else float("nan")
        print(f"quiet greeting:      median {statistics.median(q for q in quiet if q is not None):.2f} ms")
        print(f"greeting under attack: median {statistics.median(latencies):.2f} ms, "
              f"99th percentile {p99:.2f} ms ({len(latencies)} greetings, {failures} failed)")
        print(f"server during attack: RSS {rss} MiB at most, {most_threads} threads at most")
        print(f"held by the server:  {still_open(idle)} of 1000 idle file clients, "
              f"{still_open(slow)} of 70 slow connections, {still_open(logins)} of 200 logins")
    finally:
        stop_server(server, world)


def start_server(args, service, preexec=None):
    """The server on a fresh copy of the sample world, greeting; with the process set up by
    preexec, when given."""
    world = tempfile.mkdtemp(prefix="attack-bench-")
    shutil.copytree(args.sample, world, dirs_exist_ok=True)
    if args.ports:
        attack_ports.make_member_archive(world)
    if args.files:
        attack_files.make_big_files(world)
        for account in ("walker", "later"):
            attack_files.write_account(world, account, "square.nw")
    if args.logins:
        attack_logins.prepare_world(world)
    with open(os.path.join(world, "serverConfig.json"), "w") as f:
        f.write('{"accountServiceUrl": "http://127.0.0.1:%d/"}' % service.server_address[1])
    server = subprocess.Popen([os.path.abspath(args.server)], cwd=world, preexec_fn=preexec,
                              stdout=subprocess.PIPE if args.logins else subprocess.DEVNULL)
    for _ in range(100):
        if greeting_latency() is not None:
            return server, world
        time.sleep(0.1)
    stop_server(server, world)
    sys.exit("the server did not start (is another one running on its ports?)")


def stop_server(server, world):
    server.terminate()
    server.wait(10)
    shutil.rmtree(world, ignore_errors=True)


if __name__ == "__main__":
    main()
