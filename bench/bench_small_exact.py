#!/usr/bin/python3
"""Tiny LPs and MIPs (2-4 columns, 1-4 rows) on every LP road of the engine
and every setting's road (oracle_roads.ROADS, FLAG_ROADS, both castorel
roads), judged against exact truths: the rational simplex of exact_lp for an
LP, and for a MIP every integer point of its integer columns' box with the
continuous columns solved by that simplex.

Families: lp and mip (small whole cells and sides), lp_wide and mip_wide
(cells, costs and bounds of 1e-7 to 1e9 among small ones), mip_fractional
(integer columns with fractional or fixed fractional bounds) and mip_lattice
(two equalities over two free integer columns whose determinant is 2-5, with
a right-hand side off their lattice, on it, or a bounded variant, beside free
columns that make the relaxation unbounded). Columns are boxed, half-bounded,
free or fixed; rows one-sided, equalities or ranges, a share of them tight at
a point and some contradicting it; a share are maximised or carry an offset.

A model whose exact verdict changes when its sides are widened by 1e-9 of
their size is left out (the engine keeps a verdict of rounding there). A run
is "wrong" when it contradicts the exact truth, "tolerance" when the model
widened by 1e-6 (the engine's feasibility tolerance) has the run's verdict,
"limit" for 0 or 102 (with a point that holds or none); a point handed back
must hold the rows and bounds and give the reported objective, and a MIP's
optimum lie within the default gaps of the exact one (1e-9 on a road that
sets both gaps to 0). Prints a table
per family and the wrong runs (family, index, road, status, what is wrong).

Usage: bench_small_exact.py [--families lp,lp_wide,...] [--count 200] [--first 0] [--seed 0]
                            [--jobs 6] [--roads base|flags|all]
"""

import argparse
import collections
import itertools
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TESTS = os.path.join(ROOT, "tests", "python")
FAMILIES = ("lp", "lp_wide", "mip", "mip_wide", "mip_fractional", "mip_lattice")
INF = math.inf


def _magnitude(rng):
    k = rng.random()
    if k < 0.5:
        v = float(rng.integers(1, 10))
    elif k < 0.7:
        v = round(float(rng.uniform(0.1, 10)), 3)
    else:
        v = float("%.3g" % (rng.uniform(1, 10) * 10.0 ** int(rng.integers(-7, 10))))
    return v if rng.random() < 0.5 else -v


def _plain(rng, family, name, om, np):
    wide = family.endswith("wide")
    mip = family.startswith("mip")
    n, m = int(rng.integers(2, 5)), int(rng.integers(1, 5))
    integer = rng.random(n) < 0.6 if mip else np.zeros(n, bool)
    if mip and not integer.any():
        integer[rng.integers(n)] = True
    binary = np.zeros(n, bool)
    cell = (lambda: _magnitude(rng)) if wide else (lambda: float(rng.integers(-9, 10)))
    a = np.zeros((m, n))
    for i in range(m):
        for j in range(n):
            if rng.random() < 0.7:
                a[i, j] = cell()
        if not a[i].any():
            a[i, rng.integers(n)] = abs(cell()) or 1.0
    lo, up, x0 = np.full(n, -INF), np.full(n, INF), np.zeros(n)
    for j in range(n):
        if integer[j]:
            b = float(rng.integers(-4, 4))
            if family == "mip_fractional" and rng.random() < 0.6:
                lo[j] = b + round(float(rng.uniform(-0.9, 0.9)), 2)
                up[j] = lo[j] if rng.random() < 0.2 else lo[j] + round(float(rng.uniform(-0.3, 3.5)), 2)
            else:
                lo[j], up[j] = b, b + float(rng.integers(0, 5))
                if rng.random() < 0.15:
                    binary[j], lo[j], up[j] = True, 0.0, 1.0
            first, last = math.ceil(lo[j] - 1e-9), math.floor(up[j] + 1e-9)
            x0[j] = float(rng.integers(first, last + 1)) if first <= last else lo[j]
            continue
        base = _magnitude(rng) if wide and rng.random() < 0.3 else float(rng.integers(-5, 6))
        k = rng.random()
        if k < 0.3:
            lo[j], up[j] = base, base + abs(_magnitude(rng) if wide else float(rng.integers(1, 8)))
        elif k < 0.5:
            lo[j] = base
        elif k < 0.65:
            up[j] = base
        elif k >= 0.8:
            lo[j] = up[j] = base
        low = lo[j] if lo[j] > -INF else (up[j] - 3 if up[j] < INF else -2)
        high = up[j] if up[j] < INF else low + 3
        x0[j] = round(float(rng.uniform(low, high)), 2) if rng.random() < 0.5 else low
    act = a @ x0
    rlo, rup = np.full(m, -INF), np.full(m, INF)
    for i in range(m):
        s = 0.0 if rng.random() < 0.35 else abs(act[i]) * rng.uniform(0, 0.3) + rng.uniform(0, 2)
        if rng.random() < 0.12:
            s = -abs(s) - 1.0
        v, k = float("%.6g" % act[i]), rng.random()
        if k < 0.3:
            rup[i] = v + s
        elif k < 0.6:
            rlo[i] = v - s
        elif k < 0.8:
            rlo[i] = rup[i] = v
        else:
            rlo[i], rup[i] = v - abs(s), v + abs(s) + float(rng.integers(0, 3))
    c = np.array([cell() if rng.random() < 0.8 else 0.0 for _ in range(n)])
    model = om._model(name, "mip" if mip else "lp", family, c, a, rlo, rup, lo, up, integer, binary)
    model.maximize = bool(rng.random() < 0.3)
    if rng.random() < 0.2:
        model.offset = float(rng.integers(-9, 10))
    return model


