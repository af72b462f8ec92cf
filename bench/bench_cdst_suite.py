"""CDST against picosat on the SAT corpus, one instance after the other.

    /usr/bin/python3 bench/bench_cdst_suite.py [--time SECONDS] [--bench PATH] [--filter TEXT] [CORPUS_DIR]

CDST runs through the bench_cdst program (one process for the whole corpus,
answers and models checked there); picosat runs on the same files with the
same limit. Prints per instance the answers and times, then for both solvers
the solved count, the total time, the PAR-2 score (unsolved count twice the
limit) and the propagation rate over the instances each one solved.
"""

import argparse
import csv
import os
import re
import subprocess
import sys
import time


def run_cdst(bench, corpus, limit, filter_text):
    cmd = [bench, "--time", str(limit)] + (["--filter", filter_text] if filter_text else []) + [corpus]
    out = subprocess.run(cmd, capture_output=True, text=True)
    rows = {}
    for line in out.stdout.splitlines()[1:]:
        parts = line.split()
        if len(parts) < 6 or parts[0].endswith(":") or not re.fullmatch(r"[0-9.]+", parts[3]):
            continue
        seconds, rate = float(parts[3]), float(parts[5])
        rows[parts[0]] = {"answer": parts[2], "seconds": seconds, "props": rate * seconds,
                          "flag": " ".join(parts[6:])}
    return rows, out.stdout.strip().splitlines()[-1:], out.returncode


def run_picosat(path, limit):
    start = time.perf_counter()
    try:
        out = subprocess.run(["picosat", "-v", path], capture_output=True, text=True, timeout=limit)
        text = out.stdout
    except subprocess.TimeoutExpired:
        return {"answer": "TIME", "seconds": limit, "props": 0}
    seconds = time.perf_counter() - start
    answer = "SAT" if "\ns SATISFIABLE" in "\n" + text else ("UNSAT" if "\ns UNSATISFIABLE" in "\n" + text else "?")
    m = re.search(r"^c (\d+) propagations", text, re.M)
    return {"answer": answer, "seconds": seconds, "props": int(m.group(1)) if m else 0}


def summary(name, rows, expected, limit, rate_text):
    solved = [f for f, r in rows.items() if r["answer"] in ("SAT", "UNSAT") and r["answer"] == expected[f]]
    wrong = [f for f, r in rows.items() if r["answer"] in ("SAT", "UNSAT") and r["answer"] != expected[f]]
    total = sum(r["seconds"] for r in rows.values())
    par2 = sum(rows[f]["seconds"] for f in solved) + 2 * limit * (len(rows) - len(solved))
    solved_time = sum(rows[f]["seconds"] for f in solved)
    line = (f"{name:8s}: {len(solved)} of {len(rows)} solved ({len(wrong)} wrong), total {total:.2f} s, "
            f"PAR-2 {par2:.2f} s, solved in {solved_time:.2f} s")
    if rate_text:
        line += ", " + rate_text
    print(line)
    return not wrong


def picosat_rate(rows):
    """Propagations per second of picosat over its solved runs (wall time,
    process start and parsing included; killed runs print no statistics)."""
    done = [r for r in rows.values() if r["answer"] in ("SAT", "UNSAT")]
    seconds = sum(r["seconds"] for r in done)
    return f"{sum(r['props'] for r in done) / seconds:.3g} propagations/s over solved runs" if seconds else ""


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "bench"))
    ap.add_argument("--time", type=float, default=10.0)
    ap.add_argument("--bench", default=os.path.join(here, os.pardir, "build", "bench", "bench_cdst"))
    ap.add_argument("--filter", default="")
    args = ap.parse_args()

    with open(os.path.join(args.corpus, "answers.csv"), newline="") as f:
        expected = {r["file"]: r["expected"] for r in csv.DictReader(f) if r["set"] == "sat"}
    files = [f for f in expected if args.filter in f]

    cdst, cdst_total, rc = run_cdst(args.bench, args.corpus, args.time, args.filter)
    peer = {f: run_picosat(os.path.join(args.corpus, "sat", f), args.time) for f in files}

    print(f"{'instance':<44} {'expected':>8} {'cdst':>6} {'seconds':>8} {'picosat':>8} {'seconds':>8}")
    for f in files:
        c = cdst.get(f, {"answer": "-", "seconds": 0.0, "flag": ""})
        p = peer[f]
        print(f"{f:<44} {expected[f]:>8} {c['answer']:>6} {c['seconds']:8.3f} {p['answer']:>8} {p['seconds']:8.3f}"
              f" {c.get('flag', '')}")
    print(f"\nper-instance limit {args.time:g} s, {len(files)} instances")
    missing = [f for f in files if f not in cdst]
    cdst_rows = {f: cdst.get(f, {"answer": "-", "seconds": 2 * args.time, "props": 0}) for f in files}
    m = re.search(r"([0-9.e+]+) propagations/s", cdst_total[0]) if cdst_total else None
    cdst_rate = f"{m.group(1)} propagations/s over all runs" if m else ""
    ok = summary("cdst", cdst_rows, expected, args.time, cdst_rate)
    ok &= summary("picosat", peer, expected, args.time, picosat_rate(peer))
    if cdst_total:
        print("bench_cdst:", cdst_total[0])
    if missing:
        print("not run by bench_cdst:", " ".join(missing))
    return 0 if ok and rc == 0 and not missing else 1


if __name__ == "__main__":
    sys.exit(main())
