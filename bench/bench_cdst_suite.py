"""CDST against picosat and cryptominisat5 on the SAT corpus.

    /usr/bin/python3 bench/bench_cdst_suite.py [--time SECONDS] [--bench PATH] [--before PATH] [--jobs N]
        [--filter TEXT] [--baseline NAME=VALUE]... [CORPUS_DIR]

CDST runs through the bench_cdst program (one process for the whole corpus,
answers and models checked there), once with its defaults and once as a
baseline with inprocessing off (--baseline gives the baseline other
cdst. parameters instead, e.g. cdst.compact_use=false; --before adds a
third stream from another bench_cdst build, e.g. before a change); picosat
and cryptominisat5 run on the same files with the same limit. The streams
run side by side (--jobs at a time), each one instance after the other.
Prints per instance the answers and times, then per solver the solved count,
wrong answers, the total time, the PAR-2 score (unsolved count twice the
limit), the same over the instances outside the random families (uf*, uuf*,
unif-*), CDST's technique counters and the largest overrun of the limit.
"""

import argparse
import concurrent.futures
import csv
import os
import re
import subprocess
import sys
import time
from corpus_dir import corpus_default, need_corpus  # noqa: E402


BASELINE = ["--set", "cdst.inprocessing=false"]
RANDOM_FAMILIES = ("uf", "uuf", "unif-")


def run_cdst(bench, corpus, limit, filter_text, extra=()):
    cmd = [bench, "--time", str(limit)] + (["--filter", filter_text] if filter_text else []) + list(extra) + [corpus]
    out = subprocess.run(cmd, capture_output=True, text=True)
    rows = {}
    for line in out.stdout.splitlines()[1:]:
        parts = line.split()
        if len(parts) < 6 or parts[0].endswith(":") or not re.fullmatch(r"[0-9.]+", parts[3]):
            continue
        seconds, rate = float(parts[3]), float(parts[5])
        rows[parts[0]] = {"answer": parts[2], "seconds": seconds, "props": rate * seconds,
                          "flag": " ".join(parts[6:])}
    lines = out.stdout.strip().splitlines()
    totals = [l for l in lines if l.startswith("cdst:")]
    techniques = [l for l in lines if l.startswith(("cdst techniques:", "cdst elimination:",
                                                    "cdst covered clauses:", "cdst compaction:"))]
    return rows, totals + techniques, out.returncode


# Peer solvers: the command that reads a DIMACS file, and the pattern of the
# propagation count it prints (None: it prints none).
PEERS = {
    "picosat": (["picosat", "-v"], r"^c (\d+) propagations"),
    "cryptominisat5": (["cryptominisat5", "--verb=0"], None),
}


def run_peer(name, path, limit):
    """One peer process on a DIMACS file: its answer from the "s" line and its
    propagation count where it prints one."""
    command, props = PEERS[name]
    start = time.perf_counter()
    try:
        out = subprocess.run(command + [path], capture_output=True, text=True, timeout=limit)
        text = out.stdout
    except subprocess.TimeoutExpired:
        return {"answer": "TIME", "seconds": limit, "props": 0}
    seconds = time.perf_counter() - start
    answer = "SAT" if "\ns SATISFIABLE" in "\n" + text else ("UNSAT" if "\ns UNSATISFIABLE" in "\n" + text else "?")
    m = re.search(props, text, re.M) if props else None
    return {"answer": answer, "seconds": seconds, "props": int(m.group(1)) if m else 0}


def scores(rows, expected, limit):
    solved = [f for f, r in rows.items() if r["answer"] in ("SAT", "UNSAT") and r["answer"] == expected[f]]
    wrong = [f for f, r in rows.items() if r["answer"] in ("SAT", "UNSAT") and r["answer"] != expected[f]]
    par2 = sum(rows[f]["seconds"] for f in solved) + 2 * limit * (len(rows) - len(solved))
    return solved, wrong, par2


