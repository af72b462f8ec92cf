#!/usr/bin/python3
"""VORN on the netlib LP set against clp, one process per model.

Usage: bench_vorn_netlib.py [--build BUILD_DIR] [--bench BENCH_DIR] [--timeout S] [--scaling]
                            [--repeat N] [--param vorn.KEY=VALUE ...] [MODEL ...]
Prints per model: VORN status, objective, agreement with answers.csv, time
and iterations; clp -presolve off -dualsimplex and clp -solve times and
iterations; then the geometric means of the time ratios over the models where
the clp run compared with takes at least 0.05 s. Times are whole-process wall
times measured here (interpreter start, import, reading, solve, writing);
--inner takes VORN's own reading plus solve time and clp's reported time.
With --repeat N the three runs of a model take turns N times (VORN, clp dual,
clp solve, VORN, ...); a model's time is the median of its N, its ratio the
median of the N ratios of runs made side by side, so a drift in the machine's
speed weighs on both sides alike. Every VORN run's answer is checked.
"""

import argparse
import csv
import gzip
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# The child does what a user's script does (import, read, solve, write) and
# nothing else: the log and the solution file are read here afterwards, so
# the modules that reading needs are not part of its time.
CHILD = r"""
import os, sys, time
import norlet.tesmire as tsm
path, scaling = sys.argv[1], sys.argv[2]
m = tsm.manager()
m.init({"log_console_enable": "false"})
params = {"vorn.algorithm_enable": "true", "vorn.write_solution_dir": os.getcwd(),
          "vorn.show_solution_progress": "false", "vorn.use_scaling": scaling}
params.update(kv.split("=", 1) for kv in sys.argv[3:])
m.set_params(params)
m.set_lp_file(path)
t0 = time.perf_counter()
code = m.run()
wall = time.perf_counter() - t0
m.stop()
print(code, wall)
"""


def child_result(work, stdout):
    """The child's code and wall time, with the objective, iterations, times
    and verification read from the files it left in its folder."""
    code, wall = stdout.split()[-2:]
    code, wall = int(code), float(wall)
    obj = None
    for f in os.listdir(work):
        if f.endswith(".sol"):
            with open(os.path.join(work, f)) as fh:
                t = re.search(r"^Objective (\S+)$", fh.read(), re.M)
            obj = float(t.group(1)) if t else None
    logs = os.path.join(work, "logs")
    log = ""
    if os.path.isdir(logs):
        for f in os.listdir(logs):
            with open(os.path.join(logs, f)) as fh:
                log += fh.read()
    it = re.search(r"total LP iters : (\d+)", log)
    solve = re.search(r"solve time : ([0-9.]+) \((mks|ms|sec|min)\)", log)
    parse = re.search(r"Parsing duration = ([0-9.]+) \((mks|ms|sec|min)\)", log)
    unit = {"mks": 1e-6, "ms": 1e-3, "sec": 1.0, "min": 60.0}
    secs = sum(float(g.group(1)) * unit[g.group(2)] for g in (solve, parse) if g)
    return {"code": code, "obj": obj, "iters": int(it.group(1)) if it else None,
            "time": secs if (solve or parse) else wall, "wall": wall,
            "verified": "solution verify : successful" in log}


def answers(bench):
    out = {}
    with open(os.path.join(bench, "answers.csv")) as f:
        for row in csv.DictReader(f):
            if row["set"] == "lp":
                out[row["file"]] = float(row["expected"])
    return out


def run_vorn(build, path, timeout, scaling, extra):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.join(build, "python") + os.pathsep + ROOT
    with tempfile.TemporaryDirectory() as work:
        try:
            t0 = time.perf_counter()
            p = subprocess.run([sys.executable, "-P", "-c", CHILD, path, "true" if scaling else "false"] +
                               ["%s=%s" % kv for kv in extra.items()], cwd=work,
                               env=env, capture_output=True, text=True, timeout=timeout)
            process = time.perf_counter() - t0
        except subprocess.TimeoutExpired:
            return {"code": "timeout"}
        try:
            out = child_result(work, p.stdout)
            out["process"] = process
            return out
        except (ValueError, IndexError):
            return {"code": "crash", "err": p.stderr[-300:]}


