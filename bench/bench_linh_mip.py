#!/usr/bin/python3
"""LINH on the MIP corpus against cbc, one process per model, 60 s each.

Usage: bench_linh_mip.py [--bench BENCH_DIR] [--limit S] [--param linh.KEY=VALUE ...] [--threads N] [MODEL ...]
Runs `cbc FILE -threads 1 -sec 60 -ratio 1e-4 -allow 1e-6 -solve` in the same
run. With --threads N, LINH runs with `linh.threads` 1 and N and cbc with
`-threads N`, and the closing line compares N threads with one. Prints per model: status, objective, agreement with answers.csv within
the gaps, and both wall times; then the solved counts and the geometric mean
of the time ratios where both solve in 0.1 s or more.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_linh_lp import ROOT, answers, geomean, run_linh, unpack  # noqa: E402
from corpus_dir import corpus_default, need_corpus  # noqa: E402


def agrees(obj, want):
    if obj is None or want is None:
        return False
    return abs(obj - want) <= max(1e-4 * abs(want), 1e-6) + 1e-6 * max(1.0, abs(want))


def run_cbc(path, limit, threads=1):
    try:
        t0 = time.perf_counter()
        p = subprocess.run(["cbc", path, "-threads", str(threads), "-sec", str(int(limit)), "-ratio", "1e-4", "-allow", "1e-6",
                            "-solve"], capture_output=True, text=True, timeout=limit * 3 + 60)
        wall = time.perf_counter() - t0
    except (subprocess.TimeoutExpired, FileNotFoundError):
        return None
    text = p.stdout
    obj = re.search(r"^Objective value:\s+(\S+)", text, re.M)
    optimal = "Result - Optimal solution found" in text
    return {"obj": float(obj.group(1)) if obj else None, "optimal": optimal, "time": wall}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default=corpus_default())
    ap.add_argument("--limit", type=float, default=60)
    ap.add_argument("--param", action="append", default=[], help="extra LINH parameter KEY=VALUE")
    ap.add_argument("--threads", type=int, default=0, help="compare linh.threads N with 1")
    ap.add_argument("models", nargs="*")
    a = ap.parse_args()
    need_corpus(a.bench, "mip")
    if a.threads > 1:
        return compare_threads(a)
    expected = answers(a.bench, "mip")
    extra = dict(kv.split("=", 1) for kv in a.param)
    folder = os.path.join(a.bench, "mip")
    names = a.models or sorted(os.listdir(folder), key=lambda n: os.path.getsize(os.path.join(folder, n)))
    tmp = tempfile.mkdtemp(prefix="linh_mip_")
    solved_linh = solved_cbc = 0
    ratios = []
    print("%-28s %5s %16s %4s %8s | %16s %4s %8s" % ("model", "code", "linh_obj", "ok", "linh_s", "cbc_obj", "ok",
                                                    "cbc_s"))
    for name in names:
        path = unpack(os.path.join(folder, name), tmp)
        key = name[:-3] if name.endswith(".gz") else name
        want = expected.get(name, expected.get(key))
        v = run_linh(path, a.limit * 3 + 60, extra, str(a.limit))
        c = run_cbc(path, a.limit)
        lin_ok = v.get("code") == 30 and (agrees(v.get("obj"), want) if want is not None else True)
        cbc_ok = bool(c and c["optimal"] and (agrees(c["obj"], want) if want is not None else True))
        solved_linh += lin_ok
        solved_cbc += cbc_ok
        vt = v.get("wall")
        if lin_ok and cbc_ok and vt >= 0.1 and c["time"] >= 0.1:
            ratios.append(vt / c["time"])
        fo = lambda x: ("%.9g" % x) if x is not None else "-"
        print("%-28s %5s %16s %4s %8.2f | %16s %4s %8.2f" % (
            key, v.get("code"), fo(v.get("obj")), "yes" if lin_ok else "NO", vt or 0.0,
            fo(c["obj"] if c else None), "yes" if cbc_ok else "NO", c["time"] if c else 0.0), flush=True)
        if path != os.path.join(folder, name):
            os.remove(path)
    shutil.rmtree(tmp, ignore_errors=True)
    print("solved within the gaps: LINH %d, cbc %d of %d" % (solved_linh, solved_cbc, len(names)))
    print("geometric mean LINH/cbc wall time over %d models both solve in >= 0.1 s: %.3f" % (len(ratios),
                                                                                           geomean(ratios)))
    return 0 if solved_linh >= solved_cbc - 1 else 1


def compare_threads(a):
    expected = answers(a.bench, "mip")
    extra = dict(kv.split("=", 1) for kv in a.param)
    folder = os.path.join(a.bench, "mip")
    names = a.models or sorted(os.listdir(folder), key=lambda n: os.path.getsize(os.path.join(folder, n)))
    tmp = tempfile.mkdtemp(prefix="linh_mip_")
    n = a.threads
    ratios, solved = [], [0, 0]
    print("%-28s %5s %4s %8s | %5s %4s %8s | %8s" % ("model", "t1", "ok", "t1_s", "t%d" % n, "ok", "t%d_s" % n,
                                                    "cbc%d_s" % n))
    for name in names:
        path = unpack(os.path.join(folder, name), tmp)
        want = expected.get(name)
        runs = [run_linh(path, a.limit * 3 + 60, dict(extra, **{"linh.threads": str(t)}), str(a.limit)) for t in (1, n)]
        ok = [r.get("code") == 30 and (agrees(r.get("obj"), want) if want is not None else True) for r in runs]
        c = run_cbc(path, a.limit, n)
        for i in (0, 1):
            solved[i] += ok[i]
        w = [r.get("wall") or 0.0 for r in runs]
        if all(ok) and min(w) >= 0.1:
            ratios.append(w[1] / w[0])
        print("%-28s %5s %4s %8.2f | %5s %4s %8.2f | %8.2f" % (
            name, runs[0].get("code"), "yes" if ok[0] else "NO", w[0], runs[1].get("code"), "yes" if ok[1] else "NO",
            w[1], c["time"] if c else 0.0), flush=True)
        if path != os.path.join(folder, name):
            os.remove(path)
    shutil.rmtree(tmp, ignore_errors=True)
    print("solved within the gaps: %d with 1 thread, %d with %d" % (solved[0], solved[1], n))
    print("geometric mean time %d threads / 1 over %d models both solve in >= 0.1 s: %.3f; worst %.2f" % (
        n, len(ratios), geomean(ratios), max(ratios) if ratios else float("nan")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
