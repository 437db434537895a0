#!/usr/bin/env python3
"""Per-call cost of the quandor Python module beside the core call it makes.

Runs bench/binding_bench (the core calls in C++) and the same calls through
the module, both against the simulator without a timing model, and prints the
time of one call of each and what the binding adds.

    python3 bench/python_bench.py [BUILD_FOLDER]     (default build/default)
"""

import json
import os
import subprocess
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
sys.path.insert(0, os.path.join(build, "python", "module"))
import quandor  # noqa: E402

CALLS = {
    "ping": ("BM_Ping", lambda a: a.ping()),
    "read 50 bytes": ("BM_Read50", lambda a: a.read(0, 50, id=1)),
}


def per_call_us(call, adapter, seconds=1.0):
    """The best of five runs of about seconds/5 each, in microseconds a call."""
    n = 1
    while True:
        start = time.perf_counter()
        for _ in range(n):
            call(adapter)
        if time.perf_counter() - start > 0.05:
            break
        n *= 2
    n = int(n * seconds / 5 / 0.05) or 1
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(n):
            call(adapter)
        best = min(best, (time.perf_counter() - start) / n)
    return best * 1e6


core = json.loads(
    subprocess.run(
        [os.path.join(build, "bench", "binding_bench"), "--benchmark_format=json",
         "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True,
    ).stdout
)
core_us = {}
for run in core["benchmarks"]:
    if run.get("aggregate_name") == "median":
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[run["time_unit"]]
        core_us[run["run_name"]] = run["real_time"] * scale

print(f"{'call':<16}{'core us':>10}{'binding us':>12}{'added us':>10}{'ratio':>8}")
with quandor.open(simulate="timing=none") as adapter:
    for name, (bench, call) in CALLS.items():
        binding = per_call_us(call, adapter)
        c = core_us[bench]
        print(f"{name:<16}{c:>10.2f}{binding:>12.2f}{binding - c:>10.2f}{binding / c:>8.2f}")
