#!/usr/bin/python3
"""LINH's parallel MIP on the MIP corpus: the single road, PMIP at 2, 4, 8 and
16 threads, cbc with 1 and 8 threads; one process per model and run, same gaps.

Usage: bench_pmip.py [--bench BENCH_DIR] [--limit S] [--threads 2,4,8,16] [--slow S] [MODEL ...]
Prints per model and run: status, objective, agreement with answers.csv within
the gaps, wall time, PMIP nodes, peak memory, the mean time from a booked
node result to the worker's next node and the time the tree's build lock is
held in dynamic splits; then per run the solved count,
the geometric mean of the wall times over the models every run solves, PMIP's
speed-up over the single road there, and how often the tree closed before the
root worker; each run's time against the single road's on the models the
single road needs --slow seconds or more for. Last, on the models that neither the single road nor PMIP at
--compare-threads threads finishes within the --short limit, both run again
with that limit and their incumbents are compared in the model's own sense.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_linh_lp import CHILD, ROOT, answers, geomean, unpack  # noqa: E402
from bench_linh_mip import agrees  # noqa: E402
from corpus_dir import corpus_default, need_corpus  # noqa: E402

GAPS = {"linh.mip_rel_gap": "1e-4", "linh.mip_abs_gap": "1e-6"}

# The LINH child, with the parallel run's figures taken from its log.
CHILD_PMIP = CHILD.replace(
    'print(json.dumps({"code": code,',
    'nodes = re.search(r"created MIP nodes = (\\d+)", log)\n'
    'mem = re.search(r"max proc memory : ([0-9.]+) MB", log)\n'
    'closed = "tree closed before the root = true" in log\n'
    'sense = re.search(r"obj_sense ?= ?(min|max)", log)\n'
    'hand = re.search(r"result to next node = ([0-9.]+) ms \\(mean of (\\d+)\\); dynamic splits = (\\d+) holding the build lock ([0-9.]+) ms", log)\n'
    'lat, split = (float(hand.group(1)), float(hand.group(4))) if hand else (None, None)\n'
    'print(json.dumps({"nodes": int(nodes.group(1)) if nodes else None, "mem": float(mem.group(1)) if mem else None,\n'
    '                  "closed": closed, "latency_ms": lat, "split_lock_ms": split,\n'
    '                  "sense": sense.group(1) if sense else None, "code": code,')


def run_linh(path, limit, extra):
    env = dict(os.environ)
    env["PYTHONPATH"] = ROOT
    with tempfile.TemporaryDirectory() as work:
        try:
            p = subprocess.run([sys.executable, "-P", "-c", CHILD_PMIP, path, json.dumps(extra), str(limit)], cwd=work,
                               env=env, capture_output=True, text=True, timeout=limit * 3 + 60)
        except subprocess.TimeoutExpired:
            return {"code": "timeout"}
        try:
            return json.loads(p.stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            return {"code": "crash"}


def run_cbc(path, limit, threads):
    import time
    try:
        t0 = time.perf_counter()
        p = subprocess.run(["cbc", path, "-threads", str(threads), "-sec", str(int(limit)), "-ratio", "1e-4", "-allow",
                            "1e-6", "-solve"], capture_output=True, text=True, timeout=limit * 3 + 60)
        wall = time.perf_counter() - t0
    except (subprocess.TimeoutExpired, FileNotFoundError):
        return {"code": "timeout"}
    obj = re.search(r"^Objective value:\s+(\S+)", p.stdout, re.M)
    return {"code": 30 if "Result - Optimal solution found" in p.stdout else 0,
            "obj": float(obj.group(1)) if obj else None, "wall": wall}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default=corpus_default())
    ap.add_argument("--limit", type=float, default=60)
    ap.add_argument("--threads", default="2,4,8,16")
    ap.add_argument("--short", type=float, default=10, help="limit of the incumbent comparison")
    ap.add_argument("--compare-threads", default="8")
    ap.add_argument("--slow", type=float, default=1.0, help="single-road seconds from which a model counts as slow")
    ap.add_argument("models", nargs="*")
    a = ap.parse_args()
    need_corpus(a.bench, "mip")
    expected = answers(a.bench, "mip")
    folder = os.path.join(a.bench, "mip")
    names = a.models or sorted(os.listdir(folder), key=lambda n: os.path.getsize(os.path.join(folder, n)))
    runs = [("single", lambda p: run_linh(p, a.limit, dict(GAPS, **{"linh.pmip_use": "false"})))]
    for t in a.threads.split(","):
        runs.append(("pmip%s" % t, lambda p, t=t: run_linh(p, a.limit, dict(GAPS, **{"linh.pmip_use": "true",
                                                                                   "linh.pmip_threads": t}))))
    runs += [("cbc1", lambda p: run_cbc(p, a.limit, 1)), ("cbc8", lambda p: run_cbc(p, a.limit, 8))]
    tmp = tempfile.mkdtemp(prefix="pmip_bench_")
    paths = {}
    results = {r: {} for r, _ in runs}
    print("%-26s %-7s %5s %16s %3s %8s %7s %8s %8s %9s" % ("model", "run", "code", "obj", "ok", "wall_s", "nodes", "mem_MB",
                                                        "lat_ms", "split_ms"))
    for name in names:
        path = unpack(os.path.join(folder, name), tmp)
        key = name[:-3] if name.endswith(".gz") else name
        want = expected.get(name, expected.get(key))
        paths[key] = os.path.join(folder, name)
        for run, fn in runs:
            v = fn(path)
            v["ok"] = v.get("code") == 30 and (agrees(v.get("obj"), want) if want is not None else True)
            results[run][key] = v
            fo = lambda x, f="%.9g": (f % x) if x is not None else "-"
            print("%-26s %-7s %5s %16s %3s %8s %7s %8s %8s %9s" % (
                key, run, v.get("code"), fo(v.get("obj")), "yes" if v["ok"] else "NO", fo(v.get("wall"), "%.2f"),
                fo(v.get("nodes"), "%d"), fo(v.get("mem"), "%.0f"), fo(v.get("latency_ms"), "%.1f"),
                fo(v.get("split_lock_ms"), "%.1f")), flush=True)
        if path != os.path.join(folder, name):
            os.remove(path)
    shutil.rmtree(tmp, ignore_errors=True)
    done = [k for k in results["single"] if all(results[r][k]["ok"] for r, _ in runs)]
    base = geomean([max(results["single"][k]["wall"], 0.01) for k in done])
    print("\n%-7s %7s %10s %9s %s" % ("run", "solved", "geomean_s", "speed-up", "tree closed before root"))
    for run, _ in runs:
        g = geomean([max(results[run][k]["wall"], 0.01) for k in done])
        closed = sum(1 for v in results[run].values() if v.get("closed"))
        print("%-7s %7d %10.3f %9s %s" % (run, sum(v["ok"] for v in results[run].values()), g,
                                         ("%.3f" % (base / g)) if run.startswith("pmip") else "-",
                                         closed if run.startswith("pmip") else "-"))
    print("(geometric means over the %d models every run solves)" % len(done))
    slow_summary(results, [r for r, _ in runs], a.slow, a.limit)
    short_compare(a, results, paths)
    return 0


def slow_summary(results, runs, slow, limit):
    """Each run's time against the single road's on the models the single road
    solves in `slow` seconds or more (a run that does not solve one counts at
    the limit)."""
    single = results["single"]
    keys = [k for k, v in single.items() if v["ok"] and (v.get("wall") or 0.0) >= slow]
    if not keys:
        return
    print("\nOn the %d models the single road needs %.0f s or more for: %s" % (len(keys), slow, " ".join(keys)))
    print("%-7s %7s %10s %9s %9s" % ("run", "solved", "geomean_s", "x single", "sum x"))
    base = geomean([single[k]["wall"] for k in keys])
    base_sum = sum(single[k]["wall"] for k in keys)
    for run in runs:
        walls = [max(results[run][k]["wall"] if results[run][k]["ok"] else limit, 0.01) for k in keys]
        g = geomean(walls)
        print("%-7s %7d %10.3f %9.3f %9.3f" % (run, sum(results[run][k]["ok"] for k in keys), g, g / base,
                                             sum(walls) / base_sum))


def better_or_equal(x, y, sense):
    """Whether incumbent x is at least as good as y in the model's sense."""
    if x is None:
        return y is None
    if y is None:
        return True
    tol = 1e-9 * max(1.0, abs(x), abs(y))
    return x >= y - tol if sense == "max" else x <= y + tol


