#!/usr/bin/env python3
"""Runs the script-engine benchmark programs with our runner and with lua5.4, interleaved.

Prints, per program, the median wall time of each engine, the ratio ours/Lua, and the geometric
mean of the ratios. Every run's checksum line is checked against expected.txt.

With --chunks SGSVM, each program is first compiled to a stock compiled chunk by that stock VM
(its compile_sgs), and our runner's time on the chunk is compared with its time on the source
(ratio chunk/source) instead of Lua.

usage: bench/run_sgs_bench.py [--runs N] [--sgsrun build/sgs/sgsrun] [--lua lua5.4]
                              [--chunks path/to/sgsvm] [programs...]
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS_DIR = os.path.join(HERE, "sgs")


def load_expected():
    expected = {}
    with open(os.path.join(PROGRAMS_DIR, "expected.txt")) as f:
        for line in f:
            line = line.strip()
            if line:
                name, rest = line.split(" ", 1)
                expected[name] = rest
    return expected


def run_once(cmd, name, expected):
    start = time.perf_counter()
    proc = subprocess.run(cmd, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    out = proc.stdout.strip()
    if proc.returncode != 0 or out != expected:
        print(f"{name}: {' '.join(cmd)} printed {out!r} (exit {proc.returncode}), expected {expected!r}", file=sys.stderr)
        return None
    return elapsed


COMPILE_SCRIPT = (
    'include "io"; (b, e) = compile_sgs(io_file_read(argv[1]));'
    ' if(b === null){ printvar(e); } else io_file_write(argv[2], b);'
)


def compile_chunks(sgsvm, names, workdir):
    """Writes NAME.sgc for every program with the stock compiler; returns the paths by name."""
    script = os.path.join(workdir, "compile.sgs")
    with open(script, "w") as f:
        f.write(COMPILE_SCRIPT)
    chunks = {}
    for name in names:
        out = os.path.join(workdir, name + ".sgc")
        subprocess.run([sgsvm, "-p", script, os.path.join(PROGRAMS_DIR, name + ".sgs"), out], check=True)
        if not os.path.exists(out):
            sys.exit(f"{name}: the stock compiler wrote no chunk")
        chunks[name] = out
    return chunks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sgsrun", default=os.path.join(HERE, "..", "build", "sgs", "sgsrun"))
    parser.add_argument("--lua", default="lua5.4")
    parser.add_argument("--chunks", metavar="SGSVM", help="compare stock-compiled chunks with the source")
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()
    expected = load_expected()
    names = args.programs or sorted(expected)
    workdir = tempfile.TemporaryDirectory()
    chunks = compile_chunks(args.chunks, names, workdir.name) if args.chunks else {}
    ratios = []
    if chunks:
        print(f"{'program':10} {'chunk (s)':>9} {'src (s)':>9} {'ratio':>7}")
    else:
        print(f"{'program':10} {'ours (s)':>9} {'lua (s)':>9} {'ratio':>7}")
    for name in names:
        ours, lua = [], []
        source = os.path.join(PROGRAMS_DIR, name + ".sgs")
        for _ in range(args.runs):
            if chunks:
                ours.append(run_once([args.sgsrun, chunks[name]], name, expected[name]))
                lua.append(run_once([args.sgsrun, source], name, expected[name]))
                continue
            ours.append(run_once([args.sgsrun, source], name, expected[name]))
            lua.append(run_once([args.lua, os.path.join(PROGRAMS_DIR, name + ".lua")], name, expected[name]))
        if None in ours or None in lua:
            print(f"{name:10} wrong checksum: not timed")
            continue
        mo, ml = statistics.median(ours), statistics.median(lua)
        ratios.append(mo / ml)
        print(f"{name:10} {mo:9.3f} {ml:9.3f} {mo / ml:7.2f}")
    geo = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
    print(f"{'geomean':10} {'':9} {'':9} {geo:7.2f}")


if __name__ == "__main__":
    main()