def summary(name, rows, expected, limit, rate_text):
    solved, wrong, par2 = scores(rows, expected, limit)
    total = sum(r["seconds"] for r in rows.values())
    solved_time = sum(rows[f]["seconds"] for f in solved)
    structured = {f: r for f, r in rows.items() if not f.startswith(RANDOM_FAMILIES)}
    s_solved, _, s_par2 = scores(structured, expected, limit)
    overrun = max((r["seconds"] - limit for r in rows.values() if r["answer"] not in ("SAT", "UNSAT")), default=0.0)
    line = (f"{name:14s}: {len(solved)} of {len(rows)} solved ({len(wrong)} wrong), total {total:.2f} s, "
            f"PAR-2 {par2:.2f} s, solved in {solved_time:.2f} s; outside the random families "
            f"{len(s_solved)} of {len(structured)}, PAR-2 {s_par2:.2f} s; largest overrun {max(overrun, 0.0):.2f} s")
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
    ap.add_argument("corpus", nargs="?", default=corpus_default())
    ap.add_argument("--time", type=float, default=10.0)
    ap.add_argument("--bench", default=os.path.join(here, os.pardir, "build", "bench", "bench_cdst"))
    ap.add_argument("--filter", default="")
    ap.add_argument("--before", default="", help="another bench_cdst build run with its defaults")
    ap.add_argument("--jobs", type=int, default=3, help="solver streams run at once")
    ap.add_argument("--baseline", action="append", default=[], metavar="NAME=VALUE",
                    help="parameter of the baseline stream (repeatable; default cdst.inprocessing=false)")
    args = ap.parse_args()
    need_corpus(args.corpus, "sat")
    baseline = [a for kv in args.baseline for a in ("--set", kv)] or BASELINE

    with open(os.path.join(args.corpus, "answers.csv"), newline="") as f:
        expected = {r["file"]: r["expected"] for r in csv.DictReader(f) if r["set"] == "sat"}
    files = [f for f in expected if args.filter in f]

    def peer_stream(name):
        return {f: run_peer(name, os.path.join(args.corpus, "sat", f), args.time) for f in files}

    streams = {
        "cdst": lambda: run_cdst(args.bench, args.corpus, args.time, args.filter),
        "cdst baseline": lambda: run_cdst(args.bench, args.corpus, args.time, args.filter, baseline),
    }
    for name in PEERS:
        streams[name] = lambda name=name: peer_stream(name)
    if args.before:
        streams["cdst before"] = lambda: run_cdst(args.before, args.corpus, args.time, args.filter)
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        futures = {name: pool.submit(fn) for name, fn in streams.items()}
        results = {name: fut.result() for name, fut in futures.items()}

    cdst_names = [n for n in streams if n.startswith("cdst")]
    ok = True
    tables = {}
    for name in cdst_names:
        rows, totals, rc = results[name]
        ok &= rc == 0
        missing = [f for f in files if f not in rows]
        if missing:
            print(f"not run by bench_cdst ({name}):", " ".join(missing))
            ok = False
        tables[name] = ({f: rows.get(f, {"answer": "-", "seconds": 2 * args.time, "props": 0}) for f in files}, totals)
    peers = {"picosat": results["picosat"], "cryptominisat5": results["cryptominisat5"]}

    names = cdst_names + list(peers)
    print(f"{'instance':<44} {'expected':>8} " + " ".join(f"{n[:14]:>14} {'s':>7}" for n in names))
    for f in files:
        cells = []
        for n in names:
            r = tables[n][0][f] if n in tables else peers[n][f]
            cells.append(f"{r['answer']:>14} {r['seconds']:7.2f}")
        flag = tables["cdst"][0][f].get("flag", "")
        print(f"{f:<44} {expected[f]:>8} " + " ".join(cells) + (f" {flag}" if flag else ""))
    print(f"\nper-instance limit {args.time:g} s, {len(files)} instances")
    for name in cdst_names:
        rows, totals = tables[name]
        m = re.search(r"([0-9.e+]+) propagations/s", totals[0]) if totals else None
        ok &= summary(name, rows, expected, args.time, f"{m.group(1)} propagations/s over all runs" if m else "")
    ok &= summary("picosat", peers["picosat"], expected, args.time, picosat_rate(peers["picosat"]))
    ok &= summary("cryptominisat5", peers["cryptominisat5"], expected, args.time, "")
    for name in cdst_names:
        for line in tables[name][1][1:]:
            print(f"{name}: {line}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
