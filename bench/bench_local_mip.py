#!/usr/bin/python3
"""The local MIP search on its own, beside cbc's first incumbent, and LINH's
MIP benchmark with the local MIP option on and off.

Usage: bench_local_mip.py [--bench BENCH_DIR] [--build BUILD_DIR] [--jobs N]
                          [--limit S] [--skip-linh] [--keep DIR]

Part one runs `local_mip_generated --files` (the driver's settings, seed
2823) on the MIP corpus and on 200 seeded MIPs written here: 80 set-cover,
80 knapsack and 40 assignment models. Per model: feasible found, time to the
first feasible assignment, steps per second, the objective's gap to
answers.csv (generated models: to scipy milp's optimum), the engine model's
check of the vector, and the wall time of `cbc FILE -maxSolutions 1 -solve`
with its first incumbent. Part two runs LINH on the corpus with
"linh.mip_heuristic_run_local_mip" false and true, `--limit` seconds each:
time to optimum and solved counts. Exit status 1 when a reported vector
fails the check or a set-cover or knapsack model gets no solution.
"""

import argparse
import concurrent.futures as cf
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.optimize import Bounds, LinearConstraint, milp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_linh_lp import ROOT, answers, geomean, run_linh, unpack  # noqa: E402
from corpus_dir import corpus_default, need_corpus  # noqa: E402
from bench_linh_mip import agrees  # noqa: E402

COUNTS = (("set_cover", 80), ("knapsack", 80), ("assignment", 40))


# --- generated models ---------------------------------------------------------------------

def generated(family, k):
    """(sense, cost, A, row_lo, row_hi) of model k of a family; every column binary."""
    g = np.random.default_rng(7000 + 1000 * [f for f, _ in COUNTS].index(family) + k)
    if family == "set_cover":
        cols, rows = 30 + 2 * k, 40 + 3 * k
        cost = 1.0 + g.integers(0, 20, cols)
        a = (g.integers(0, 100, (rows, cols)) < 6).astype(float)
        for i in np.flatnonzero(a.sum(1) == 0):
            a[i, g.integers(0, cols)] = 1.0
        return 1, cost, a, np.ones(rows), np.full(rows, np.inf)
    if family == "knapsack":
        items, dims = 20 + 4 * k, 1 + int(g.integers(0, 5))
        value = 10.0 + g.integers(0, 90, items)
        w = (5.0 + g.integers(0, 60, (dims, items)))
        cap = np.floor(w.sum(1) * (0.3 + 0.1 * g.integers(0, 4, dims)))
        return -1, value, w, np.full(dims, -np.inf), cap
    n = 4 + k // 2
    cost = 1.0 + g.integers(0, 50, n * n)
    a = np.zeros((2 * n, n * n))
    for i in range(n):
        a[i, i * n:(i + 1) * n] = 1.0  # agent i does one task
        a[n + i, i::n] = 1.0           # task i has one agent
    return 1, cost, a, np.ones(2 * n), np.ones(2 * n)


def terms(coeffs):
    out, line = [], []
    for j in np.flatnonzero(coeffs):
        c = coeffs[j]
        line.append("%s %.17g x%d" % ("-" if c < 0 else "+", abs(c), j))
        if len(line) == 8:
            out.append(" ".join(line))
            line = []
    if line:
        out.append(" ".join(line))
    return "\n   ".join(out)


def write_lp(path, model):
    sense, cost, a, lo, hi = model
    with open(path, "w") as f:
        f.write("%s\n obj: %s\nSubject To\n" % ("Maximize" if sense < 0 else "Minimize", terms(cost)))
        for i in range(a.shape[0]):
            row = terms(a[i])
            if lo[i] == hi[i]:
                f.write(" c%d: %s = %.17g\n" % (i, row, lo[i]))
            elif math.isinf(hi[i]):
                f.write(" c%d: %s >= %.17g\n" % (i, row, lo[i]))
            else:
                f.write(" c%d: %s <= %.17g\n" % (i, row, hi[i]))
        f.write("Binaries\n")
        names = ["x%d" % j for j in range(len(cost))]
        for s in range(0, len(names), 16):
            f.write(" " + " ".join(names[s:s + 16]) + "\n")
        f.write("End\n")