def run_clp(path, args, timeout):
    try:
        t0 = time.perf_counter()
        p = subprocess.run(["clp", path] + args, capture_output=True, text=True, timeout=timeout)
        wall = time.perf_counter() - t0
    except (subprocess.TimeoutExpired, FileNotFoundError):
        return None
    text = p.stdout
    r = re.search(r"objective (\S+) - (\d+) iterations time ([0-9.eE+-]+)", text)
    if not r:
        return {"obj": None, "iters": None, "time": wall, "process": wall}
    return {"obj": float(r.group(1)), "iters": int(r.group(2)), "time": float(r.group(3)), "process": wall}


def right(key, v, want):
    """Whether a VORN run ended optimal at the expected objective."""
    obj = v.get("obj")
    if key == "e226.mps" and obj is not None:
        obj -= 7.113  # the objective constant is not in answers.csv
    return (v.get("code") == 30 and obj is not None and want is not None
            and abs(obj - want) <= 1e-6 * max(1.0, abs(want)))


def median_record(runs, tk):
    """The run whose time is the median of the runs (the lower middle one of
    an even count); the first run when one of them has no time."""
    if any(r is None or r.get(tk) is None for r in runs):
        return runs[0]
    return sorted(runs, key=lambda r: r[tk])[(len(runs) - 1) // 2]


def default_bench():
    """The corpus the tests read: TESMIRE_BENCH_DIR, else ../shared/bench
    beside the checkout, else the copies of its small models in the tests."""
    named = os.environ.get("TESMIRE_BENCH_DIR")
    if named:
        return named
    shared = os.path.join(ROOT, "..", "shared", "bench")
    if os.path.isfile(os.path.join(shared, "answers.csv")):
        return shared
    return os.path.join(ROOT, "tests", "data", "corpus")


def model_names(folder, asked):
    """The models to run: those asked for, else every file of the folder,
    smallest first. Exits naming the models that are not there."""
    if not asked:
        return sorted(os.listdir(folder), key=lambda n: os.path.getsize(os.path.join(folder, n)))
    missing = [n for n in asked if not os.path.isfile(os.path.join(folder, n))]
    if missing:
        have = os.listdir(folder)
        hint = lambda n: [h for h in have if h.startswith(n + ".")]
        sys.exit("no such model in %s: %s" % (folder, ", ".join(
            n + (" (did you mean %s?)" % " or ".join(hint(n)) if hint(n) else "") for n in missing)))
    return asked


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 epilog="BENCH_DIR defaults to TESMIRE_BENCH_DIR, else ../shared/bench, "
                                        "else the test copies in tests/data/corpus.")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--bench", default=default_bench())
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("--scaling", action="store_true")
    ap.add_argument("--no-clp", action="store_true")
    ap.add_argument("--repeat", type=int, default=3, help="runs of each solver per model, taken in turn")
    ap.add_argument("--inner", action="store_true", help="compare the solvers' own times, not process times")
    ap.add_argument("--save", help="write the per-model records to this JSON file")
    ap.add_argument("--param", action="append", default=[], help="extra VORN parameter KEY=VALUE")
    ap.add_argument("models", nargs="*")
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    table = os.path.join(a.bench, "answers.csv")
    if not os.path.isfile(table) or not os.path.isdir(os.path.join(a.bench, "lp")):
        sys.exit("%s is not a benchmark corpus folder: %s is missing" % (
            a.bench, table if not os.path.isfile(table) else os.path.join(a.bench, "lp")))
    expected = answers(a.bench)
    extra = dict(kv.split("=", 1) for kv in a.param)
    folder = os.path.join(a.bench, "lp")
    names = model_names(folder, a.models)
    tmp = tempfile.mkdtemp(prefix="vorn_netlib_")
    ok = 0
    ratios_dual, ratios_solve = [], []
    records = []
    print("%-18s %5s %18s %4s %9s %7s | %9s %7s | %9s %7s" % ("model", "code", "objective", "ok", "vorn_s", "iters",
                                                               "clp_dual", "iters", "clp_solve", "iters"))
    for name in names:
        src = os.path.join(folder, name)
        path = src
        if name.endswith(".gz"):
            path = os.path.join(tmp, name[:-3])
            with gzip.open(src, "rb") as fi, open(path, "wb") as fo:
                shutil.copyfileobj(fi, fo)
        key = name[:-3] if name.endswith(".gz") else name
        want = expected.get(key, expected.get(name))
        tk = "time" if a.inner else "process"
        rounds = []
        for _ in range(max(1, a.repeat)):
            v = run_vorn(a.build, path, a.timeout, a.scaling, extra)
            c1 = c2 = None
            if not a.no_clp:
                c1 = run_clp(path, ["-presolve", "off", "-dualsimplex"], a.timeout)
                c2 = run_clp(path, ["-solve"], a.timeout)
            rounds.append((v, c1, c2))
            if v.get("code") != 30:
                break
        good = all(right(key, r[0], want) for r in rounds)
        ok += good
        v, c1, c2 = (median_record([r[k] for r in rounds], tk) for k in range(3))
        obj = v.get("obj")
        # The rounds where both runs have a time (a clp run may time out).
        ratio = lambda k: statistics.median(r[0][tk] / max(r[k][tk], 1e-3) for r in rounds
                                            if r[k] and r[k].get(tk) is not None and r[0].get(tk) is not None)
        vt = v.get(tk)
        if c1 and vt and c1.get(tk) is not None and c1[tk] >= 0.05:
            ratios_dual.append(ratio(1))
        if c2 and vt and c2.get(tk) is not None and c2[tk] >= 0.05:
            ratios_solve.append(ratio(2))
        records.append({"model": key, "ok": bool(good), "vorn": v, "clp_dual": c1, "clp_solve": c2})
        f = lambda r, k: ("%9.3f" % r[tk]) if r and r.get(tk) is not None else "%9s" % "-"
        g = lambda r, k: ("%7d" % r[k]) if r and r.get(k) is not None else "%7s" % "-"
        print("%-18s %5s %18s %4s %s %s | %s %s | %s %s" % (
            key, v.get("code"), ("%.10g" % obj) if obj is not None else "-", "yes" if good else "NO",
            f(v, "time"), g(v, "iters"), f(c1, "time"), g(c1, "iters"), f(c2, "time"), g(c2, "iters")), flush=True)
    shutil.rmtree(tmp, ignore_errors=True)
    gm = lambda r: math.exp(sum(math.log(x) for x in r) / len(r)) if r else float("nan")
    print("solved correctly: %d / %d" % (ok, len(names)))
    if a.save:
        with open(a.save, "w") as f:
            json.dump(records, f, indent=1)
    what = "solver times" if a.inner else "process wall times"
    print("geometric mean VORN/clp-dual (no presolve), %s, over %d models where clp takes >= 0.05 s: %.3f"
          % (what, len(ratios_dual), gm(ratios_dual)))
    print("geometric mean VORN/clp-solve, %s, over %d models where clp takes >= 0.05 s: %.3f"
          % (what, len(ratios_solve), gm(ratios_solve)))
    tot = lambda k, t: sum((r[k] or {}).get(t) or 0.0 for r in records)
    print("total %s: VORN %.2f s, clp dual %.2f s, clp solve %.2f s" % (
        what, tot("vorn", tk), tot("clp_dual", tk), tot("clp_solve", tk)))
    return 0 if ok == len(names) else 1


if __name__ == "__main__":
    sys.exit(main())