def _lattice(rng, index, name, om, np):
    """Two equalities over two free integer columns of determinant 2-5; the
    right-hand side off their lattice (20), on it (22 with free columns
    improving without bound) or on it with the other columns bounded (30)."""
    while True:
        eq = rng.integers(-4, 5, (2, 2)).astype(float)
        det = round(abs(np.linalg.det(eq)))
        if det in (2, 3, 4, 5) and all(math.gcd(int(abs(eq[i, 0])), int(abs(eq[i, 1]))) == 1 for i in range(2)):
            break
    point = rng.integers(-3, 4, 2).astype(float)
    rhs = eq @ point
    mode = index % 3
    while mode == 0:
        t = rhs + rng.integers(0, 3, 2)
        sol = np.linalg.solve(eq, t)
        if np.any(np.abs(sol - np.round(sol)) > 1e-9):
            rhs = t
            break
    k = int(rng.integers(1, 3))
    n = 2 + k
    a = np.zeros((2, n))
    a[:, :2] = eq
    lo, up = np.full(n, -INF), np.full(n, INF)
    c = np.zeros(n)
    c[:2] = rng.integers(-3, 4, 2)
    c[2:] = rng.integers(1, 5, k)
    if mode == 2:
        lo[2:] = rng.integers(-5, 0, k)
    integer = np.array([True, True] + [bool(rng.random() < 0.7) for _ in range(k)])
    model = om._model(name, "mip", "mip_lattice", c, a, rhs, rhs, lo, up, integer)
    if rng.random() < 0.3:
        model.maximize, model.c = True, -model.c
    if mode == 0:
        return model, (om.INFEASIBLE, None)
    if mode == 1:
        return model, (om.UNBOUNDED, None)
    x = np.concatenate([np.round(np.linalg.solve(eq, rhs)), lo[2:]])
    return model, (om.OPTIMUM, model.objective(x))


def make(family, index, seed):
    import numpy as np

    import oracle_models as om

    rng = np.random.default_rng([seed, 96007, FAMILIES.index(family), index])
    name = "%s%d" % (family, index)
    if family == "mip_lattice":
        model, truth = _lattice(rng, index, name, om, np)
    else:
        model, truth = _plain(rng, family, name, om, np), None
    model.variant.update({"range_form": index % 4, "lp_bounds": index % 2})
    return model, truth


# --------------------------------------------------------------------------- exact truths


def _lp(model, lo, up):
    import exact_lp

    c = -model.c if model.maximize else model.c
    return exact_lp.solve(list(c), [list(r) for r in model.a], list(model.rlo), list(model.rup), list(lo), list(up),
                          seconds=20)


