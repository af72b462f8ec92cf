#!/usr/bin/python3
"""Exact LP decisions beside clp: dense LPs at risk (cells spanning 1e8,
ranged rows, boxed columns; optimal, infeasible or unbounded) at and just
under the size up to which they are decided exactly, on VORN's and LINH's
roads, with clp on the same MPS file in the same run.

Usage: bench_exact_decision.py [--sizes ROWSxCOLS,...] [--kinds KIND,...] [--seeds N] [--seed S] [--span D]
                               [--repeat R] [--roads NAME,...] [--build DIR] [--timeout S] [--save FILE]

Kinds: optimal; infeasible (the last row is the sum of the first two,
rounded, with sides above theirs by 1e-6 of their size); unbounded (the last
two columns have no upper bound, the second the first negated, and their
sum lowers the cost).

Per model (seeded: --seed S makes models S .. S+N-1 of each size; the
cells' magnitudes span 10^D, 10^8 by default):
  road      the road's time to its answer, the exact decision included (the
            manager's run, in a child process; median of R);
  float     the same road on the model with empty columns added until it is
            too large to be decided exactly: the floating-point solve alone
            (but for linh_plps, whose presolve takes the empty columns out
            and decides what is left exactly too);
  clp       `clp FILE -solve`, the process's wall time, and clp's own time;
  exact     the full exact simplex from the logical basis (exact_simplex_run,
            built with the bench): the decision as it was before a float
            basis was checked, and the truth each road's verdict and
            objective must equal.
Printed per size, kind and road: the medians over the models, the ratios to clp
and to the float solve, how many runs had their floating-point basis
confirmed exactly (the rest ran the exact simplex), how many agree with the
truth, and how many meet  road <= 5 x float + 20 ms  (and the same with
clp's wall time as the float solve). A size too large to be decided
exactly is timed only.
"""

import argparse
import json
import math
import os
import random
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_linh_lp import ROOT, run_clp  # noqa: E402

# rows x (columns + 2 rows) up to this is decided exactly
CAP = 5000
ROADS = {
    "vorn_dual": ("vorn", {"vorn.use_dual_simplex": "true"}),
    "vorn_primal": ("vorn", {"vorn.use_dual_simplex": "false"}),
    "linh": ("linh", {}),
    "linh_simplex": ("linh", {"linh.solver": "simplex"}),
    "linh_ipm": ("linh", {"linh.solver": "ipm"}),
    "linh_ipm_nocross": ("linh", {"linh.solver": "ipm", "linh.run_crossover": "false"}),
    "linh_plps": ("linh", {"linh.plps_use": "true"}),
    "linh_lib": ("linh", {"linh.use_bh_reader": "false"}),
}

# One process per model and round: every road on the model and on its
# float twin; each run in a folder of its own, whose log is read afterwards
# (a file's optional third entry: a text the log is searched for).
CHILD = r"""
import glob, json, os, re, shutil, sys, tempfile, time
import norlet.tesmire as tsm
spec = json.loads(sys.argv[1])
for name, algo, params in spec["roads"]:
    for variant, path, *said in spec["files"]:
        work = tempfile.mkdtemp(prefix="exact_decision_")
        os.chdir(work)
        m = tsm.manager()
        m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "true", "lp": path})
        p = {algo + ".algorithm_enable": "true", algo + ".time_limit": str(spec["limit"])}
        p.update(params)
        m.set_params(p)
        t0 = time.perf_counter()
        code = int(m.run())
        seconds = time.perf_counter() - t0
        sol = m.get_lp_solution(getattr(tsm.algorithm_type, algo)) if code == 30 else None
        obj = sol.get_objective_value() if sol else None
        m.stop()
        log = ""
        for f in glob.glob(os.path.join(work, "logs", "*")):
            with open(f, errors="replace") as h:
                log += h.read()
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)
        pivots = [int(k) for k in re.findall(r"exact arithmetic: \w+.*?\((\d+) pivots", log)]
        print(json.dumps({"road": name, "variant": variant, "code": code, "obj": obj, "seconds": seconds,
                          "exact": "exact arithmetic" in log, "confirmed": "basis confirmed" in log,
                          "pivots": sum(pivots), "said": bool(said) and said[0] in log}), flush=True)
"""


def fits(rows, cols):
    return rows * (cols + 2 * rows) <= CAP


KINDS = ("optimal", "infeasible", "unbounded")
# the kind's truth: the exact simplex's status and the road's code
CODES = {"optimal": 30, "infeasible": 20, "unbounded": 22}


