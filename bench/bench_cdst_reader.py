"""CDST's own DIMACS reader against the framework's reader over the corpus.

    PYTHONPATH=<build>/python /usr/bin/python3 -P bench/bench_cdst_reader.py [--time SECONDS] [--jobs N]
        [--filter TEXT] [CORPUS_DIR]

Every plain .cnf file of the corpus's sat set runs twice through a manager in
a process of its own (so a crash shows as a failed run, not a lost bench):
once with cdst.univ_cnf_parser_use off (the solver's own reader) and once
with it on. Prints per file both answers, the expected one, the read times
taken from the log, and the solve times; then the totals: answers that
differ between the readers, wrong answers, PAR-2 per reader and the summed
read times. The exit code is 1 when the readers disagree or an answer is
wrong.
"""

import argparse
import concurrent.futures
import csv
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from corpus_dir import corpus_default, need_corpus  # noqa: E402

UNITS = {"mks": 1e-6, "ms": 1e-3, "sec": 1.0, "min": 60.0}
OWN_READ = re.compile(r"parsed <(\d+)> clauses in <([0-9.]+) \((\w+)\)> process time")
FRAMEWORK_READ = re.compile(r"Universal CNF parser: parsed <(\d+)> clauses .*Parsing duration = ([0-9.]+) \((\w+)\)")


def child(path, own, limit):
    """One run in the current folder; prints a JSON line."""
    import gc

    import norlet.tesmire as tsm

    m = tsm.manager()
    ok = m.init({"log_console_enable": "false", "cdst.algorithm_enable": "true",
                 "cdst.univ_cnf_parser_use": "false" if own else "true",
                 "cdst.search_time_limit": str(limit), "cnf": path})
    start = time.perf_counter()
    result = m.run() if ok else -1
    seconds = time.perf_counter() - start
    m.stop()
    del m
    gc.collect()
    read_seconds, clauses = None, None
    for log in os.listdir("logs"):
        with open(os.path.join("logs", log), errors="replace") as f:
            text = f.read()
        found = (OWN_READ if own else FRAMEWORK_READ).search(text)
        if found:
            clauses = int(found.group(1))
            read_seconds = float(found.group(2)) * UNITS[found.group(3)]
    print(json.dumps({"result": result, "seconds": seconds, "read": read_seconds, "clauses": clauses}))


def run(path, own, limit):
    with tempfile.TemporaryDirectory(prefix="cdst_reader_") as folder:
        cmd = [sys.executable, "-P", os.path.abspath(__file__), "--child", path, "--own" if own else "--framework",
               "--time", str(limit)]
        try:
            out = subprocess.run(cmd, cwd=folder, capture_output=True, text=True, timeout=limit * 3 + 30)
        except subprocess.TimeoutExpired:
            return {"result": "hang", "seconds": limit * 3 + 30, "read": None, "clauses": None}
        if out.returncode != 0 or not out.stdout.strip():
            return {"result": f"exit {out.returncode}", "seconds": 0.0, "read": None, "clauses": None}
        return json.loads(out.stdout.strip().splitlines()[-1])


def answer(result):
    return {10: "SAT", 20: "UNSAT"}.get(result, "?" if isinstance(result, int) else str(result))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="?",
                    default=corpus_default())
    ap.add_argument("--time", type=float, default=10.0)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--filter", default="")
    ap.add_argument("--child", default="")
    ap.add_argument("--own", action="store_true")
    ap.add_argument("--framework", action="store_true")
    args = ap.parse_args()
    need_corpus(args.corpus, "sat")
    if args.child:
        child(args.child, args.own, args.time)
        return 0

    with open(os.path.join(args.corpus, "answers.csv"), newline="") as f:
        expected = {r["file"]: r["expected"] for r in csv.DictReader(f)
                    if r["set"] == "sat" and r["file"].endswith(".cnf") and args.filter in r["file"]}
    files = sorted(expected)
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        jobs = {(f, own): pool.submit(run, os.path.join(args.corpus, "sat", f), own, args.time)
                for f in files for own in (True, False)}
        rows = {key: job.result() for key, job in jobs.items()}

    print(f"{'file':40s} {'own':>6s} {'frame':>6s} {'expect':>6s} {'read own':>10s} {'read frame':>10s} "
          f"{'solve own':>9s} {'solve frm':>9s}")
    differ, wrong = [], []
    par2 = {True: 0.0, False: 0.0}
    read_total = {True: 0.0, False: 0.0}
    for f in files:
        own, frame = rows[(f, True)], rows[(f, False)]
        a_own, a_frame = answer(own["result"]), answer(frame["result"])
        if a_own != a_frame or own["clauses"] != frame["clauses"]:
            differ.append(f)
        for flag, r, a in ((True, own, a_own), (False, frame, a_frame)):
            if a in ("SAT", "UNSAT") and a != expected[f]:
                wrong.append(f"{f} ({'own' if flag else 'framework'})")
            par2[flag] += r["seconds"] if a == expected[f] else 2 * args.time
            read_total[flag] += r["read"] or 0.0

        def ms(x):
            return f"{x * 1000:.2f}ms" if x is not None else "-"

        print(f"{f:40s} {a_own:>6s} {a_frame:>6s} {expected[f]:>6s} {ms(own['read']):>10s} {ms(frame['read']):>10s} "
              f"{own['seconds']:9.2f} {frame['seconds']:9.2f}")
    print(f"files: {len(files)}, time limit {args.time:g} s")
    print(f"answers differing between the readers: {len(differ)} {differ}")
    print(f"wrong answers: {len(wrong)} {wrong}")
    print(f"own reader:       PAR-2 {par2[True]:.2f} s, summed read time {read_total[True]:.3f} s")
    print(f"framework reader: PAR-2 {par2[False]:.2f} s, summed read time {read_total[False]:.3f} s")
    return 1 if differ or wrong else 0


if __name__ == "__main__":
    sys.exit(main())
