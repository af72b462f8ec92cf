#!/usr/bin/python3
"""LINH on the LP corpus against clp, one process per model.

Usage: bench_linh_lp.py [--bench BENCH_DIR] [--timeout S] [--param linh.KEY=VALUE ...] [MODEL ...]
Prints per model: LINH status, objective, agreement with answers.csv, the
solution check, LINH's reading plus solving time as logged, and the wall time
of `clp FILE -solve`; then the geometric mean of the time ratios over the
models where clp takes at least 0.05 s.
"""

import argparse
import csv
import gzip
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from corpus_dir import corpus_default, need_corpus  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

CHILD = r"""
import json, os, re, sys, time
import norlet.tesmire as tsm
path, extra, limit = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3]
m = tsm.manager()
m.init({"log_console_enable": "false"})
params = {"linh.algorithm_enable": "true", "linh.write_solution_dir": os.getcwd()}
if limit != "none":
    params["linh.time_limit"] = limit
params.update(extra)
m.set_params(params)
m.set_lp_file(path)
t0 = time.perf_counter()
code = m.run()
wall = time.perf_counter() - t0
m.stop()
obj = None
for f in os.listdir("."):
    if f.endswith(".sol"):
        t = re.search(r"^Objective (\S+)$", open(f).read(), re.M)
        obj = float(t.group(1)) if t else None
log = "".join(open(os.path.join("logs", f), errors="replace").read() for f in os.listdir("logs")) if os.path.isdir("logs") else ""
unit = {"mks": 1e-6, "ms": 1e-3, "sec": 1.0, "min": 60.0}
def seconds(pattern):
    g = re.search(pattern + r" ([0-9.]+) \((mks|ms|sec|min)\)", log)
    return float(g.group(1)) * unit[g.group(2)] if g else None
load = seconds(r"to LP model completed\. Duration =")
solve = seconds(r"common solving time =")
secs = (load or 0.0) + (solve or 0.0) if (load is not None or solve is not None) else wall
print(json.dumps({"code": code, "obj": obj, "time": secs, "wall": wall,
                  "verified": "solution verify : successful" in log}))
"""


def answers(bench, kind):
    out = {}
    with open(os.path.join(bench, "answers.csv")) as f:
        for row in csv.DictReader(f):
            if row["set"] == kind:
                try:
                    out[row["file"]] = float(row["expected"])
                except ValueError:
                    out[row["file"]] = None
    return out


def run_linh(path, timeout, extra, limit="none"):
    env = dict(os.environ)
    env["PYTHONPATH"] = ROOT
    with tempfile.TemporaryDirectory() as work:
        try:
            p = subprocess.run([sys.executable, "-P", "-c", CHILD, path, json.dumps(extra), limit], cwd=work,
                               env=env, capture_output=True, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return {"code": "timeout"}
        try:
            return json.loads(p.stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            return {"code": "crash", "err": p.stderr[-300:]}


def unpack(src, tmp):
    if not src.endswith(".gz"):
        return src
    path = os.path.join(tmp, os.path.basename(src)[:-3])
    with gzip.open(src, "rb") as fi, open(path, "wb") as fo:
        shutil.copyfileobj(fi, fo)
    return path


def geomean(r):
    return math.exp(sum(math.log(x) for x in r) / len(r)) if r else float("nan")


def run_clp(path, timeout):
    try:
        t0 = time.perf_counter()
        p = subprocess.run(["clp", path, "-solve"], capture_output=True, text=True, timeout=timeout)
        wall = time.perf_counter() - t0
    except (subprocess.TimeoutExpired, FileNotFoundError):
        return None
    r = re.search(r"objective (\S+) - (\d+) iterations(?: time ([0-9.eE+-]+))?", p.stdout)
    # time: the process's wall time; own: clp's own
    return {"obj": float(r.group(1)) if r else None, "time": wall,
            "own": float(r.group(3)) if r and r.group(3) else None}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default=corpus_default())
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("--param", action="append", default=[], help="extra LINH parameter KEY=VALUE")
    ap.add_argument("models", nargs="*")
    a = ap.parse_args()
    need_corpus(a.bench, "lp")
    expected = answers(a.bench, "lp")
    extra = dict(kv.split("=", 1) for kv in a.param)
    folder = os.path.join(a.bench, "lp")
    names = a.models or sorted(os.listdir(folder), key=lambda n: os.path.getsize(os.path.join(folder, n)))
    tmp = tempfile.mkdtemp(prefix="linh_lp_")
    ok = 0
    ratios = []
    print("%-20s %5s %18s %4s %4s %9s | %9s" % ("model", "code", "objective", "ok", "ver", "linh_s", "clp_s"))
    for name in names:
        path = unpack(os.path.join(folder, name), tmp)
        key = name[:-3] if name.endswith(".gz") else name
        want = expected.get(name, expected.get(key))
        v = run_linh(path, a.timeout, extra)
        obj = v.get("obj")
        compare = obj
        if key == "e226.mps" and obj is not None:
            compare = obj - 7.113  # the objective constant is not in answers.csv
        good = (v.get("code") == 30 and compare is not None and want is not None
                and abs(compare - want) <= 1e-6 * max(1.0, abs(want)) and v.get("verified"))
        ok += bool(good)
        c = run_clp(path, a.timeout)
        vt = v.get("time")
        if c and vt and c["time"] >= 0.05:
            ratios.append(vt / c["time"])
        f = lambda r, k: ("%9.3f" % r[k]) if r and r.get(k) is not None else "%9s" % "-"
        print("%-20s %5s %18s %4s %4s %s | %s" % (
            key, v.get("code"), ("%.10g" % obj) if obj is not None else "-", "yes" if good else "NO",
            "yes" if v.get("verified") else "no", f(v, "time"), f(c, "time")), flush=True)
        if path != os.path.join(folder, name):
            os.remove(path)
    shutil.rmtree(tmp, ignore_errors=True)
    print("solved correctly and verified: %d / %d" % (ok, len(names)))
    print("geometric mean LINH/clp -solve over %d models where clp takes >= 0.05 s: %.3f" % (len(ratios),
                                                                                           geomean(ratios)))
    return 0 if ok == len(names) else 1


if __name__ == "__main__":
    sys.exit(main())
