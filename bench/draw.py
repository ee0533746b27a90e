#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws docs/performance.md's tables and pictures from the data a run wrote, and prints the goals.

Usage: draw.py PAGE.md [--relays DATA.jsonl] [--tables DATA.jsonl]

The page is written by hand; only what stands between "<!-- drawn: NAME -->" and "<!-- /drawn -->"
is drawn again, from the data file that block belongs to. The pictures go beside the page, drawn
by gnuplot (cdf.gp, ratios.gp, scale.gp beside this script). A figure of several rounds or
repetitions is shown as its median with the lowest and highest; a ratio is taken within each
round, then its median.
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = ["raw epoll relay", "plain Qt relay", "ENet relay", "Velmar_Server"]
BRIDGES = ["Velmar_Web", "plain Qt bridge", "websockify"]
OURS = {"Velmar_Server", "Velmar_Web"}
DESCRIPTIONS = {
    "raw epoll relay": "one thread, non-blocking, one send per player",
    "plain Qt relay": "QTcpServer, readyRead, write",
    "ENet relay": "reliable packets, waits in enet_host_service",
    "Velmar_Web": "the page's JSON, a player/ for each browser",
    "plain Qt bridge": "QWebSocketServer, binary messages passed through",
    "websockify": "Debian's, in Python",
}


def read(path):
    with open(path, encoding="utf-8") as data:
        return [json.loads(line) for line in data if line.strip()]


def median(values):
    return statistics.median(values) if values else float("nan")


def fixed(value, decimals=1):
    return f"{value:.{decimals}f}"


def spread(values, decimals=1, scale=1.0):
    if not values:
        return "–"
    return (f"{fixed(median(values) * scale, decimals)} "
            f"({fixed(min(values) * scale, decimals)}–{fixed(max(values) * scale, decimals)})")


def row(cells):
    return "| " + " | ".join(cells) + " |\n"


def header(names):
    return row(names) + row(["---"] + ["---:"] * (len(names) - 1))


def name(anchor):
    title = f"**{anchor}**" if anchor in OURS else anchor
    what = DESCRIPTIONS.get(anchor)
    return f"{title} ({what})" if what else title


def met(ok):
    return "met" if ok else "**not met**"


class Relays:
    """The rounds of one run of velmar_bench."""

    def __init__(self, records):
        self.records = records
        self.machine = next(r for r in records if r["kind"] == "machine")

    def of(self, kind, anchor=None, window=None):
        return [r for r in self.records if r["kind"] == kind
                and (anchor is None or r.get("anchor") == anchor)
                and (window is None or r.get("window") == window)]

    def windows(self):
        return sorted({r["window"] for r in self.of("chat")})

    def each(self, kind, anchor, figure, window=None):
        return [figure(r) for r in self.of(kind, anchor, window)]

    def paired(self, kind, anchor, base, figure, window=None):
        bases = {r["round"]: figure(r) for r in self.of(kind, base, window)}
        return [figure(r) / bases[r["round"]] for r in self.of(kind, anchor, window)
                if bases.get(r["round"])]

    def with_ratio(self, kind, anchor, base, figure, decimals, scale=1.0, window=None):
        return [spread(self.each(kind, anchor, figure, window), decimals, scale),
                spread(self.paired(kind, anchor, base, figure, window), 2)]


def p50(r):
    return r["round_trip"]["p50_us"]


def p99(r):
    return r["round_trip"]["p99_us"]


def field(key):
    return lambda r: r.get(key, 0)


def move_table(data, heading, anchors, base, base_name, bridge):
    columns = [("move p50, µs", p50, 1), ("move p99, µs", p99, 1)]
    if bridge:
        columns.append(("bridge CPU per move, µs", field("bridge_cpu_us_per_move"), 1))
    titles = [heading]
    for title, _, _ in columns:
        titles += [title, "/ " + base_name]
    table = header(titles)
    for anchor in anchors:
        cells = [name(anchor)]
        for _, figure, decimals in columns:
            cells += data.with_ratio("moves", anchor, base, figure, decimals)
        table += row(cells)
    return table


