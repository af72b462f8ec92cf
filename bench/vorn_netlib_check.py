#!/usr/bin/python3
"""Records VORN's status, objective and iteration count on the netlib LP set.

Usage: vorn_netlib_check.py [--build DIR] [--bench DIR] [--timeout S] [--jobs N]
                            [--param vorn.KEY=VALUE ...] --save OUT.json | --against BASE.json
With --save the results are written to OUT.json; with --against they are
compared with an earlier run, model by model: the status and iteration count
must be identical and the objectives equal to 1e-9 (relative).
"""

import argparse
import concurrent.futures
import gzip
import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_vorn_netlib as bench  # noqa: E402
from corpus_dir import corpus_default, need_corpus  # noqa: E402


def one(build, folder, tmp, name, timeout, extra):
    path = os.path.join(folder, name)
    if name.endswith(".gz"):
        path = os.path.join(tmp, name[:-3])
        with gzip.open(os.path.join(folder, name), "rb") as fi, open(path, "wb") as fo:
            shutil.copyfileobj(fi, fo)
    v = bench.run_vorn(build, path, timeout, False, extra)
    return name, {"code": v.get("code"), "obj": v.get("obj"), "iters": v.get("iters"), "time": v.get("time")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(bench.ROOT, "build"))
    ap.add_argument("--bench", default=corpus_default())
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--param", action="append", default=[])
    ap.add_argument("--save")
    ap.add_argument("--against")
    ap.add_argument("models", nargs="*")
    a = ap.parse_args()
    need_corpus(a.bench, "lp")
    build = os.path.abspath(a.build)
    folder = os.path.join(a.bench, "lp")
    extra = dict(kv.split("=", 1) for kv in a.param)
    names = a.models or sorted(os.listdir(folder))
    tmp = tempfile.mkdtemp(prefix="vorn_check_")
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        res = dict(pool.map(lambda n: one(build, folder, tmp, n, a.timeout, extra), names))
    shutil.rmtree(tmp, ignore_errors=True)
    if a.save:
        with open(a.save, "w") as f:
            json.dump(res, f, indent=1, sort_keys=True)
    bad = 0
    base = json.load(open(a.against)) if a.against else {}
    for name in names:
        r = res[name]
        line = "%-18s %6s %20s %7s" % (name, r["code"], r["obj"], r["iters"])
        if base:
            b = base.get(name)
            same = (b is not None and b["code"] == r["code"] and b["iters"] == r["iters"]
                    and (b["obj"] == r["obj"] or (b["obj"] is not None and r["obj"] is not None and
                         abs(b["obj"] - r["obj"]) <= 1e-9 * max(1.0, abs(b["obj"])))))
            if not same:
                bad += 1
                line += "   DIFFERS: was %s %s %s" % (b and b["code"], b and b["obj"], b and b["iters"])
        print(line, flush=True)
    if base:
        print("models differing from %s: %d / %d" % (a.against, bad, len(names)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
