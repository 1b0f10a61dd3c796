#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the benchmark table of scripts/bench.sh from Google Benchmark JSON files; files named
plain-*.json come from the build on the plain exchange and fill a table of their own."""
import json
import re
import statistics
import sys

# Rows every program measures that the table leaves out, each with why: a table shows what
# was measured, so a row measured but neither shown nor named here fails the run.
LEFT_OUT = (
    (r"^(re2Notice|stdRegexNotice)/patterns:(10|100)/",
     "whitelists smaller than the 1,000 and 10,000 patterns the targets name: how a notice's cost grows "
     "with the whitelist, read in the JSON"),
    (r"^re2Notice/patterns:(1000/admitted:0|10000/)",
     "the RE2 match alone beside the rows of the whole notice on the worker, which the table shows"),
)

# The rows the table has shown, to name those it has not.
used = set()


def load(paths):
    """Benchmarks by name; a name run in several files (separate processes, so separate
    thread placements) gets the median of each of its figures."""
    runs = {}
    for path in paths:
        with open(path) as handle:
            for bench in json.load(handle)["benchmarks"]:
                if bench.get("error_occurred"):
                    continue
                if bench.get("run_type") == "aggregate" and bench.get("aggregate_name") != "median":
                    continue
                runs.setdefault(bench.get("run_name", bench["name"]), []).append(bench)
    rows = {}
    for name, benches in runs.items():
        merged = dict(benches[0])
        for key, value in merged.items():
            if isinstance(value, (int, float)) and not isinstance(value, bool):
                merged[key] = statistics.median(b[key] for b in benches)
        rows[name] = merged
    return rows


def find(rows, prefix, suffix=""):
    for name, bench in rows.items():
        if name.startswith(prefix) and name.endswith(suffix):
            used.add(name)
            return bench
    raise KeyError(prefix + "..." + suffix)


def nanoseconds(bench, figure="real_time"):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[bench["time_unit"]]
    return bench[figure] * scale


def left_out_unnamed(rows):
    """The rows measured that the table neither showed nor leaves out with a reason."""
    return [name for name in rows
            if name not in used and not any(re.search(pattern, name) for pattern, _ in LEFT_OUT)]


def print_table(headers, table, left=(0,)):
    widths = [max(len(str(r[i])) for r in table + [headers]) for i in range(len(headers))]
    line = lambda r: "  ".join(str(c).ljust(w) if i in left else str(c).rjust(w)
                               for i, (c, w) in enumerate(zip(r, widths)))
    print(line(headers))
    print("  ".join("-" * w for w in widths))
    for r in table:
        print(line(r))


def print_exchanges(rows, plain_rows):
    """What one event costs the host thread on each of the stand-in's exchanges: the intake's
    (the default build) and the plain one (mutex, deque, condition variable), beside the floor."""
    table = []
    for regime in ("back_to_back", "sparse"):
        for label, source, lane in (("intake exchange", rows, "ours"), ("plain exchange", plain_rows, "ours"),
                                    ("floor", rows, "floor")):
            cells = [f"{label}, {regime.replace('_', ' ')}"]
            for threads in (1, 8):
                bench = find(source, f"intake/{lane}/{regime}/", f"threads:{threads}")
                cells += [f"{bench['median_ns']:,.0f} ns", f"{bench['p99_ns']:,.0f} ns"]
            table.append(tuple(cells))
    print()
    print("host-thread cost of one event")
    print_table(("exchange", "1 producer median", "p99", "8 producers median", "p99"), table)


def main(paths):
    plain_paths = [p for p in paths if p.rsplit("/", 1)[-1].startswith("plain-")]
    rows = load([p for p in paths if p not in plain_paths])
    table = []

    def add(row, ours, peer, target, met, unit=""):
        # Times are better lower, so their ratio is the peer's over ours.
        ratio = "" if peer in (None, 0) else f"{peer / ours:.1f}x" if unit in ("ns", "µs", "ms") else f"{ours / peer:.2f}"
        digits = lambda v: 0 if v >= 100 or v == int(v) else 1 if v >= 1 else 3
        show = lambda v: "" if v is None else f"{v:,.{digits(v)}f} {unit}".strip()
        table.append((row, show(ours), show(peer), ratio, target, "" if not target else "yes" if met else "NO"))

    notice = nanoseconds(find(rows, "workerNotice/patterns:1000/admitted:1"))
    regex = nanoseconds(find(rows, "stdRegexNotice/patterns:1000/admitted:1"))
    re2 = nanoseconds(find(rows, "re2Notice/patterns:1000/admitted:1"))
    add("notice on the worker, 1,000 patterns (vs std::regex match)", notice, regex,
        ">=100x faster, <=1.5 us", regex / notice >= 100 and notice <= 1500, "ns")
    add("  of which the RE2 match alone", re2, regex, "", True, "ns")
    refused = nanoseconds(find(rows, "workerNotice/patterns:1000/admitted:0"))
    add("  a notice the whitelist does not admit (vs std::regex's)", refused,
        nanoseconds(find(rows, "stdRegexNotice/patterns:1000/admitted:0")), "", True, "ns")
    notice10k = nanoseconds(find(rows, "workerNotice/patterns:10000/admitted:1"))
    add("notice on the worker, 10,000 patterns", notice10k, None, "<= 1.5 us", notice10k <= 1500, "ns")
    add("  a notice the whitelist does not admit", nanoseconds(find(rows, "workerNotice/patterns:10000/admitted:0")),
        None, "", True, "ns")
    load1k = nanoseconds(find(rows, "loadAndBuild/1000", "/1000")) / 1e6
    add("whitelist load, 1,000 patterns (vs building std::regex's)", load1k,
        nanoseconds(find(rows, "stdRegexBuild/1000/")) / 1e6, "", True, "ms")
    # No peer: std::regex refuses to build 10,000 patterns (its row ends in an error).
    load10k = nanoseconds(find(rows, "loadAndBuild/10000")) / 1e6
    add("whitelist load, 10,000 patterns (ms)", load10k, None, "< 1,000 ms", load10k < 1000)
    # start in a fresh process each time; the peer column is start without a whitelist.
    bare = nanoseconds(find(rows, "startNoWhitelist")) / 1e6
    for name, label in (("startTenThousandPatterns", "10,000-pattern whitelist"), ("startWhitelistBomb", "64 MiB bomb"),
                        ("startRepetitionWhitelist", "counted-repetition whitelist")):
        bench = find(rows, name)
        ours = nanoseconds(bench) / 1e6
        add(f"start() on the host's thread, {label} (ms, vs none)", ours, bare, "<= 2 ms", ours <= 2)
    refused = find(rows, "startWhitelistBomb")["worker_ready_ms"]
    add("  worker refuses the bomb, from start (ms)", refused, None, "< 1,000 ms", refused < 1000)
    repetition = find(rows, "startRepetitionWhitelist")
    refused = repetition["worker_ready_ms"]
    add("  worker refuses the counted repetitions, from start (ms)", refused, None, "< 1,000 ms", refused < 1000)
    add("    peak resident growth meanwhile (MiB)", repetition["peak_rss_growth_mib"], None, "printed", True)
    add("    resident growth held after it (MiB)", repetition["held_rss_growth_mib"], None, "printed", True)
    for name, label in (("startRepetitionsAtTheBound", "20 such patterns, at the weight bound"),
                        ("startHundredThousandPatterns", "100,000 plain patterns")):
        bench = find(rows, name)
        add(f"  worker loads {label}, from start (ms)", bench["worker_ready_ms"], None, "printed", True)
        add("    peak resident growth meanwhile (MiB)", bench["peak_rss_growth_mib"], None, "printed", True)
        add("    resident growth held after it (MiB)", bench["held_rss_growth_mib"], None, "printed", True)

    for regime, median_target in (("back_to_back", 150), ("sparse", 300)):
        for threads in (1, 8):
            ours = find(rows, f"intake/ours/{regime}/", f"threads:{threads}")
            peer = find(rows, f"intake/mutex_deque_cv/{regime}/", f"threads:{threads}")
            spd = find(rows, f"intake/spdlog_async/{regime}/", f"threads:{threads}")
            flo = find(rows, f"intake/floor/{regime}/", f"threads:{threads}")
            label = f"intake {regime.replace('_', ' ')}, {threads} producer{'s' if threads > 1 else ''}"
            # The latency targets are for one host thread's event operation; with 8 producers
            # the target is aggregate throughput (below), the latencies are shown beside it.
            # Back to back, 8 producers contend, and most of their events meet the intake bound:
            # there the peer is the target, and a refusal's cost is shown beside an acceptance's.
            targeted = threads == 1
            contended = threads == 8 and regime == "back_to_back"
            if contended:
                add(f"{label}: median ns (vs mutex+deque+cv)", ours["median_ns"], peer["median_ns"],
                    "<= 0.9x peer, <= 100 ns",
                    ours["median_ns"] <= 0.9 * peer["median_ns"] and ours["median_ns"] <= 100, "ns")
                add(f"{label}: p99 ns (vs mutex+deque+cv)", ours["p99_ns"], peer["p99_ns"], "<= 1/10 of peer",
                    ours["p99_ns"] * 10 <= peer["p99_ns"], "ns")
                if "refused_median_ns" in ours:
                    add(f"  a refused event's median ns (vs an accepted one's), {ours['refused']:,.0f} refused",
                        ours["refused_median_ns"], ours["accepted_median_ns"], "printed", True, "ns")
            else:
                add(f"{label}: median ns (vs mutex+deque+cv)", ours["median_ns"], peer["median_ns"],
                    f"<= {median_target} ns" if targeted else "", not targeted or ours["median_ns"] <= median_target,
                    "ns")
                add(f"{label}: p99 ns (vs mutex+deque+cv)", ours["p99_ns"], peer["p99_ns"],
                    "< 2,000 ns" if targeted else "", not targeted or ours["p99_ns"] < 2000, "ns")
            add(f"{label}: median ns (vs spdlog async)", ours["median_ns"], spd["median_ns"], "", True, "ns")
            add(f"{label}: median ns (vs floor)", ours["median_ns"], flo["median_ns"], "", True, "ns")

    # Below every intake bound, so every event is accepted: per second of the producers' time
    # (what the host threads see), and per second until the consumer has handled the last.
    accepted = lambda lane: find(rows, f"throughput/{lane}/producers:8")
    ours = accepted("ours")
    for lane, name in (("mutex_deque_cv", "mutex+deque+cv"), ("spdlog_async", "spdlog async")):
        peer = accepted(lane)
        add(f"8 producers, accepted M events/s (vs {name})", ours["items_per_second"] / 1e6,
            peer["items_per_second"] / 1e6, ">= 3x",
            ours["items_per_second"] >= 3 * peer["items_per_second"] and ours["refused"] == 0)
        add(f"  until handled, M events/s (vs {name})", ours["handled_per_second"] / 1e6,
            peer["handled_per_second"] / 1e6, "", True)
    add("  refused by the intake bound in those runs", ours["refused"], None, "0", ours["refused"] == 0)

    idle_row = find(rows, "idle/ours/context_switches_over_5s")
    idle = idle_row["context_switches"]
    add(f"idle: context switches over {idle_row.get('window_s', 5):g} s after {idle_row.get('settling_s', 1):g} s "
        "settling", idle, None, "0", idle == 0)
    stop = find(rows, "stop/ours/nothing_queued")["median_ns"] / 1e6
    stop_peer = find(rows, "stop/mutex_deque_cv/nothing_queued")["median_ns"] / 1e6
    add("stop with nothing queued: median (vs mutex+deque+cv)", stop, stop_peer, "<= 1 ms", stop <= 1, "ms")

    posting = find(rows, "posting/burst_1000_warnings/platform_client/")
    curl = find(rows, "posting/burst_1000_warnings/raw_libcurl/")
    ours, peer = posting["items_per_second"], curl["items_per_second"]
    add("burst of 1,000 warnings, posts/s (vs raw libcurl)", ours, peer, ">= 0.8", ours / peer >= 0.8)
    connections = posting["connections"]
    add("  connections per burst (vs raw libcurl)", connections, curl["connections"], "1", connections == 1)
    # The journal's cost is the posting thread's CPU (the worker's, in the system): on
    # loopback the exchange's own time is most of a post's.
    journaled = find(rows, "posting/burst_1000_warnings/platform_client_journaled/")
    add("  request journal on: posts/s (vs off)", journaled["items_per_second"], ours, "printed", True)
    per_post = lambda bench: nanoseconds(bench, "cpu_time") / 1000 / 1e3
    add("  request journal on: posting thread's CPU a post (vs off)", per_post(journaled), per_post(posting),
        "printed", True, "µs")
    rate = lambda name: find(rows, name)["items_per_second"]
    # Each answer after its commit: 64 clients share commits, so they are to reach what 8
    # reached before a 200 meant stored (about 22,000 events/s on the development machine).
    for store in ("sqlite", "postgres"):
        try:
            few, many = (find(rows, f"ingest/https_{store}", f"threads:{n}") for n in (8, 64))
        except KeyError:
            continue  # no PostgreSQL server installed
        add(f"collector ingest, 8 HTTPS clients into {store}, a 200 stored, events/s", few["items_per_second"],
            None, "printed", True)
        add("  p99 answer time", few["p99_ms"], None, "printed", True, "ms")
        target = 22000 if store == "sqlite" else None
        add("  64 HTTPS clients, events/s (vs 8)", many["items_per_second"], few["items_per_second"],
            ">= 22,000" if target else "printed", many["items_per_second"] >= target if target else True)
        add("  p99 answer time", many["p99_ms"], None, "printed", True, "ms")
    add("  store one record, events/s (vs JSON Lines file only)", rate("ingest/store/sqlite_file/"),
        rate("ingest/store/jsonl_file"), "printed", True)
    single, batched = rate("ingest/store/sqlite_file/"), rate("ingest/store/sqlite_file_batched")
    add("  store in batches of 256, events/s (vs one record a transaction)", batched, single,
        ">= 10x", batched >= 10 * single)
    try:
        add("  store in batches of 256 into postgres, events/s (vs sqlite)", rate("ingest/store/postgres_batched"),
            batched, "printed", True)
    except KeyError:
        pass  # no PostgreSQL server installed
    page = nanoseconds(find(rows, "view/first_page/stored:100000")) / 1e6
    add("view's first page, 100,000 events stored (ms)", page, None, "< 1,000 ms", page < 1000)
    report = nanoseconds(find(rows, "report/sqlite/stored:100000")) / 1e6
    add("report, every table, 100,000 events stored in SQLite (ms)", report, None, "< 1,000 ms", report < 1000)
    heap = find(rows, "intake/ours/heap_per_queued_function_usage")["bytes_per_message"]
    add("heap bytes per queued function-usage message", heap, None, "printed", True)

    print_table(("row", "ours", "peer", "ratio", "target", "met"), table, left=(0, 4))
    if plain_paths:
        plain_rows = load(plain_paths)
        print_exchanges(rows, plain_rows)
    unnamed = left_out_unnamed(rows) + (left_out_unnamed(plain_rows) if plain_paths else [])
    if unnamed:
        sys.exit("measured, but neither in the table nor left out with a reason (LEFT_OUT): " + ", ".join(unnamed))


if __name__ == "__main__":
    main(sys.argv[1:])