def chat_table(data, heading, anchors, base, base_name, bridge):
    if bridge:
        columns = [("chat, k lines/s", field("lines_per_s"), 0, 1e-3),
                   ("bridge CPU per line, µs", field("bridge_cpu_ns_per_line"), 2, 1e-3),
                   ("server CPU per line, µs", field("server_cpu_ns_per_line"), 2, 1e-3),
                   ("bridge peak memory (VmHWM), MiB", field("bridge_peak_kib"), 1, 1 / 1024)]
    else:
        columns = [("chat, M lines/s", field("lines_per_s"), 2, 1e-6),
                   ("server CPU per line, ns", field("server_cpu_ns_per_line"), 0, 1)]
    titles = [heading, "lines in flight"]
    for title, _, _, _ in columns:
        titles += [title, "/ " + base_name]
    titles += [("bridge" if bridge else "server") + " / busier player, share of a core",
               "lines lost or out of sequence"]
    table = header(titles)
    own = field("bridge_share" if bridge else "server_share")
    for window in data.windows():
        for anchor in anchors:
            cells = [name(anchor), f"{window:,}".replace(",", " ")]
            for _, figure, decimals, scale in columns:
                cells += data.with_ratio("chat", anchor, base, figure, decimals, scale, window)
            runs = data.of("chat", anchor, window)
            cells.append(fixed(median([own(r) for r in runs]), 2) + " / " +
                         fixed(median([r["client_share"] for r in runs]), 2))
            cells.append(str(int(sum(r["lost"] + r["out_of_sequence"] for r in runs))))
            table += row(cells)
    return table


def seat_table(data):
    seats = data.of("seat")
    return (header(["a browser through Velmar_Web, from opening its WebSocket to the board",
                    "µs, median of the rounds (lowest–highest)"]) +
            row(["a fresh join", spread([s["join_us"] for s in seats], 0)]) +
            row(["a resume after a drop, with the seat's token",
                 spread([s["resume_us"] for s in seats], 0)]))


def mib(kib):
    return fixed(kib / 1024) + " MiB"


def long_run_table(data):
    run = data.of("long_run")[0]
    empty = data.of("empty_window")[0]
    table = header(["program", "moves, p50 / p99", "private dirty", "peak (VmHWM)",
                    "anonymous (RssAnon)", "mapped files (RssFile)"])

    def add(title, moves, resident):
        return row([title, moves, mib(resident["private_dirty_kib"]), mib(resident["peak_kib"]),
                    mib(resident["anonymous_kib"]), mib(resident["file_kib"])])
    table += add(f"Velmar_Server after {run['games']} games between two players on player/",
                 f"{fixed(p50(run))} µs / {fixed(p99(run))} µs", run["resident"])
    return table + add("empty Qt window", "–", empty["resident"])


class Goals:
    def __init__(self):
        self.table = (row(["goal", "Velmar", "against", "ratio", "goal", "met"]) +
                      row(["---", "---:", "---:", "---:", "---", "---"]))
        self.met = []

    def add(self, what, ours, theirs, ratio, goal, ok):
        self.table += row([what, ours, theirs, ratio, goal, "–" if ok is None else met(ok)])
        if ok is not None:
            self.met.append(ok)

    def paired(self, data, what, kind, anchor, base, figure, show, at_least, limit, window=None):
        ratio = median(data.paired(kind, anchor, base, figure, window))
        ok = ratio >= limit if at_least else ratio <= limit
        self.add(what, show(median(data.each(kind, anchor, figure, window))),
                 show(median(data.each(kind, base, figure, window))), fixed(ratio, 2),
                 ("≥ " if at_least else "≤ ") + str(limit), ok)

    def every_round(self, data, what, kind, anchor, base, figure, show, limit):
        ratios = data.paired(kind, anchor, base, figure)
        within = sum(1 for ratio in ratios if ratio <= limit)
        self.add(what, show(median(data.each(kind, anchor, figure))),
                 show(median(data.each(kind, base, figure))), spread(ratios, 2),
                 f"≤ {limit} in every round: {within} of {len(ratios)} rounds",
                 within == len(ratios))


def us(value):
    return fixed(value) + " µs"


