"""Loading large formulas: all-positive random 3-SAT files (solved at once)
timed as parse, load, solve and stop() through Python, next to
cryptominisat5, clasp and picosat on the same files in the same run.

    /usr/bin/python3 -P bench/bench_cdst_load.py --build NAME=PYTHON_DIR [--build ...]
        [--clauses 1000000,3000000] [--folder DIR] [--no-peers | --peers cryptominisat5,clasp,picosat]

Each CDST run is a child process of its own, so its peak memory is its own.
Parse and load come from the section lines of the CDST log.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CHILD = r'''
import glob, os, re, resource, sys, time
import norlet.tesmire as tsm
path = sys.argv[1]
m = tsm.manager()
m.init({"log_console_enable": "false", "cdst.algorithm_enable": "true", "cnf": path})
t0 = time.perf_counter(); r = m.run(); t1 = time.perf_counter()
m.stop(); t2 = time.perf_counter()
text = open(glob.glob("logs/*.log")[0]).read()
def at(section):
    mm = re.search(r"\((\d+):(\d+):([\d.]+)\)\{\w+\} \|\[cdst\] -+ -+ \[SECTION = " + section + r"\]", text)
    return int(mm.group(1)) * 3600 + int(mm.group(2)) * 60 + float(mm.group(3)) if mm else float("nan")
parse, load, solve = at("parsing input"), at("creating clauses"), at("solving")
res = at("resources")
print(f"RESULT {r} {load - parse:.3f} {solve - load:.3f} {res - solve:.3f} {t1 - t0:.3f} {t2 - t1:.3f} "
      f"{resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f}")
'''


def generate(path, clauses):
    import numpy as np
    n = max(clauses // 10, 3)
    rng = np.random.default_rng(clauses)
    with open(path, "w") as f:
        f.write(f"p cnf {n} {clauses}\n")
        step = 1_000_000
        for s in range(0, clauses, step):
            k = min(step, clauses - s)
            a = rng.integers(1, n + 1, size=(k, 3))
            np.savetxt(f, np.hstack([a, np.zeros((k, 1), dtype=a.dtype)]), fmt="%d")


def run_child(cmd, env=None, cwd=None):
    t = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, cwd=cwd, text=True)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return out, time.perf_counter() - t, usage.ru_maxrss / 1024


def cdst(python_dir, path):
    env = dict(os.environ, PYTHONPATH=python_dir)
    with tempfile.TemporaryDirectory() as work:
        out, wall, _ = run_child([sys.executable, "-P", "-c", CHILD, path], env=env, cwd=work)
    m = re.search(r"RESULT (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+)", out)
    if not m:
        return "failed"
    r, parse, load, solve, run, stop, peak = m.groups()
    return (f"result {r}  parse {parse} s  load {load} s  solve {solve} s  parse+load {float(parse) + float(load):.3f} s"
            f"  run() {run} s  stop() {stop} s  peak {peak} MB")


def peer(name, path):
    exe = shutil.which(name)
    if not exe:
        return "not installed"
    out, wall, peak = run_child([exe, path])
    extra = ""
    m = re.search(r"c Parsing time: ([\d.]+) s", out)
    if m:
        extra = f"  parse+load {m.group(1)} s"
    return f"total {wall:.3f} s{extra}  peak {peak:.0f} MB"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", action="append", default=[], help="NAME=PYTHON_DIR (the folder holding norlet/)")
    ap.add_argument("--clauses", default="1000000,3000000")
    ap.add_argument("--folder", default=None, help="where the generated files are kept (default: a temporary one)")
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--peers", default="cryptominisat5,clasp,picosat", help="comma-separated peer programs")
    a = ap.parse_args()
    builds = [b.split("=", 1) for b in a.build] or [["cdst", os.environ.get("PYTHONPATH", "")]]
    folder = a.folder or tempfile.mkdtemp(prefix="cdst_load_")
    os.makedirs(folder, exist_ok=True)
    for clauses in (int(c) for c in a.clauses.split(",")):
        path = os.path.join(folder, f"random3_{clauses}.cnf")
        if not os.path.exists(path):
            generate(path, clauses)
        print(f"{os.path.basename(path)} ({os.path.getsize(path) / 1e6:.0f} MB)")
        for name, python_dir in builds:
            print(f"  {name:<16} {cdst(python_dir, path)}")
        if not a.no_peers:
            for name in a.peers.split(","):
                print(f"  {name:<16} {peer(name, path)}")
        sys.stdout.flush()
    if not a.folder:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