def _exact(model, relax=False):
    """(status, objective in the model's sense) or None when undecided."""
    import exact_lp

    sign = -1.0 if model.maximize else 1.0
    ints = [] if relax else [j for j in range(model.n) if model.integer[j]]
    ranges = []
    for j in ints:
        if not (math.isfinite(model.lo[j]) and math.isfinite(model.up[j])):
            return None
        ranges.append(range(math.ceil(model.lo[j]), math.floor(model.up[j]) + 1))
    if math.prod(len(r) for r in ranges) > 3000:
        return None
    best = None
    for values in itertools.product(*ranges):
        lo, up = model.lo.copy(), model.up.copy()
        for j, v in zip(ints, values):
            lo[j] = up[j] = float(v)
        r = _lp(model, lo, up)
        if r.status == exact_lp.UNBOUNDED:
            return 22, None
        if r.status == exact_lp.OPTIMAL:
            best = r.obj if best is None else min(best, r.obj)
        elif r.status != exact_lp.INFEASIBLE:
            return None
    return (20, None) if best is None else (30, sign * float(best) + model.offset)


def _widened(model, share):
    import numpy as np

    import oracle_models as om

    w = om.from_json(om.to_json(model))

    def by(v):
        return share * np.maximum(1.0, np.abs(np.where(np.isfinite(v), v, 0.0)))

    w.rlo, w.rup = model.rlo - by(model.rlo), model.rup + by(model.rup)
    cont = ~model.integer
    w.lo = np.where(cont, model.lo - by(model.lo), model.lo)
    w.up = np.where(cont, model.up + by(model.up), model.up)
    return w


def truth(model, relax=False):
    """The exact truth when rounding of the sides does not change it."""
    import oracle_models as om

    t = _exact(model, relax)
    if t is None:
        return None
    w = _exact(_widened(model, 1e-9), relax)
    if w is None or w[0] != t[0] or (t[0] == 30 and not om.close(w[1], t[1])):
        return None
    return t


# --------------------------------------------------------------------------- judging


def judge(model, road, t, loose, status, obj, x):
    """'agree', 'limit', 'refused', 'tolerance' or 'wrong: ...'."""
    import numpy as np

    import oracle_models as om

    relax = model.kind in road.relax
    if status == om.REFUSED:
        return "refused" if model.kind in road.refuses or road.presolve_only else "wrong: refused"
    if x is not None and status in (om.OPTIMUM, om.FEASIBLE, om.TIMEOUT) and not road.presolve_only:
        problems = om.point_problems(model, x, relax)
        if problems:
            return "wrong: %d with a point that misses %s" % (status, "; ".join(problems))
        if status != om.TIMEOUT and (obj is None or not om.close(obj, model.objective(np.asarray(x)))):
            return "wrong: objective %r, %r at its point" % (obj, model.objective(np.asarray(x)))
    if status in (om.UNKNOWN, om.TIMEOUT):
        return "limit"
    if road.presolve_only:
        return "agree" if status in (om.FEASIBLE, t[0]) else "wrong: presolve %d, truth %d" % (status, t[0])

    # a MIP's optimum within the search's gaps (both 0 on a road that sets them so)
    gaps = (road.params.get("linh.mip_rel_gap") == "0" and road.params.get("linh.mip_abs_gap") == "0") or \
        model.kind not in ("mip",) or relax

    def near(value, best):
        if gaps:
            return om.close(value, best, 1e-9)
        return abs(value - best) <= max(1e-6, 1e-4 * abs(value), 1e-9 * max(1.0, abs(best)))

    def fits(truth_of):
        if truth_of is None:
            return False
        if status == om.FEASIBLE:
            return truth_of[0] in (om.OPTIMUM, om.UNBOUNDED) and x is not None
        return status == truth_of[0] and (status != om.OPTIMUM or near(obj, truth_of[1]))

    if fits(t):
        return "agree"
    if loose is None or fits(loose) or (status == om.OPTIMUM and loose[0] == om.OPTIMUM and
                                        om.close(obj, loose[1], 1e-5)):
        return "tolerance"
    return "wrong: %d (objective %s), exact %d (%s)" % (status, obj, t[0], t[1])