def relay_goals(data, goals):
    raw, velmar, web, qt = "raw epoll relay", "Velmar_Server", "Velmar_Web", "plain Qt bridge"
    for window in data.windows():
        at = f", {window} lines in flight"
        goals.paired(data, "chat relay, lines/s, paired over the raw relay" + at, "chat", velmar,
                     raw, field("lines_per_s"), lambda v: fixed(v / 1e6, 2) + " M", True, 0.9,
                     window)
        goals.paired(data, "server CPU per chat line, paired over the raw relay" + at, "chat",
                     velmar, raw, field("server_cpu_ns_per_line"), lambda v: fixed(v, 0) + " ns",
                     False, 1.2, window)
    goals.paired(data, "move round trip p50, paired over the raw relay", "moves", velmar, raw,
                 p50, us, False, 1.05)
    goals.paired(data, "move round trip p99, paired over the raw relay", "moves", velmar, raw,
                 p99, us, False, 1.15)
    rounds = {r["round"] for r in data.of("moves")}
    by = {(r["anchor"], r["round"]): p50(r) for r in data.of("moves")}
    ahead = sum(1 for n in rounds if by[(velmar, n)] < min(by[("plain Qt relay", n)],
                                                            by[("ENet relay", n)]))
    goals.add("move p50 below the Qt relay's and ENet's", f"{ahead} of {len(rounds)} rounds", "–",
              "–", "every round", ahead == len(rounds))
    busiest = max(r["client_share"] for r in data.of("chat"))
    goals.add("the client never limits: the busier player's share of a core, any run",
              fixed(busiest, 2), "–", "–", "< 0.9", busiest < 0.9)
    faults = int(sum(r["lost"] + r["out_of_sequence"] for r in data.of("chat")))
    goals.add("chat lines lost or out of sequence, every server and bridge", str(faults), "–", "–",
              "0", faults == 0)
    for window in data.windows():
        at = f", {window} lines in flight"
        goals.paired(data, "chat through Velmar_Web, lines/s, paired over the plain Qt bridge" + at,
                     "chat", web, qt, field("lines_per_s"), lambda v: fixed(v / 1e3, 0) + " k",
                     True, 0.9, window)
        goals.paired(data, "the gateway's CPU per chat line, over the plain Qt bridge's" + at,
                     "chat", web, qt, field("bridge_cpu_ns_per_line"),
                     lambda v: fixed(v / 1e3, 2) + " µs", False, 1.2, window)
        goals.paired(data, "the server's CPU per chat line fed by the gateway, over fed by the "
                     "plain Qt bridge" + at, "chat", web, qt, field("server_cpu_ns_per_line"),
                     lambda v: fixed(v / 1e3, 2) + " µs", False, 1.2, window)
    goals.every_round(data, "a browser's move p50, over the plain Qt bridge's", "moves", web, qt,
                      p50, us, 1.0)
    goals.every_round(data, "the gateway's CPU per move, over the plain Qt bridge's", "moves", web,
                      qt, field("bridge_cpu_us_per_move"), us, 1.0)
    goals.paired(data, "the gateway's peak memory (VmHWM), paired over the plain Qt bridge's",
                 "chat", web, qt, field("bridge_peak_kib"), mib, False, 1, data.windows()[-1])
    starts = data.of("start_up")
    server = median([s["server_ms"] for s in starts])
    label = median([s["label_ms"] for s in starts])
    empty = median([s["empty_ms"] for s in starts])
    goals.add("start-up to port 4000 accepting, over a window with one label shown",
              fixed(server) + " ms", fixed(label) + " ms", fixed(server / label, 2), "≤ 1.2",
              server <= 1.2 * label)
    goals.add("the same, over an empty window shown (no text, no fonts)", fixed(server) + " ms",
              fixed(empty) + " ms", fixed(server / empty, 2), "–", None)
    run = data.of("long_run")[0]
    dirty = run["resident"]["private_dirty_kib"]
    empty_dirty = data.of("empty_window")[0]["resident"]["private_dirty_kib"]
    goals.add(f"private dirty memory after {run['games']} games, over the empty window's",
              fixed(dirty, 0) + " KiB", fixed(empty_dirty, 0) + " KiB",
              fixed(dirty / empty_dirty, 2), "≤ 1", dirty <= empty_dirty)
    goals.add(f"RSS growth, game 1 000 to {run['games']}", fixed(run["growth_kib"], 0) + " KiB",
              "–", "–", "< 1 024 KiB", run["growth_kib"] < 1024)


def gnuplot(script, data, picture, heading):
    # The texts go in single quotes, so none of them may hold one.
    subprocess.run(["gnuplot", "-e", f"data='{data}'; picture='{picture}'; heading='{heading}'",
                    os.path.join(HERE, script)], check=True)


def write_cdf(path, data, anchors):
    """A block for each anchor: each hundredth's round trip, the median of the rounds'."""
    with open(path, "w", encoding="utf-8") as out:
        for index, anchor in enumerate(anchors):
            if index:
                out.write("\n\n")
            out.write(f'"{anchor}"\n')
            curves = [r["round_trip"]["cdf_us"] for r in data.of("moves", anchor)]
            for point in range(len(curves[0])):
                share = (point + 1) / len(curves[0])
                out.write(f"{median([curve[point] for curve in curves])} {share}\n")


