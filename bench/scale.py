#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The tables series: one gateway in tables mode at 1, 10, 100, 1 000 and 5 000 tables at once.

Usage: scale.py BUILD DATA.jsonl [--counts 1,10,…] [--repetitions N] [--classic]

Runs in a network namespace of its own (scripts/bench --tables), as root, with the descriptors'
limit raised. Each run is a fresh gateway (`Velmar_Web --tables T --hold 0`) and bench_load
processes, a process for each 1 250 tables (2 500 pages), all seated, then idle for a while, then
playing; the repetitions are interleaved, T rising within each. Every figure goes into DATA as a
"scale" record of one run; draw.py draws the page's tables and pictures from them.
--classic: one table only, through the classic gateway in front of Velmar_Server, to try the load
generator where no gateway has tables.
"""
import json
import math
import os
import queue
import resource
import signal
import socket
import subprocess
import sys
import threading
import time

COUNTS = [1, 10, 100, 1000, 5000]
REPETITIONS = 2
TABLES_PER_PROCESS = 1250
PORT = 4080
IDLE_SECONDS = 10
PLAY_SECONDS = 30
# In each process: tables seated halfway through the play, beside the others, and new tables that
# take the places the leavers free; the gateway makes 16 tables a second, 64 at once.
SPARE_PER_PROCESS = 4
FRESH_PER_PROCESS = 10
PATIENCE = 300  # s for any one step
# The gateway holds a descriptor for each page, for each seat's link to its table server and for
# each table server's pipes: six a table, as measured, and a few of its own.
DESCRIPTORS_PER_TABLE = 6
OWN_DESCRIPTORS = 200
QUIET_ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen")


class Failed(Exception):
    """A run that could not go on: what its processes did is written as its record."""


def say(text):
    print(f"scale.py: {text}", file=sys.stderr, flush=True)


def load_average():
    with open("/proc/loadavg", encoding="ascii") as load:
        return float(load.read().split()[0])


def cpu_seconds(pid):
    """Every thread's processor time, to the nanosecond, as the scheduler counts it."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat", encoding="ascii") as stat:
                total += int(stat.read().split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return total / 1e9


def cpu_of(pids):
    return sum(cpu_seconds(pid) for pid in pids)


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def children(pid):
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children", encoding="ascii") as listed:
            found += [int(child) for child in listed.read().split()]
    return found


def await_port(process):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        if process.poll() is not None:
            sys.exit(f"scale.py: {process.args[0]} ended with {process.returncode}")
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", PORT)) == 0:
                return
        time.sleep(0.02)
    sys.exit("scale.py: the gateway never listened")


class Load:
    """One bench_load process and the figures it printed."""

    def __init__(self, build, index, tables, classic):
        arguments = [os.path.join(build, "bench", "bench_load"), str(PORT), str(index), str(tables),
                     str(0 if classic else SPARE_PER_PROCESS)]
        self.process = subprocess.Popen(arguments + (["classic"] if classic else []),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.figures = {}
        # Its lines, read as they come, so that waiting for one has a bound.
        self.lines = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put("")

    def tell(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def await_line(self, word):
        """The figures it prints up to the line that is word alone."""
        deadline = time.monotonic() + PATIENCE
        while True:
            try:
                line = self.lines.get(timeout=max(0, deadline - time.monotonic()))
            except queue.Empty:
                raise Failed(f"bench_load did not say {word} in time")
            if not line:
                raise Failed(f"bench_load ended with {self.process.wait()}")
            name, *values = line.split()
            if name == word and not values:
                return
            self.figures[name] = [float(v) for v in values]

    def samples(self, name):
        return self.figures.get(name, [])

    def figure(self, name):
        return self.figures[name][0]


def percentiles(samples_ns, scale=1e-6):
    ordered = sorted(samples_ns)
    if not ordered:
        return {"count": 0}

    def rank(fraction):
        return ordered[min(len(ordered) - 1, max(0, math.ceil(fraction * len(ordered)) - 1))] * scale
    return {"count": len(ordered), "p50": rank(0.5), "p99": rank(0.99), "p999": rank(0.999),
            "max": ordered[-1] * scale}


def start_gateway(build, tables, classic):
    web = os.path.join(build, "web", "Velmar_Web")
    if classic:
        server = subprocess.Popen([os.path.join(build, "server", "Velmar_Server")], env=QUIET_ENV,
                                  stderr=subprocess.DEVNULL)
        time.sleep(1)
        gateway = subprocess.Popen([web, "--server", "127.0.0.1", "--hold", "0", "--quiet"],
                                   env=QUIET_ENV)
        return gateway, [server]
    return subprocess.Popen([web, "--tables", str(tables), "--hold", "0", "--quiet"],
                            env=QUIET_ENV), []


def fitting(tables):
    """The most tables, up to the count asked for, whose descriptors the gateway may hold."""
    limit = resource.getrlimit(resource.RLIMIT_NOFILE)[0]
    most = (limit - OWN_DESCRIPTORS) // DESCRIPTORS_PER_TABLE
    most -= math.ceil(most / TABLES_PER_PROCESS) * SPARE_PER_PROCESS
    return tables if tables <= most else most // 100 * 100


def all_seen(loads, word):
    for load in loads:
        load.await_line(word)


def watch_gone(pids, closing_ns, deadline):
    """Milliseconds from the close to each table server's end, polled every few milliseconds."""
    gone = {}
    while len(gone) < len(pids) and time.monotonic() < deadline:
        now = time.monotonic_ns()
        for pid in pids:
            if pid not in gone and not os.path.exists(f"/proc/{pid}/stat"):
                gone[pid] = (now - closing_ns) / 1e6
        time.sleep(0.005)
    return list(gone.values()), len(pids) - len(gone)


def run(build, tables, repetition, classic):
    say(f"{tables} tables, repetition {repetition}")
    count = max(1, math.ceil(tables / TABLES_PER_PROCESS))
    gateway, others = start_gateway(build, tables + count * SPARE_PER_PROCESS, classic)
    await_port(gateway)
    shares = [tables // count + (1 if i < tables % count else 0) for i in range(count)]
    loads = [Load(build, index, share, classic) for index, share in enumerate(shares)]
    try:
        return measure(gateway, others, loads, tables, repetition, classic)
    finally:
        for process in [load.process for load in loads] + [gateway] + others:
            if process.poll() is None:
                process.kill()
            process.wait()


def measure(gateway, others, loads, tables, repetition, classic):
    count = len(loads)
    all_seen(loads, "seated")
    servers = [p.pid for p in others] or children(gateway.pid)
    load_pids = [load.process.pid for load in loads]
    record = {"tables": tables, "repetition": repetition, "processes": count,
              "table_servers": len(servers),
              "tables_in_play": tables + (0 if classic else count * SPARE_PER_PROCESS)}
    record["seat_ms"] = percentiles(sum((l.samples("seat_ns") for l in loads), []))
    record["busy"] = sum(load.figure("busy") for load in loads)
    record["dropped_seating"] = sum(load.figure("dropped") for load in loads)

    # Idle: every table seated, nobody moving.
    before = (cpu_seconds(gateway.pid), cpu_of(servers), time.monotonic())
    time.sleep(IDLE_SECONDS)
    after = (cpu_seconds(gateway.pid), cpu_of(servers), time.monotonic())
    seconds = after[2] - before[2]
    record["idle_share"] = {"gateway": (after[0] - before[0]) / seconds,
                            "tables": (after[1] - before[1]) / seconds}

    before = (cpu_seconds(gateway.pid), cpu_of(servers), cpu_of(load_pids))
    for load in loads:
        load.tell(f"play {PLAY_SECONDS}")
    all_seen(loads, "played")
    after = (cpu_seconds(gateway.pid), cpu_of(servers), cpu_of(load_pids))
    moves = sum(load.figure("moves") for load in loads)
    record["moves"] = moves
    record["round_trip_ms"] = percentiles(sum((l.samples("move_rtt_ns") for l in loads), []))
    record["fresh_ms"] = percentiles(sum((l.samples("fresh_ns") for l in loads), []))
    record["cpu_us_per_move"] = {name: (a - b) * 1e6 / max(moves, 1) for name, a, b in
                                 zip(("gateway", "tables", "load"), after, before)}
    for name in ("unanswered", "chat_sent", "chat_lost", "chat_doubled", "chat_out_of_order"):
        record[name] = sum(load.figure(name) for load in loads)
    record["load_share"] = max(load.figure("cpu_share") for load in loads)
    servers = [p.pid for p in others] or children(gateway.pid)  # the spare tables' too
    record["memory_kib"] = {"gateway": pss_kib(gateway.pid),
                            "tables": sum(pss_kib(pid) for pid in servers)}
    record["descriptors"] = {"gateway": descriptors(gateway.pid),
                             "tables": sum(descriptors(pid) for pid in servers)}
    record["load1"] = load_average()

    if not classic:
        for load in loads:
            load.tell(f"end {FRESH_PER_PROCESS}")
        for load in loads:
            load.await_line("closing")
        deadline = time.monotonic() + 10
        closing = min(load.figure("closing_ns") for load in loads)
        gone, left_over = watch_gone(servers, closing, deadline)
        all_seen(loads, "ended")
        record["gone_ms"] = percentiles([ms * 1e6 for ms in gone])
        record["not_gone"] = left_over
        record["left_ms"] = percentiles(sum((l.samples("left_ns") for l in loads), []))
        record["free_ms"] = percentiles(sum((l.samples("free_ns") for l in loads), []))
    for load in loads:
        load.process.stdin.close()
        load.process.wait(timeout=PATIENCE)
    for process in [gateway] + others:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=PATIENCE)
    return dict(record, kind="scale")


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    build, path = argv[1], argv[2]
    options = argv[3:]
    classic = "--classic" in options
    counts = [1] if classic else COUNTS
    repetitions = REPETITIONS
    if "--counts" in options:
        counts = [int(c) for c in options[options.index("--counts") + 1].split(",")]
    if "--repetitions" in options:
        repetitions = int(options[options.index("--repetitions") + 1])
    with open(path, "w", encoding="utf-8") as data:
        data.write(json.dumps({"kind": "machine", "cores": os.cpu_count(),
                               "date": time.strftime("%Y-%m-%dT%H:%M:%S"),
                               "kernel": os.uname().release, "load1": load_average(),
                               "idle_seconds": IDLE_SECONDS, "play_seconds": PLAY_SECONDS,
                               "classic": classic}) + "\n")
        data.flush()
        for repetition in range(1, repetitions + 1):
            for wanted in counts:
                tables = fitting(wanted)
                if tables != wanted:
                    say(f"{wanted} tables need more descriptors than this process may hold: "
                        f"{tables} instead")
                try:
                    record = run(build, tables, repetition, classic)
                except Failed as failure:
                    say(f"{tables} tables failed: {failure}")
                    record = {"kind": "failed", "tables": tables, "repetition": repetition,
                              "why": str(failure), "load1": load_average()}
                data.write(json.dumps(dict(record, wanted=wanted)) + "\n")
                data.flush()


if __name__ == "__main__":
    main(sys.argv)
