#!/usr/bin/python3
"""LINH on dense convex QP families beside cvxopt, in the same run.

Usage: bench_qp_families.py [--sizes 600,1500] [--families eq,eqbound,eqrow,lsq,box] [--repeat N] [--seed S]

Families (n columns, Q = G G' + 0.05 I with G n x n/2, costs N(0, 1)):
  eq   n/4 equality rows N(0, 1), every column free;
  lsq  least squares: Q = F'F for F 2n x n, no rows, every column free;
  box  every column in [-1, 1], no rows;
  eqbound  eq with x0 <= 1e6, a bound its optimum does not reach;
  eqrow    eq with one inequality row a.x <= a.x* + 10 that its optimum x* leaves slack.
Each LINH run is a child process (`linh.time_limit` 600) timed around
`run()`; cvxopt's `solvers.qp` solves the same data in another child
(without cvxopt, a numpy KKT solve stands in for the eq and lsq families).
Prints per case: LINH status, objective and seconds, the peer's objective and
seconds, the relative objective difference and the time ratio. Timings on a
shared machine are disturbed by other load: run several repeats.
"""

import argparse
import json
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

CHILD = r"""
import json, math, sys, time
import numpy as np
job = json.loads(sys.argv[1])
n, seed, family = job["n"], job["seed"], job["family"]
r = np.random.RandomState(seed)
g = r.randn(n, n // 2) / np.sqrt(n // 2)
q = g @ g.T + 0.05 * np.eye(n)
c = r.randn(n)
a = np.zeros((0, n))
b = np.zeros(0)
lower, upper = np.full(n, -math.inf), np.full(n, math.inf)
# one inequality row (eqrow): g_row . x <= h_row
g_row = h_row = None
if family in ("eq", "eqbound", "eqrow"):
    m = n // 4
    a, b = r.randn(m, n), r.randn(m)
    if family == "eqbound":
        upper[0] = 1e6
    elif family == "eqrow":
        k = np.block([[q, a.T], [a, np.zeros((m, m))]])
        x_star = np.linalg.solve(k, np.concatenate([-c, b]))[:n]
        g_row = r.randn(n)
        h_row = float(g_row @ x_star + 10.0)
elif family == "lsq":
    f, h = r.randn(2 * n, n) / np.sqrt(n), r.randn(2 * n)
    q, c = f.T @ f, -f.T @ h
elif family == "box":
    lower, upper = np.full(n, -1.0), np.full(n, 1.0)
if job["who"] == "peer":
    t0 = time.monotonic()
    try:
        import cvxopt, cvxopt.solvers
        cvxopt.solvers.options["show_progress"] = False
        kw = {}
        if a.shape[0]:
            kw.update(A=cvxopt.matrix(a), b=cvxopt.matrix(b))
        # the bounds and the inequality row as G x <= h
        rows_g, rows_h = [], []
        for j in range(n):
            if upper[j] < math.inf:
                rows_g.append(np.eye(n)[j]), rows_h.append(upper[j])
            if lower[j] > -math.inf:
                rows_g.append(-np.eye(n)[j]), rows_h.append(-lower[j])
        if g_row is not None:
            rows_g.append(g_row), rows_h.append(h_row)
        if rows_g:
            kw.update(G=cvxopt.matrix(np.array(rows_g)), h=cvxopt.matrix(np.array(rows_h, float)))
        res = cvxopt.solvers.qp(cvxopt.matrix(q), cvxopt.matrix(c), **kw)
        out = {"obj": res["primal objective"], "who": "cvxopt", "status": res["status"]}
    except ImportError:
        if family == "box":
            out = {"obj": None, "who": "none", "status": "no cvxopt"}
        elif family in ("eqbound", "eqrow"):
            # the bound and the row are slack at the equality rows' optimum
            m = a.shape[0]
            k = np.block([[q, a.T], [a, np.zeros((m, m))]])
            x = np.linalg.solve(k, np.concatenate([-c, b]))[:n]
            out = {"obj": float(0.5 * x @ q @ x + c @ x), "who": "numpy", "status": "solved"}
        else:
            m = a.shape[0]
            k = np.block([[q, a.T], [a, np.zeros((m, m))]])
            x = np.linalg.solve(k, np.concatenate([-c, b]))[:n]
            out = {"obj": float(0.5 * x @ q @ x + c @ x), "who": "numpy", "status": "solved"}
    out["dt"] = time.monotonic() - t0
    print(json.dumps(out))
    sys.exit(0)
import norlet.tesmire as tsm
s = tsm.lp_storage()
for j in range(n):
    s.add_var("x%d" % j)
    s.set_var_bound_info(j, float(lower[j]), float(upper[j]))
for i in range(a.shape[0]):
    s.add_row_info(tsm.ineq_type.less_equal, "r%d" % i)
    s.set_row_borders(i, float(b[i]), float(b[i]))
    for j in range(n):
        s.add_cell(i, j, float(a[i, j]))
if g_row is not None:
    i = a.shape[0]
    s.add_row_info(tsm.ineq_type.less_equal, "slack")
    s.set_row_borders(i, -math.inf, h_row)
    for j in range(n):
        s.add_cell(i, j, float(g_row[j]))
s.update_objective_size(n)
for j in range(n):
    s.add_objective_item(j, float(c[j]))
s.init_objective_quad(n)
for i in range(n):
    for j in range(i + 1):
        s.set_objective_quad_item(i, j, float(q[i, j] * (0.5 if i == j else 1.0)))
s.create_ineq_type_by_borders()
mg = tsm.manager()
mg.init({"log_console_enable": "false", "log_file_enable": "false"})
mg.set_params({"linh.algorithm_enable": "true", "linh.time_limit": "600"})
mg.set_input_lp_storage(s)
t0 = time.monotonic()
st = int(mg.run())
dt = time.monotonic() - t0
sol = mg.get_lp_solution(tsm.algorithm_type.linh)
mg.stop()
print(json.dumps({"st": st, "obj": None if sol is None else float(sol.get_objective_value()), "dt": dt}))
"""