def write_ratios(path, data, anchor, base, figures):
    with open(path, "w", encoding="utf-8") as out:
        out.write("round " + " ".join(f'"{title}"' for title, _, _, _ in figures) + "\n")
        columns = [data.paired(kind, anchor, base, figure, window)
                   for _, kind, figure, window in figures]
        for index in range(min(len(c) for c in columns)):
            out.write(f"{index + 1} " + " ".join(str(c[index]) for c in columns) + "\n")


def draw_relays(data, pictures, work):
    windows = data.windows()
    server_ratios = [("move p50", "moves", p50, None), ("move p99", "moves", p99, None)]
    bridge_ratios = [("move p50", "moves", p50, None),
                     ("CPU per move", "moves", field("bridge_cpu_us_per_move"), None)]
    for window in windows:
        server_ratios += [(f"chat lines/s, {window}", "chat", field("lines_per_s"), window),
                          (f"CPU per line, {window}", "chat", field("server_cpu_ns_per_line"),
                           window)]
        bridge_ratios += [(f"chat lines/s, {window}", "chat", field("lines_per_s"), window),
                          (f"gateway CPU per line, {window}", "chat",
                           field("bridge_cpu_ns_per_line"), window)]
    for stem, anchors in (("servers", SERVERS), ("bridges", BRIDGES)):
        write_cdf(os.path.join(work, stem + ".dat"), data, anchors)
    write_ratios(os.path.join(work, "servers-rounds.dat"), data, "Velmar_Server",
                 "raw epoll relay", server_ratios)
    write_ratios(os.path.join(work, "bridges-rounds.dat"), data, "Velmar_Web", "plain Qt bridge",
                 bridge_ratios)
    for script, stem, heading in (
            ("cdf.gp", "servers", "Moves through each server"),
            ("ratios.gp", "servers-rounds", "Velmar_Server over the raw relay, round by round"),
            ("cdf.gp", "bridges", "Moves of a browser through each bridge"),
            ("ratios.gp", "bridges-rounds", "Velmar_Web over the plain Qt bridge, round by round")):
        gnuplot(script, os.path.join(work, stem + ".dat"),
                os.path.join(pictures, f"performance-{stem}.svg"), heading)


def relay_blocks(data, goals):
    m = data.machine
    return {
        "machine": (f"Machine: {m['cores']} cores (nproc), {m['cpu']}; {m['kernel']}; Qt {m['qt']}; "
                    f"measured {m['date']}; {m['rounds']} rounds, {m['games']} games a run, "
                    f"{m['chat_seconds']} s of chat a run; load average at the start "
                    f"{fixed(m['load1'], 2)}, over the runs "
                    f"{spread([r['load1'] for r in data.records], 2)}\n"),
        "servers-moves": move_table(data, "server, two players, the same client", SERVERS,
                                    "raw epoll relay", "raw", False),
        "servers-chat": chat_table(data, "server, two players, the same client", SERVERS,
                                   "raw epoll relay", "raw", False),
        "bridges-moves": move_table(data, "bridge on port 4080, in front of Velmar_Server",
                                    BRIDGES, "plain Qt bridge", "Qt bridge", True),
        "bridges-chat": chat_table(data, "bridge on port 4080, in front of Velmar_Server",
                                   BRIDGES, "plain Qt bridge", "Qt bridge", True),
        "seats": seat_table(data),
        "goals": goals.table,
        "long-run": long_run_table(data),
    }


class Series:
    """The tables series: a record for each run of T tables at once."""

    def __init__(self, records):
        self.machine = next(r for r in records if r["kind"] == "machine")
        self.runs = [r for r in records if r["kind"] == "scale"]
        self.failed = [r for r in records if r["kind"] == "failed"]
        self.counts = sorted({r["tables"] for r in self.runs})

    def at(self, tables):
        return [r for r in self.runs if r["tables"] == tables]

    def each(self, tables, figure):
        return [v for v in (figure(r) for r in self.at(tables)) if v is not None]

    def median(self, tables, figure):
        return median(self.each(tables, figure))

    def longest(self, key):
        """The highest of a timed figure over every run."""
        return max((r[key]["max"] for r in self.runs if r.get(key, {}).get("count")),
                   default=float("nan"))


