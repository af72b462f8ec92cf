#!/usr/bin/python3
"""VORN on the 300 seeded random LPs of the tests under every setting:
dual and primal, the three pricing rules for each phase, the three basis
updates, scaling on and off (108 settings per model).

Usage: sweep_vorn_random.py [--build BUILD_DIR] [--seeds N] [--quick]
Status and objective are checked against scipy's HiGHS on the generated data
(1e-7 relative), clp's optimum against HiGHS, and every optimum of VORN must
pass its solution verification. Prints the disagreements and a summary.
"""

import argparse
import itertools
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

CHILD = r"""
import itertools, json, os, re, sys
sys.path.insert(0, sys.argv[3])
import vorn_random_lp as rl
import norlet.tesmire as tsm
first, last = int(sys.argv[1]), int(sys.argv[2])
quick = sys.argv[4] == "1"
settings = []
for dual, feas, opt, upd, scal in itertools.product(rl.METHODS, rl.RULES, rl.RULES, rl.UPDATES, rl.SCALING):
    settings.append({"vorn.use_dual_simplex": dual, "vorn.feasibility_rule": feas, "vorn.optimization_rule": opt,
                     "vorn.update_basis_rule": upd, "vorn.use_scaling": scal})
base = os.getcwd()
for seed in range(first, last):
    kind, text = rl.make_lp(seed)
    path = os.path.join(base, "lp%03d.mps" % seed)
    open(path, "w").write(text)
    want = rl.highs_solve(seed)
    clp = rl.clp_solve(path) if rl.clp_available() else (None, None)
    picks = settings[seed % len(settings)::27] if quick else settings
    for k, s in enumerate(picks):
        folder = os.path.join(base, "s%03d_%03d" % (seed, k))
        os.mkdir(folder)
        os.chdir(folder)
        m = tsm.manager()
        m.init({"log_console_enable": "false"})
        p = {"vorn.algorithm_enable": "true", "vorn.write_solution_dir": folder,
             "vorn.show_solution_progress": "false"}
        p.update(s)
        m.set_params(p)
        m.set_lp_file(path)
        code = m.run()
        m.stop()
        obj = rl.read_solution_objective(folder)
        log = "".join(open(os.path.join(folder, "logs", f)).read() for f in os.listdir(os.path.join(folder, "logs")))
        verified = code != 30 or "solution verify : successful" in log
        print(json.dumps({"seed": seed, "kind": kind, "setting": s, "code": code, "obj": obj, "want": want,
                          "clp": clp, "verified": verified}), flush=True)
        os.chdir(base)
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--seeds", type=int, default=300)
    ap.add_argument("--quick", action="store_true", help="4 settings per model instead of 108")
    ap.add_argument("--jobs", type=int, default=3)
    a = ap.parse_args()
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.join(os.path.abspath(a.build), "python") + os.pathsep + ROOT
    tests = os.path.join(ROOT, "tests", "python")
    t0 = time.perf_counter()
    chunks = [(i, min(a.seeds, i + (a.seeds + a.jobs - 1) // a.jobs)) for i in range(0, a.seeds,
                                                                                     (a.seeds + a.jobs - 1) // a.jobs)]
    import json
    tmps = [tempfile.TemporaryDirectory() for _ in chunks]
    procs = [subprocess.Popen([sys.executable, "-P", "-c", CHILD, str(f), str(l), tests, "1" if a.quick else "0"],
                              cwd=t.name, env=env, stdout=subprocess.PIPE, text=True) for (f, l), t in
             zip(chunks, tmps)]
    runs = bad = clp_bad = 0
    codes = {}
    for p in procs:
        for line in p.stdout:
            r = json.loads(line)
            runs += 1
            want_code, want_obj = r["want"]
            codes[want_code] = codes.get(want_code, 0) + 1
            ok = r["code"] == want_code and r["verified"]
            if ok and want_code == 30:
                ok = r["obj"] is not None and abs(r["obj"] - want_obj) <= 1e-7 * max(1.0, abs(want_obj))
            if not ok:
                bad += 1
                print("DISAGREE seed %d (%s) %s: vorn %s %s verified %s, HiGHS %s %s" % (
                    r["seed"], r["kind"], r["setting"], r["code"], r["obj"], r["verified"], want_code, want_obj))
            c_code, c_obj = r["clp"]
            if c_code == 30 and (want_code != 30 or abs(c_obj - want_obj) > 1e-7 * max(1.0, abs(want_obj))):
                clp_bad += 1
        p.wait()
    print("runs %d over %d models; reference statuses %s; disagreements %d; clp optimum disagreements (runs) %d; "
          "%.1f s" % (runs, a.seeds, codes, bad, clp_bad, time.perf_counter() - t0))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
