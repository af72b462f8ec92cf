"""GLCS, CDST, picosat and cryptominisat5 on the SAT corpus in one run.

    /usr/bin/python3 bench/bench_glcs_suite.py [--time SECONDS] [--jobs N] [--bench PATH] [CORPUS_DIR]

Runs the bench_glcs program in N processes (each takes every N-th instance;
the four solvers run one after the other on an instance, so each meets the
same load), merges the rows and prints per solver the solved count, wrong
answers, bad models, total time and PAR-2 (an unsolved instance counts twice
the limit). The propagation rates of GLCS and CDST are in the rows' shard
summaries. Exits non-zero when GLCS gave a wrong answer or a bad model.
"""

import argparse
import os
import subprocess
import sys
from corpus_dir import corpus_default, need_corpus  # noqa: E402


def merge(outputs, limit):
    header, rows = None, []
    for out in outputs:
        lines = out.splitlines()
        if not lines:
            continue
        header = header or lines[0].split()
        for line in lines[1:]:
            parts = line.split()
            if not line.strip() or ":" in line or line.startswith("limit") or len(parts) < 4:
                continue
            rows.append(parts)
    solvers = header[2::2] if header else []
    stats = {s: {"solved": 0, "wrong": 0, "bad": 0, "total": 0.0, "par2": 0.0} for s in solvers}
    for parts in rows:
        expected = parts[1]
        for i, s in enumerate(solvers):
            if 2 + 2 * i + 1 >= len(parts):
                continue
            answer, seconds = parts[2 + 2 * i], float(parts[3 + 2 * i])
            st = stats[s]
            st["total"] += seconds
            if answer == "WRONG":
                st["wrong"] += 1
            elif answer == "BADMODEL":
                st["bad"] += 1
            if answer in ("SAT", "UNSAT") and answer == expected:
                st["solved"] += 1
                st["par2"] += seconds
            else:
                st["par2"] += 2 * limit
    return header, sorted(rows), stats


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--time", type=float, default=60.0)
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--bench", default=os.path.join(here, "..", "build", "bench", "bench_glcs"))
    ap.add_argument("corpus", nargs="?", default=corpus_default())
    args = ap.parse_args()
    need_corpus(args.corpus, "sat")
    procs = [subprocess.Popen([args.bench, "--time", str(args.time), "--shard", f"{k}/{args.jobs}", args.corpus],
                              stdout=subprocess.PIPE, text=True) for k in range(args.jobs)]
    outputs = [p.communicate()[0] for p in procs]
    header, rows, stats = merge(outputs, args.time)
    if header:
        print(" ".join(header))
    for parts in rows:
        print(" ".join(parts))
    print(f"\nlimit {args.time:.0f} s per instance, {args.jobs} processes, {len(rows)} instances")
    for name, st in stats.items():
        print(f"{name:15s}: {st['solved']:3d} of {len(rows)} solved ({st['wrong']} wrong, {st['bad']} bad models), "
              f"total {st['total']:8.2f} s, PAR-2 {st['par2']:9.2f} s")
    for out in outputs:
        for line in out.splitlines():
            if "propagations/s" in line:
                print("  shard:", line.strip())
    g = stats.get("glcs")
    return 1 if not g or g["wrong"] or g["bad"] else 0


if __name__ == "__main__":
    sys.exit(main())