def short_compare(a, results, paths):
    pm = "pmip" + a.compare_threads
    if pm not in results:
        return
    def open_at_short(v):
        return v.get("code") != 30 or (v.get("wall") or 0.0) > a.short

    open_models = [k for k in results["single"] if open_at_short(results["single"][k])
                   and open_at_short(results[pm].get(k, {}))]
    print("\nIncumbents at %.0f s on the %d models neither single nor %s finishes within %.0f s" % (
        a.short, len(open_models), pm, a.short))
    print("%-26s %5s %16s %5s %16s %5s %s" % ("model", "sense", "single", "code", pm, "code", "pmip at least as good"))
    wins = 0
    tmp = tempfile.mkdtemp(prefix="pmip_short_")
    for key in open_models:
        path = unpack(paths[key], tmp)
        single = run_linh(path, a.short, dict(GAPS, **{"linh.pmip_use": "false"}))
        par = run_linh(path, a.short, dict(GAPS, **{"linh.pmip_use": "true", "linh.pmip_threads": a.compare_threads}))
        sense = single.get("sense") or par.get("sense") or "min"
        ok = better_or_equal(par.get("obj"), single.get("obj"), sense)
        wins += ok
        fo = lambda x: ("%.9g" % x) if x is not None else "-"
        print("%-26s %5s %16s %5s %16s %5s %s" % (key, sense, fo(single.get("obj")), single.get("code"), fo(par.get("obj")),
                                               par.get("code"), "yes" if ok else "no"), flush=True)
        if path != paths[key]:
            os.remove(path)
    shutil.rmtree(tmp, ignore_errors=True)
    if open_models:
        print("%s at least as good on %d of %d (target: two thirds)" % (pm, wins, len(open_models)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
