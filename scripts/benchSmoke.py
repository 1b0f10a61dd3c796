#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Runs one benchmark program once at its smallest and fails when it aborts, reports an
# error or leaves a row it was asked for without a result: benchSmoke.py PROGRAM FILTER.
# No figure is checked. KRPRAX_BENCH_SMOKE shrinks the rows whose size the program fixes.
import json
import os
import subprocess
import sys


def main():
    program, pattern = sys.argv[1], sys.argv[2]
    env = dict(os.environ, KRPRAX_BENCH_SMOKE="1")
    listed = subprocess.run([program, "--benchmark_list_tests", "--benchmark_filter=" + pattern],
                            env=env, capture_output=True, text=True, check=True).stdout.split()
    if not listed:
        sys.exit(f"no row of {program} matches {pattern!r}")
    run = subprocess.run([program, "--benchmark_format=json", "--benchmark_min_time=0.01",
                          "--benchmark_filter=" + pattern], env=env, capture_output=True, text=True)
    sys.stderr.write(run.stderr)
    if run.returncode != 0:
        sys.exit(f"{program} ended with status {run.returncode}")
    try:
        report = json.loads(run.stdout)
    except json.JSONDecodeError as error:
        sys.exit(f"{program} printed no whole report ({error}):\n{run.stdout[-2000:]}")
    results = {row["run_name"]: row for row in report.get("benchmarks", [])}
    failed = False
    for name in listed:
        row = results.get(name)
        if row is None:
            print(f"no result for {name}")
            failed = True
        elif row.get("error_occurred"):
            print(f"{name}: {row.get('error_message')}")
            failed = True
        elif row.get("iterations", 0) <= 0:
            print(f"{name}: no iteration")
            failed = True
        else:
            print(f"ran {name}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