def make_model(rows, cols, seed, span=8, kind="optimal"):
    """Dense rows of cells +-10^U(-span/2, span/2) around a point x0 of the
    box [0, 10]^n: each row's activity at x0 lies within its range (but for
    the kinds' changes)."""
    rng = random.Random("%d/%dx%d%s" % (seed, rows, cols, "" if kind == "optimal" else kind))
    x0 = [rng.uniform(0.0, 10.0) for _ in range(cols)]
    a = [[rng.choice((-1.0, 1.0)) * 10.0 ** rng.uniform(-span / 2, span / 2) for _ in range(cols)]
         for _ in range(rows)]
    c = [round(rng.uniform(-5.0, 5.0), 3) for _ in range(cols)]
    lo, up = [0.0] * cols, [10.0] * cols
    if kind == "unbounded" and cols >= 2:
        # x_u = x_v without end: the rows keep their activity, the cost falls by 0.5 a unit
        for row in a:
            row[-1] = -row[-2]
        up[-2] = up[-1] = math.inf
        c[-2], c[-1] = -1.0, 0.5
    rlo, rup = [], []
    for row in a:
        act = sum(v * x for v, x in zip(row, x0))
        size = 10.0 * sum(abs(v) for v in row)
        top = act + rng.uniform(0.0, 0.05) * size
        rup.append(top)
        rlo.append(top - ((top - act) + rng.uniform(0.05, 0.2) * size))
    if kind == "infeasible" and rows >= 3:
        # r0 + r1 <= rup0 + rup1 < the last row's lower side
        a[-1] = [u + v for u, v in zip(a[0], a[1])]
        size = 10.0 * sum(abs(v) for v in a[-1])
        rlo[-1] = rup[0] + rup[1] + 1e-6 * size
        rup[-1] = rlo[-1] + rng.uniform(0.05, 0.2) * size
    return {"name": "dense_%dx%d_s%d%s" % (rows, cols, seed, "" if kind == "optimal" else "_" + kind[:3]), "c": c,
            "a": a, "rlo": rlo, "rup": rup, "lo": lo, "up": up}


def write_mps(model, path, extra_columns=0):
    """Free MPS, every number by repr (its nearest double reads back); the
    extra columns are empty, cost 0, bounds [0, 10]."""
    rows, cols = len(model["a"]), len(model["c"])
    out = ["NAME " + model["name"], "ROWS", " N obj"] + [" L r%d" % i for i in range(rows)] + ["COLUMNS"]
    for j in range(cols):
        out.append("    x%d obj %r" % (j, model["c"][j]))
        out += ["    x%d r%d %r" % (j, i, model["a"][i][j]) for i in range(rows) if model["a"][i][j] != 0.0]
    out += ["    e%d obj 0" % k for k in range(extra_columns)]
    out.append("RHS")
    out += ["    rhs r%d %r" % (i, model["rup"][i]) for i in range(rows)]
    out.append("RANGES")
    out += ["    rng r%d %r" % (i, model["rup"][i] - model["rlo"][i]) for i in range(rows)]
    out.append("BOUNDS")
    out += [" UP bnd x%d %r" % (j, model["up"][j]) for j in range(cols) if model["up"][j] != math.inf]
    out += [" UP bnd e%d 10" % k for k in range(extra_columns)]
    out.append("ENDATA")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    # the range is read back as rup - (rup - rlo): the model is that one
    for i in range(rows):
        model["rlo"][i] = model["rup"][i] - (model["rup"][i] - model["rlo"][i])


def write_dense(model, path):
    """The model for exact_simplex_run, every number as a hexadecimal float."""
    h = lambda v: float(v).hex()
    with open(path, "w") as f:
        f.write("%d %d\n" % (len(model["c"]), len(model["a"])))
        for key in ("c", "lo", "up", "rlo", "rup"):
            f.write(" ".join(h(v) for v in model[key]) + "\n")
        for row in model["a"]:
            f.write(" ".join(h(v) for v in row) + "\n")


def run_exact(build, path, timeout):
    exe = os.path.join(build, "bench", "exact_simplex_run")
    try:
        p = subprocess.run([exe, path], capture_output=True, text=True, timeout=timeout)
        status, obj, pivots, seconds = p.stdout.split()
    except (subprocess.TimeoutExpired, ValueError):
        return None
    return {"status": status, "obj": float(obj), "pivots": int(pivots), "seconds": float(seconds)}