def per_table_mib(r):
    return (r["memory_kib"]["gateway"] + r["memory_kib"]["tables"]) / 1024 / r["tables_in_play"]


def idle_share(r):
    return r["idle_share"]["gateway"] + r["idle_share"]["tables"]


def served_cpu(r):
    return r["cpu_us_per_move"]["gateway"] + r["cpu_us_per_move"]["tables"]


def quantile(key, which):
    return lambda r: r[key].get(which) if key in r else None


def faults(r):
    return int(r["unanswered"] + r["chat_lost"] + r["chat_doubled"] + r["chat_out_of_order"])


SERIES_COLUMNS = [
    ("move round trip p50, ms", quantile("round_trip_ms", "p50"), 2),
    ("p99, ms", quantile("round_trip_ms", "p99"), 2),
    ("p99.9, ms", quantile("round_trip_ms", "p999"), 2),
    ("gateway CPU per move, µs", lambda r: r["cpu_us_per_move"]["gateway"], 1),
    ("table servers' CPU per move, µs", lambda r: r["cpu_us_per_move"]["tables"], 1),
    ("load generators' CPU per move, µs", lambda r: r["cpu_us_per_move"]["load"], 1),
    ("memory per table (PSS), MiB", per_table_mib, 2),
    ("idle, share of a core", idle_share, 3),
    ("new table seated, p99 ms", quantile("seat_ms", "p99"), 1),
    ("server gone after the close, max ms", quantile("gone_ms", "max"), 0),
    ("place free again, p99 ms", quantile("free_ms", "p99"), 0),
    ("descriptors per table in play", lambda r: (r["descriptors"]["gateway"] +
                                                 r["descriptors"]["tables"]) / r["tables_in_play"],
     1),
]


def series_table(series):
    table = header(["tables at once", "runs", "moves"] + [t for t, _, _ in SERIES_COLUMNS] +
                   ["lost, doubled, out of order", "busiest load generator, share of a core"])
    for count in series.counts:
        runs = series.at(count)
        cells = [f"{count:,}".replace(",", " "), str(len(runs)),
                 spread([r["moves"] for r in runs], 0)]
        cells += [spread(series.each(count, figure), decimals)
                  for _, figure, decimals in SERIES_COLUMNS]
        cells += [str(sum(faults(r) for r in runs)),
                  fixed(max(r["load_share"] for r in runs), 2)]
        table += row(cells)
    return table


def series_goals(series, goals):
    low, high = series.counts[0], series.counts[-1]
    asked = sorted({r["wanted"] for r in series.runs + series.failed})
    short = [f"{r['wanted']} as {r['tables']}" for r in series.runs + series.failed
             if r["wanted"] != r["tables"]]
    failed = [f"{r['tables']} tables, repetition {r['repetition']}: {r['why']}"
              for r in series.failed]
    goals.add("every count of tables asked for, run to its end: " +
              ", ".join(str(count) for count in asked), f"{len(series.runs)} runs", "–", "–",
              "no run cut short or failed", not short and not failed)
    for note in sorted(set(short)) + failed:
        goals.add("— " + note, "–", "–", "–", "–", None)
    at = f" at {high} tables"
    memory = series.median(high, per_table_mib)
    goals.add(f"memory per table, all in (PSS), at {high} tables; against: at {low}",
              fixed(memory, 2) + " MiB", fixed(series.median(low, per_table_mib), 2) + " MiB", "–",
              "≤ 1.5 MiB", memory <= 1.5)
    for title, figure, limit in (
            ("move round trip p99" + at + f", over at {low}", quantile("round_trip_ms", "p99"), 2),
            ("the gateway's CPU per move" + at + f", over at {low}",
             lambda r: r["cpu_us_per_move"]["gateway"], 1.2)):
        ours, theirs = series.median(high, figure), series.median(low, figure)
        goals.add(title, fixed(ours, 2), fixed(theirs, 2), fixed(ours / theirs, 2), f"≤ {limit}",
                  ours <= limit * theirs)
    idle = series.median(high, idle_share)
    goals.add(f"{high} seated tables idle, gateway and table servers", fixed(idle, 3) + " core",
              "–", "–", "≤ 0.05 core", idle <= 0.05)
    seat = series.median(high, quantile("seat_ms", "p99"))
    goals.add("a new table seated and its board shown, p99" + at, fixed(seat, 1) + " ms", "–", "–",
              "≤ 50 ms", seat <= 50)
    gone = series.longest("gone_ms")
    left = sum(r.get("not_gone", 0) for r in series.runs)
    goals.add("a finished table's server gone, the longest of every run", fixed(gone, 0) + " ms",
              "–", "–", "≤ 1 000 ms, none left", gone <= 1000 and left == 0)
    free = series.longest("free_ms")
    goals.add("its place free again: a new table seated, from the close, the longest",
              fixed(free, 0) + " ms", "–", "–", "≤ 1 000 ms", free <= 1000)
    lost = sum(faults(r) for r in series.runs)
    goals.add("moves unanswered, chat lines lost, doubled or out of order, every T", str(lost),
              "–", "–", "0", lost == 0)
    busiest = max(r["load_share"] for r in series.runs)
    goals.add("the load generators never limit: the busiest's share of a core", fixed(busiest, 2),
              "–", "–", "< 0.9", busiest < 0.9)


