#!/usr/bin/python3
"""Many small LP solves in one process, each on a manager of its own, under a
4 GB address limit (prlimit --as=4000000000) with Python's cyclic collector
off: the thread count and the memory (VmRSS, VmSize) every 100 solves, which
stay flat when every run gives back what it took.

Ways a loop can treat its managers (each in a child process of its own):
  dropped  a castorel LinearModel and its manager per solve, no stop
  stopped  the same with manager.stop() after each solve
  kept     stopped, and every model (with its manager) kept alive: what grows
           is the managers themselves (a manager object that never ran costs
           as much), not their runs
  store    an LP store run on the manager, then stop
each on LINH and on VORN.

    PYTHONPATH=<checkout> /usr/bin/python3 bench/bench_manager_loop.py [--solves 1000] [--ways dropped,stopped,kept,store]
                                                                        [--algos linh,vorn]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys

LIMIT = 4_000_000_000

CHILD = r'''
import gc, json, math, sys, time
gc.disable()
import norlet.tesmire as tsm
from castorel import LinearModel

way, algo, solves = sys.argv[1], sys.argv[2], int(sys.argv[3])
QUIET = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}
PARAMS = {algo + ".algorithm_enable": "true", algo + ".time_limit": "20"}

def status():
    d = dict(l.split(":\t") for l in open("/proc/self/status").read().splitlines() if ":\t" in l)
    return int(d["Threads"]), int(d["VmRSS"].split()[0]) // 1024, int(d["VmSize"].split()[0]) // 1024

def store(c):
    s = tsm.lp_storage()
    for j in range(3):
        s.add_var("x%d" % j)
        s.set_var_bound_info(j, 0.0, 5.0)
    s.add_row_info(tsm.ineq_type.less_equal, "r0")
    s.set_row_borders(0, -math.inf, 4.0)
    for j in range(3):
        s.add_cell(0, j, 1.0)
    s.update_objective_size(3)
    for j in range(3):
        s.add_objective_item(j, c[j])
    s.set_maximization(True)
    s.create_ineq_type_by_borders()
    s.set_model_name("loop")
    return s

kept, wrong = [], 0
t0 = time.perf_counter()
for k in range(1, solves + 1):
    c = [1.0 + k % 3, 2.0, 3.0 - k % 2]
    m = tsm.manager()
    m.init(QUIET)
    try:
        if way == "store":
            m.set_params(PARAMS)
            m.set_input_lp_storage(store(c))
            ok = m.run() == 30 and abs(m.get_lp_solution(getattr(tsm.algorithm_type, algo)).get_objective_value()
                                       - 4 * max(c)) < 1e-6
            m.stop()
        else:
            L = LinearModel(m, "loop", getattr(tsm.algorithm_type, algo))
            L.set_params(PARAMS)
            x = L.add_vars("x", (3,), upper_bound=5.0)
            L.add_constraint(x.dot([1.0, 1.0, 1.0]) <= 4)
            L.maximize(x.dot(c))
            ok = L.solve() == 30 and abs(L.get_objective_value() - 4 * max(c)) < 1e-6
            if way in ("stopped", "kept"):
                m.stop()
            if way == "kept":
                kept.append(L)
            del L, x
    except MemoryError as e:
        print(json.dumps({"solve": k, "error": "MemoryError %s" % e, "status": status()}), flush=True)
        break
    del m
    wrong += not ok
    if k % 100 == 0:
        threads, rss, vm = status()
        print(json.dumps({"solve": k, "threads": threads, "rss_mb": rss, "vmsize_mb": vm, "wrong": wrong,
                          "ms_per_solve": (time.perf_counter() - t0) * 1000.0 / k}), flush=True)
'''


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--solves", type=int, default=1000)
    ap.add_argument("--ways", default="dropped,stopped,kept,store")
    ap.add_argument("--algos", default="linh,vorn")
    a = ap.parse_args()
    limit = ["prlimit", "--as=%d" % LIMIT] if shutil.which("prlimit") else []
    if not limit:
        print("prlimit is missing: the loops run without the address limit", file=sys.stderr)
    print("%-8s %-5s %6s %8s %8s %10s %6s %8s" % ("way", "algo", "solve", "threads", "rss MB", "VmSize MB", "wrong",
                                                  "ms/solve"))
    for way in a.ways.split(","):
        for algo in a.algos.split(","):
            p = subprocess.Popen(limit + [sys.executable, "-c", CHILD, way, algo, str(a.solves)], stdout=subprocess.PIPE,
                                 text=True, env=dict(os.environ))
            for line in p.stdout:
                r = json.loads(line)
                if "error" in r:
                    print("%-8s %-5s %6d %s at threads %d, rss %d MB, VmSize %d MB" % (way, algo, r["solve"], r["error"],
                                                                                       *r["status"]))
                    continue
                print("%-8s %-5s %6d %8d %8d %10d %6d %8.2f" % (way, algo, r["solve"], r["threads"], r["rss_mb"],
                                                              r["vmsize_mb"], r["wrong"], r["ms_per_solve"]), flush=True)
            if p.wait() != 0:
                print("%-8s %-5s child ended with %d" % (way, algo, p.returncode))


if __name__ == "__main__":
    main()
