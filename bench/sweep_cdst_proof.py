"""Runs CDST through norlet.tesmire on every DIMACS file of the SAT corpus with
the internal and proof checks on, and counts the checker's complaints.

    PYTHONPATH=<folder holding norlet> /usr/bin/python3 bench/sweep_cdst_proof.py \
        [--time SECONDS] [--jobs N] [--filter TEXT] [CORPUS_DIR]

Each instance runs in its own process and working folder with the search time
limit given; answers are compared with answers.csv and models with the
clauses. The sweep fails when any finished run logs "Failed to check derived
clause" or "Deleted clause not in proof", gives a wrong answer or a bad model.
"""

import argparse
import concurrent.futures
import csv
import gzip
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

FAULTS = ("Failed to check derived clause", "Deleted clause not in proof", "Finalize check failed",
          "Failed to build chain for clause")


def read_clauses(text):
    clauses, current = [], []
    for line in text.splitlines():
        if not line.strip() or line.lstrip()[0] in "cp%":
            continue
        for tok in line.split():
            lit = int(tok)
            if lit:
                current.append(lit)
            else:
                clauses.append(current)
                current = []
    if current:
        clauses.append(current)
    return clauses


def run_one(path, limit, extra):
    """Child side: one solve in the current folder; prints a JSON line."""
    import norlet.tesmire as tsm

    text = gzip.open(path, "rt").read() if path.endswith(".gz") else open(path).read()
    cnf = pathlib.Path(os.path.basename(path).removesuffix(".gz"))
    cnf.write_text(text)
    m = tsm.manager()
    ok = m.init({"c": "(no)", "log_console_enable": "false", "cdst.algorithm_enable": "true",
                 "cdst.check_internal": "true", "cdst.check_proof": "true",
                 "cdst.search_time_limit": str(limit), "cnf": str(cnf), **extra})
    start = time.perf_counter()
    result = m.run() if ok else -1
    seconds = time.perf_counter() - start
    model_ok = None
    if result == 10:
        wd = m.get_witness_data(tsm.algorithm_type.cdst)
        truth = {abs(v): v > 0 for v in wd.get_witness()}
        model_ok = all(any(truth.get(abs(lit)) == (lit > 0) for lit in c) for c in read_clauses(text))
    m.stop()
    (log_file,) = pathlib.Path("logs").glob("*.log")
    lines = log_file.read_text(errors="replace").splitlines()
    report = {
        "result": result,
        "seconds": seconds,
        "model_ok": model_ok,
        "faults": {f: sum(f in line for line in lines) for f in FAULTS},
        "errors": [line for line in lines if "{ERROR}" in line][:5],
        "checker": "[SECTION = checker statistics]" in log_file.read_text(errors="replace"),
    }
    print(json.dumps(report))


def spawn(path, limit, params):
    with tempfile.TemporaryDirectory(prefix="cdst_sweep_") as work:
        try:
            out = subprocess.run([sys.executable, os.path.abspath(__file__), "--one", path, "--time", str(limit)]
                                 + [a for p in params for a in ("--param", p)],
                                 cwd=work, capture_output=True, text=True, timeout=limit * 3 + 60)
        except subprocess.TimeoutExpired:
            return {"result": "killed", "seconds": limit * 3 + 60, "faults": {}, "errors": []}
        lines = out.stdout.strip().splitlines()
        if out.returncode != 0 or not lines:
            return {"result": f"crash rc={out.returncode}", "seconds": 0, "faults": {},
                    "errors": out.stderr.strip().splitlines()[-3:]}
        return json.loads(lines[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "bench"))
    ap.add_argument("--time", type=float, default=10.0)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--filter", default="")
    ap.add_argument("--one")
    ap.add_argument("--param", action="append", default=[], help="NAME=VALUE passed to the manager (repeatable)")
    args = ap.parse_args()
    if args.one:
        run_one(args.one, args.time, dict(p.split("=", 1) for p in args.param))
        return 0

    with open(os.path.join(args.corpus, "answers.csv"), newline="") as f:
        rows = [r for r in csv.DictReader(f) if r["set"] == "sat" and args.filter in r["file"]]
    paths = [os.path.join(args.corpus, "sat", r["file"]) for r in rows]
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        reports = list(pool.map(lambda p: spawn(p, args.time, args.param), paths))

    finished = wrong = bad = failed_checks = not_in_proof = crashed = 0
    for row, rep in zip(rows, reports):
        res = rep["result"]
        expected = {"SAT": 10, "UNSAT": 20}.get(row["expected"], 0)
        note = ""
        if res in (10, 20):
            finished += 1
            failed_checks += rep["faults"][FAULTS[0]] + rep["faults"][FAULTS[2]] + rep["faults"][FAULTS[3]]
            not_in_proof += rep["faults"][FAULTS[1]]
            if expected and res != expected:
                wrong += 1
                note += " WRONG"
            if res == 10 and not rep["model_ok"]:
                bad += 1
                note += " BAD-MODEL"
            if sum(rep["faults"].values()):
                note += f" faults={rep['faults']}"
        elif not isinstance(res, int):
            crashed += 1
            note += f" {res} {rep['errors']}"
        if rep.get("errors") and res in (10, 20):
            note += f" errors={rep['errors']}"
        print(f"{row['file']:<44} {row['expected']:>6} {str(res):>6} {rep['seconds']:8.2f}{note}")
    print(f"\n{finished} of {len(rows)} finished within {args.time:g} s; "
          f"checker failures (derived clause, finalize, chain): {failed_checks}; \"Deleted clause not in proof\": {not_in_proof}; "
          f"wrong answers: {wrong}; bad models: {bad}; crashed or killed: {crashed}")
    return 1 if failed_checks or not_in_proof or wrong or bad or crashed else 0


if __name__ == "__main__":
    sys.exit(main())