def draw_series(series, pictures, work):
    path = os.path.join(work, "tables.dat")
    figures = [("p99", quantile("round_trip_ms", "p99")),
               ("p99.9", quantile("round_trip_ms", "p999")),
               ("memory", per_table_mib),
               ("gateway", lambda r: r["cpu_us_per_move"]["gateway"]),
               ("tables", lambda r: r["cpu_us_per_move"]["tables"]),
               ("all", lambda r: sum(r["cpu_us_per_move"].values()))]
    with open(path, "w", encoding="utf-8") as out:
        out.write("tables " + " ".join(f"{n} {n}_low {n}_high" for n, _ in figures) + "\n")
        for count in series.counts:
            cells = [str(count)]
            for _, figure in figures:
                values = series.each(count, figure)
                cells += [str(median(values)), str(min(values)), str(max(values))]
            out.write(" ".join(cells) + "\n")
    # The texts go in single quotes, so none of them may hold one.
    for which, heading in (("latency", "A move: its round trip against the tables at once"),
                           ("memory", "Memory per table, all in, against the tables at once"),
                           ("cpu", "Processor time per move against the tables at once")):
        subprocess.run(["gnuplot", "-e", f"data='{path}'; picture='"
                        f"{os.path.join(pictures, f'performance-tables-{which}.svg')}'; "
                        f"heading='{heading}'; which='{which}'",
                        os.path.join(HERE, "scale.gp")], check=True)


def series_blocks(series, goals):
    m = series.machine
    return {
        "tables-machine": (f"Measured {m['date']} on {m['cores']} cores, {m['kernel']}; "
                           f"{m['idle_seconds']} s idle and {m['play_seconds']} s of play a run; "
                           f"load average at the start {fixed(m['load1'], 2)}, after each run's "
                           f"play {spread([r['load1'] for r in series.runs], 2)}\n"),
        "tables-series": series_table(series),
        "tables-goals": goals.table,
    }


def fill(page, blocks):
    with open(page, encoding="utf-8") as text:
        written = text.read()
    for block, content in blocks.items():
        pattern = re.compile(rf"(<!-- drawn: {re.escape(block)} -->\n).*?(<!-- /drawn -->)", re.S)
        if not pattern.search(written):
            sys.exit(f"draw.py: the page has no block {block}")
        written = pattern.sub(lambda m: m.group(1) + content + m.group(2), written)
    with open(page, "w", encoding="utf-8") as text:
        text.write(written)


def main(argv):
    if len(argv) < 2 or len(argv) % 2 != 0:
        sys.exit(__doc__)
    page = argv[1]
    options = dict(zip(argv[2::2], argv[3::2]))
    pictures = os.path.dirname(os.path.abspath(page))
    blocks = {}
    all_met = []
    with tempfile.TemporaryDirectory() as work:
        if "--relays" in options:
            data = Relays(read(options["--relays"]))
            goals = Goals()
            relay_goals(data, goals)
            draw_relays(data, pictures, work)
            blocks.update(relay_blocks(data, goals))
            print("== goals: the servers and the bridges\n" + goals.table)
            all_met += goals.met
        if "--tables" in options:
            series = Series(read(options["--tables"]))
            goals = Goals()
            series_goals(series, goals)
            draw_series(series, pictures, work)
            blocks.update(series_blocks(series, goals))
            print("== goals: tables at once\n" + goals.table)
            print("== each count of tables at once\n" + series_table(series))
            all_met += goals.met
    fill(page, blocks)
    print(f"{sum(all_met)} of {len(all_met)} goals met")


if __name__ == "__main__":
    main(sys.argv)