def scipy_optimum(model):
    sense, cost, a, lo, hi = model
    t0 = time.perf_counter()
    r = milp(sense * cost, constraints=LinearConstraint(a, lo, hi), integrality=np.ones(len(cost)),
             bounds=Bounds(0, 1), options={"time_limit": 60})
    return (sense * r.fun if r.status == 0 else None), time.perf_counter() - t0


# --- runs ---------------------------------------------------------------------------------

def run_local_mip(binary, paths):
    """Figures of `local_mip_generated --files` by file name."""
    p = subprocess.run([binary, "--files"] + paths, capture_output=True, text=True, timeout=60 * len(paths) + 60)
    out = {}
    for line in p.stdout.splitlines()[1:]:
        f = line.split()
        if len(f) == 9:
            out[f[0]] = {"rows": int(f[1]), "cols": int(f[2]), "found": f[3] == "yes", "first": float(f[4]),
                         "total": float(f[5]), "sps": float(f[6]), "obj": float(f[7]), "verified": f[8]}
        elif len(f) == 2:
            out[f[0]] = {"error": True}
    return out


def run_cbc_first(path, timeout=120):
    """Wall time of cbc to its first incumbent (whole process) and that incumbent's objective."""
    t0 = time.perf_counter()
    try:
        p = subprocess.run(["cbc", path, "-maxSolutions", "1", "-solve"], capture_output=True, text=True,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"time": None, "obj": None}
    wall = time.perf_counter() - t0
    obj = re.search(r"^Objective value:\s+(\S+)", p.stdout, re.M)
    result = re.search(r"^Result - (.*)$", p.stdout, re.M)
    found = obj is not None and not (result and "infeasible" in result.group(1).lower())
    return {"time": wall, "obj": float(obj.group(1)) if found else None}


def gap(obj, ref):
    if obj is None or ref is None:
        return None
    return 100.0 * abs(obj - ref) / max(1.0, abs(ref))


def parallel(fn, items, jobs):
    with cf.ThreadPoolExecutor(max_workers=jobs) as ex:
        return list(ex.map(fn, items))