def run_child(build, spec, timeout):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.join(build, "python") + os.pathsep + ROOT
    p = subprocess.run([sys.executable, "-P", "-c", CHILD, json.dumps(spec)], env=env, capture_output=True,
                       text=True, timeout=timeout)
    out = [json.loads(line) for line in p.stdout.splitlines() if line.startswith("{")]
    if not out:
        raise RuntimeError("the child ended without a result: " + p.stderr[-500:])
    return out


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--sizes", default="20x210,30x106,40x45,20x200,30x100,40x40",
                    help="ROWSxCOLS list (default: at the cap for 20, 30 and 40 rows, then just under it)")
    ap.add_argument("--kinds", default=",".join(KINDS), help="kinds of models: " + ", ".join(KINDS))
    ap.add_argument("--seeds", type=int, default=4, help="models of each size and kind")
    ap.add_argument("--seed", type=int, default=1, help="first seed")
    ap.add_argument("--span", type=float, default=8, help="decades the cells' magnitudes span")
    ap.add_argument("--repeat", type=int, default=3, help="rounds of every run, taken in turn")
    ap.add_argument("--roads", default=",".join(ROADS), help="roads to time: " + ", ".join(ROADS))
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--timeout", type=float, default=60, help="time limit of each run (seconds)")
    ap.add_argument("--save", help="write every run to this JSON file")
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    sizes = [tuple(int(v) for v in s.split("x")) for s in a.sizes.split(",")]
    roads = a.roads.split(",")
    for r in roads:
        if r not in ROADS:
            ap.error("unknown road %s" % r)
    kinds = a.kinds.split(",")
    for k in kinds:
        if k not in KINDS:
            ap.error("unknown kind %s" % k)
    tmp = tempfile.mkdtemp(prefix="bench_exact_decision_")
    records = []
    wrong = 0
    print("%-12s %-17s %9s %9s %9s %9s %8s %8s %10s %6s %7s %7s" % (
        "size", "road", "road_s", "float_s", "clp_s", "clp_own", "/clp", "/float", "confirmed", "right",
        "5f+20", "5c+20"))
    for (rows, cols), kind in [(size, kind) for size in sizes for kind in kinds]:
        decided = fits(rows, cols)
        label = "%dx%d %s" % (rows, cols, kind[:3])
        extra = 0
        while fits(rows, cols + extra):
            extra += 1
        models = []
        for seed in range(a.seed, a.seed + a.seeds):
            model = make_model(rows, cols, seed, a.span, kind)
            cap_path = os.path.join(tmp, model["name"] + ".mps")
            float_path = os.path.join(tmp, model["name"] + "_over.mps")
            write_mps(model, cap_path)
            write_mps(make_model(rows, cols, seed, a.span, kind), float_path, extra)
            truth = None
            if decided:
                dense = os.path.join(tmp, model["name"] + ".txt")
                write_dense(model, dense)
                truth = run_exact(a.build, dense, a.timeout)
            spec = {"files": [["cap", cap_path]] + ([["float", float_path]] if extra else []),
                    "roads": [[r, ROADS[r][0], ROADS[r][1]] for r in roads], "limit": a.timeout}
            runs, clps = [], []
            for _ in range(max(1, a.repeat)):
                runs += run_child(a.build, spec, a.timeout * 4 * len(roads))
                clps.append(run_clp(cap_path, a.timeout))
            models.append({"model": model["name"], "truth": truth, "runs": runs, "clp": clps})
        records += models
        clp_wall = med([med([c["time"] for c in m["clp"] if c]) for m in models])
        clp_own = med([med([c["own"] for c in m["clp"] if c]) for m in models])
        for road in roads:
            t_road, t_float, confirmed, right, meets, meets_clp, total = [], [], 0, 0, 0, 0, 0
            for m in models:
                mine = [r for r in m["runs"] if r["road"] == road]
                cap = [r for r in mine if r["variant"] == "cap"]
                fl = [r for r in mine if r["variant"] == "float"]
                tc, tf = med([r["seconds"] for r in cap]), med([r["seconds"] for r in fl])
                tclp = med([c["time"] for c in m["clp"] if c])
                t_road.append(tc)
                t_float.append(tf)
                for r in cap:
                    total += 1
                    confirmed += r["confirmed"]
                    t = m["truth"]
                    ok = t is not None and t["status"] == kind and r["code"] == CODES[kind]
                    if ok and kind == "optimal":
                        ok = r["obj"] is not None and math.isclose(r["obj"], t["obj"], rel_tol=1e-12, abs_tol=1e-12)
                    right += ok
                    if decided and not ok:
                        wrong += 1
                        print("  %s %s: %s %r, exact %r" % (m["model"], road, r["code"], r["obj"], t), flush=True)
                if tc is not None and tf is not None:
                    meets += tc <= 5 * tf + 0.020
                if tc is not None and tclp is not None:
                    meets_clp += tc <= 5 * tclp + 0.020
            tr, tf = med(t_road), med(t_float)
            ratio = lambda x, y: ("%8.2f" % (x / y)) if x is not None and y else "%8s" % "-"
            num = lambda x: ("%9.4f" % x) if x is not None else "%9s" % "-"
            print("%-12s %-17s %s %s %s %s %s %s %10s %6s %7s %7s" % (
                label, road, num(tr), num(tf), num(clp_wall), num(clp_own), ratio(tr, clp_wall),
                ratio(tr, tf), "%d/%d" % (confirmed, total) if decided else "over cap",
                "%d/%d" % (right, total) if decided else "-", "%d/%d" % (meets, len(models)) if extra else "-",
                "%d/%d" % (meets_clp, len(models))), flush=True)
        if decided:
            ex = [m["truth"]["seconds"] for m in models if m["truth"]]
            piv = [m["truth"]["pivots"] for m in models if m["truth"]]
            print("%-12s %-17s %s   (the full exact simplex alone, median of %d; %s pivots)" % (
                label, "exact_simplex", "%9.4f" % med(ex) if ex else "-", len(ex),
                med(piv)), flush=True)
    if a.save:
        with open(a.save, "w") as f:
            json.dump(records, f, indent=1)
    for f in os.listdir(tmp):
        os.remove(os.path.join(tmp, f))
    os.rmdir(tmp)
    print("verdicts that differ from the exact simplex's: %d" % wrong)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