def child(job, work):
    env = dict(os.environ, PYTHONPATH=ROOT + os.pathsep + os.environ.get("PYTHONPATH", ""))
    out = subprocess.run([sys.executable, "-c", CHILD, json.dumps(job)], cwd=work, env=env, capture_output=True,
                         text=True, timeout=900)
    lines = out.stdout.strip().splitlines()
    if out.returncode != 0 or not lines:
        return {"error": (out.stderr.strip().splitlines() or ["exit %d" % out.returncode])[-1]}
    return json.loads(lines[-1])


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--sizes", default="600,1500")
    p.add_argument("--families", default="eq,eqbound,eqrow,lsq,box")
    p.add_argument("--repeat", type=int, default=1)
    p.add_argument("--seed", type=int, default=9500100)
    args = p.parse_args(argv)
    print("%-7s %5s %3s  %-22s  %-28s  %9s  %6s" % ("fam", "n", "rep", "LINH (st obj s)", "peer (obj s)", "rel diff",
                                                   "ratio"))
    with tempfile.TemporaryDirectory(prefix="bench_qp_") as work:
        for family in args.families.split(","):
            for n in (int(v) for v in args.sizes.split(",")):
                for rep in range(args.repeat):
                    job = {"n": n, "seed": args.seed + n, "family": family}
                    peer = child(dict(job, who="peer"), work)
                    linh = child(dict(job, who="linh"), work)
                    if "error" in peer or "error" in linh:
                        print("%-7s %5d %3d  error: %s" % (family, n, rep, linh.get("error") or peer.get("error")))
                        continue
                    po, lo = peer.get("obj"), linh.get("obj")
                    diff = abs(lo - po) / max(1.0, abs(po)) if po is not None and lo is not None else math.nan
                    ratio = linh["dt"] / max(peer["dt"], 1e-3)
                    print("%-7s %5d %3d  %2d %-12.6g %6.2f  %-7s %-12.6g %6.2f  %9.1e  %6.2f" % (
                        family, n, rep, linh["st"], lo if lo is not None else math.nan, linh["dt"], peer["who"],
                        po if po is not None else math.nan, peer["dt"], diff, ratio), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