def child(family, first, count, seed, which):
    """Runs a share in this process; prints one JSON line per run."""
    import norlet.tesmire as tsm
    import oracle_roads as orr

    folder = tempfile.mkdtemp(prefix="bench_small_exact_")
    os.chdir(folder)
    kind = "mip" if family.startswith("mip") else "lp"
    roads = [] if which == "flags" else [r for r in orr.ROADS if kind in r.kinds]
    if which != "flags":
        roads += [orr.ROAD_BY_NAME[r] for r in ("linh_castorel", "vorn_castorel") if orr.ROAD_BY_NAME[r] not in roads]
    if which != "base":
        roads += [r for r in orr.FLAG_ROADS if kind in orr.FLAG_KINDS[r.name]]
    try:
        for index in range(first, first + count):
            model, t = make(family, index, seed)
            t = t or truth(model)
            if t is None:
                print(json.dumps({"family": family, "index": index, "skipped": True}), flush=True)
                continue
            cache = {}
            for road in roads:
                relax = model.kind in road.relax
                if relax not in cache:
                    rt = t if not relax else truth(model, True)
                    loose = _exact(_widened(model, 1e-6), relax) if rt is not None else None
                    cache[relax] = (rt, loose)
                rt, loose = cache[relax]
                if rt is None:
                    continue
                status, obj, x, _, _ = orr.run_road(road, model, folder, tsm, 10.0)
                verdict = judge(model, road, rt, loose, status, obj, x)
                difference = orr.LOADED_DIFFERENCES.pop((road.name, model.name), "")
                if difference:
                    verdict = "wrong: the library's reader loaded another model: " + difference
                print(json.dumps({"family": family, "index": index, "road": road.name, "status": status,
                                  "verdict": verdict}), flush=True)
    finally:
        os.chdir(HERE)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--families", default=",".join(FAMILIES))
    ap.add_argument("--count", type=int, default=200, help="models of each family")
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=max(1, min(6, (os.cpu_count() or 2) // 2)))
    ap.add_argument("--roads", choices=("base", "flags", "all"), default="all")
    ap.add_argument("--child", nargs=5, help=argparse.SUPPRESS)
    a = ap.parse_args()
    sys.path.insert(0, TESTS)
    if a.child:
        family, first, count, seed, which = a.child
        child(family, int(first), int(count), int(seed), which)
        return 0
    families = [f for f in a.families.split(",") if f]
    unknown = set(families) - set(FAMILIES)
    if unknown:
        ap.error("unknown families %s; families are %s" % (sorted(unknown), ", ".join(FAMILIES)))
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([ROOT, TESTS] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
    chunk = max(1, (a.count + a.jobs - 1) // a.jobs) if len(families) == 1 else a.count
    shares = [(f, s, min(chunk, a.first + a.count - s)) for f in families for s in range(a.first, a.first + a.count,
                                                                                            chunk)]
    from concurrent.futures import ThreadPoolExecutor

    def run(share):
        family, first, count = share
        p = subprocess.run([sys.executable, "-P", os.path.abspath(__file__), "--child", family, str(first), str(count),
                            str(a.seed), a.roads], env=env, capture_output=True, text=True)
        lines = [json.loads(line) for line in p.stdout.splitlines() if line.startswith("{")]
        if p.returncode != 0:
            lines.append({"family": family, "index": first, "road": "-", "status": -1,
                          "verdict": "wrong: the child ended with %d: %s" % (p.returncode, p.stderr[-300:])})
        return lines

    with ThreadPoolExecutor(max_workers=a.jobs) as pool:
        records = [r for lines in pool.map(run, shares) for r in lines]
    keys = ("models", "skipped", "runs", "agree", "tolerance", "limit", "refused", "wrong")
    counts = collections.defaultdict(collections.Counter)
    models = collections.defaultdict(set)
    wrong = []
    for r in records:
        c = counts[r["family"]]
        models[r["family"]].add(r["index"])
        if r.get("skipped"):
            c["skipped"] += 1
            continue
        c["runs"] += 1
        c[r["verdict"].split(":")[0]] += 1
        if r["verdict"].startswith("wrong"):
            wrong.append("  %s %d %s: status %s, %s" % (r["family"], r["index"], r["road"], r["status"],
                                                       r["verdict"][7:]))
    print("%-16s" % "family" + "".join("%11s" % k for k in keys))
    total = collections.Counter()
    for f in families:
        counts[f]["models"] = len(models[f])
        total.update(counts[f])
        print("%-16s" % f + "".join("%11d" % counts[f][k] for k in keys))
    print("%-16s" % "all" + "".join("%11d" % total[k] for k in keys))
    if wrong:
        print("wrong runs:")
        print("\n".join(sorted(wrong)))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
