#!/usr/bin/python3
"""LINH on a large random LP with and without the PLPS presolve: the seconds a run takes under
linh.time_limit, and from a Ctrl-C to its end.

Usage, from the project root: PYTHONPATH=. bench/bench_plps_limits.py [--size N] [--limit S] [--interrupt-after S]
The LP is the one of tests/python/test_plps_limits.py (N rows and columns, four cells a column); CLP
needs far longer than the limit for it at the default size of 120000.
"""

import argparse
import json
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "python"))

from child_helpers import interrupt, python_child  # noqa: E402
from test_plps_limits import LARGE_LP_RUN  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", type=int, default=120000)
    ap.add_argument("--limit", type=float, default=60.0)
    ap.add_argument("--interrupt-after", type=float, default=10.0)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "large_lp_run.py")
        with open(script, "w") as f:
            f.write(LARGE_LP_RUN)
        for plps in ("false", "true"):
            params = {"linh.plps_use": plps, "linh.time_limit": str(args.limit)}
            with python_child(script, [args.size, json.dumps(params)], work) as (child, lines):
                lines.get(timeout=600)
                word, code, seconds = lines.get(timeout=args.limit * 10 + 600)
                print(f"plps_use={plps:5s} linh.time_limit={args.limit:g}: status {code}, {float(seconds):.1f} s",
                      flush=True)
            with python_child(script, [args.size, json.dumps({"linh.plps_use": plps})], work) as (child, lines):
                lines.get(timeout=600)
                delay = interrupt(child, lines, args.interrupt_after, timeout=600)
                print(f"plps_use={plps:5s} Ctrl-C after {args.interrupt_after:g} s: ended {delay:.2f} s later",
                      flush=True)
                child.wait(timeout=60)


if __name__ == "__main__":
    main()