def fmt(x, pattern):
    return pattern % x if x is not None else "-"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default=corpus_default())
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--jobs", type=int, default=3, help="parallel processes for part one")
    ap.add_argument("--limit", type=float, default=20, help="LINH time limit per model in part two")
    ap.add_argument("--skip-linh", action="store_true")
    ap.add_argument("--keep", help="folder for the generated LP files (kept)")
    a = ap.parse_args()
    need_corpus(a.bench, "mip")
    binary = os.path.join(a.build, "bench", "local_mip_generated")
    if not os.access(binary, os.X_OK):
        print("no %s: build the bench targets first" % binary)
        return 2
    t_start = time.perf_counter()
    tmp = tempfile.mkdtemp(prefix="local_mip_")
    gen_dir = a.keep or os.path.join(tmp, "gen")
    os.makedirs(gen_dir, exist_ok=True)

    # The models: corpus files with answers.csv, generated ones with scipy's optimum.
    expected = answers(a.bench, "mip")
    folder = os.path.join(a.bench, "mip")
    rows = []  # group, name, path, reference
    corpus = sorted(os.listdir(folder))
    for name in corpus:
        key = name[:-3] if name.endswith(".gz") else name
        rows.append(["corpus", key, unpack(os.path.join(folder, name), tmp), expected.get(name, expected.get(key))])
    models = []
    for family, count in COUNTS:
        for k in range(count):
            m = generated(family, k)
            path = os.path.join(gen_dir, "%s_%d.lp" % (family, k))
            write_lp(path, m)
            models.append(m)
            rows.append([family, os.path.basename(path), path, None])
    refs = parallel(scipy_optimum, models, a.jobs)
    for r, (opt, _) in zip(rows[len(corpus):], refs):
        r[3] = opt
    scipy_s = sum(s for _, s in refs)

    paths = [r[2] for r in rows]
    chunks = [paths[i::a.jobs] for i in range(a.jobs)]
    lm = {}
    for part in parallel(lambda c: run_local_mip(binary, c), chunks, a.jobs):
        lm.update(part)
    cbc = parallel(run_cbc_first, paths, a.jobs)

    print("%-26s %5s %5s %5s %9s %7s %10s %16s %16s %8s %5s | %8s %16s" % (
        "model", "rows", "cols", "found", "first_s", "lm_s", "steps/s", "objective", "reference", "gap_%", "check",
        "cbc_s", "cbc_first_obj"))
    groups = {}
    failures = []
    for (group, name, path, ref), c in zip(rows, cbc):
        v = lm.get(os.path.basename(path), {"error": True})
        gsum = groups.setdefault(group, {"n": 0, "found": 0, "verified": 0, "first": [], "sps": [], "gap": [],
                                         "cbc": [], "cbc_found": 0})
        gsum["n"] += 1
        if v.get("error"):
            print("%-26s error" % name)
            failures.append(name + ": not loaded")
            continue
        found = v["found"]
        g = gap(v["obj"], ref) if found else None
        gsum["found"] += found
        gsum["verified"] += v["verified"] == "yes"
        gsum["sps"].append(v["sps"])
        if found:
            gsum["first"].append(v["first"])
            if g is not None:
                gsum["gap"].append(g)
            if v["verified"] != "yes":
                failures.append(name + ": vector fails the check")
        elif group in ("set_cover", "knapsack"):
            failures.append(name + ": no solution")
        if c["time"] is not None:
            gsum["cbc"].append(c["time"])
        gsum["cbc_found"] += c["obj"] is not None
        print("%-26s %5d %5d %5s %9s %7.2f %10.0f %16s %16s %8s %5s | %8s %16s" % (
            name, v["rows"], v["cols"], "yes" if found else "no", fmt(v["first"] if found else None, "%.4f"),
            v["total"], v["sps"], fmt(v["obj"] if found else None, "%.10g"), fmt(ref, "%.10g"), fmt(g, "%.3f"),
            v["verified"], fmt(c["time"], "%.3f"), fmt(c["obj"], "%.10g")), flush=True)

    print("\n%-11s %6s %5s %7s %12s %12s %10s %10s %9s %12s" % (
        "group", "models", "found", "checked", "mean_first_s", "mean_steps/s", "mean_gap_%", "median_gap", "cbc_found",
        "mean_cbc_s"))
    mean = lambda xs: statistics.mean(xs) if xs else None  # noqa: E731
    for group in ["corpus"] + [f for f, _ in COUNTS]:
        s = groups[group]
        print("%-11s %6d %5d %7d %12s %12.0f %10s %10s %9d %12s" % (
            group, s["n"], s["found"], s["verified"], fmt(mean(s["first"]), "%.4f"), mean(s["sps"]) or 0.0,
            fmt(mean(s["gap"]), "%.3f"), fmt(statistics.median(s["gap"]) if s["gap"] else None, "%.3f"),
            s["cbc_found"], fmt(mean(s["cbc"]), "%.3f")))
    print("scipy milp references: %.1f s in all" % scipy_s)

    if not a.skip_linh:
        print("\nLINH on the corpus, %g s each, local MIP option off and on" % a.limit)
        print("%-26s %5s %9s %16s | %5s %9s %16s" % ("model", "off", "off_s", "off_obj", "on", "on_s", "on_obj"))
        solved = {"false": 0, "true": 0}
        both = []
        for group, name, path, ref in rows[:len(corpus)]:
            res = {}
            for flag in ("false", "true"):
                r = run_linh(path, a.limit * 3 + 60, {"linh.mip_heuristic_run_local_mip": flag}, str(a.limit))
                ok = r.get("code") == 30 and (agrees(r.get("obj"), ref) if ref is not None else True)
                solved[flag] += ok
                res[flag] = (ok, r)
            if res["false"][0] and res["true"][0]:
                both.append((res["false"][1]["wall"], res["true"][1]["wall"]))
            print("%-26s %5s %9s %16s | %5s %9s %16s" % tuple(
                [name] + sum(([("yes" if ok else "NO"), fmt(r.get("wall"), "%.2f"), fmt(r.get("obj"), "%.10g")]
                              for ok, r in (res["false"], res["true"])), [])), flush=True)
        print("solved within the gaps: option off %d, on %d of %d" % (solved["false"], solved["true"], len(corpus)))
        if both:
            ratios = [y / x for x, y in both if x >= 0.1 and y >= 0.1]
            print("over the %d solved by both: time to optimum off %.2f s, on %.2f s in all; geometric mean on/off "
                  "%.3f over the %d taking 0.1 s or more both ways" % (
                      len(both), sum(x for x, _ in both), sum(y for _, y in both), geomean(ratios), len(ratios)))

    shutil.rmtree(tmp, ignore_errors=True)
    print("\nbench time %.0f s" % (time.perf_counter() - t_start))
    for f in failures:
        print("TARGET MISSED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
