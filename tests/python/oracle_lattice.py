"""Small integer MIPs whose rows' cells share a factor, judged against the
enumeration of every integer point of their boxes, on every LINH MIP road
with both gaps 0 (see oracle_roads for the roads and oracle_models for the
models' form).

mip_lattice_rows: 1-4 integer columns with bounds within [-6, 6], one to
three rows whose cells are multiples of a factor 2-5, ranged (often holding
a single multiple of the factor, or none), equality and one-sided rows, their
sides often between two multiples. mip_row_scaled: the same models with each
row (cells and sides) scaled by 10^U(-6, 6); the truth is the unscaled
twin's, whose points are the same. mip_far_side: a ranged row whose far
side is 1e6-1e9 from its near one (see mip_far_side), some of them over a
long column the truth takes exactly. A road answers 30 at the enumerated
optimum, 20 on a model without an integer point; a 10 after a search that
completed, a worse optimum or a point that misses its rows is wrong.

`run_share` runs a seeded share in this process (the pytest test);
`main` runs many in child processes (bench/bench_oracle.py --lattice-mips).
"""

import itertools
import json
import math
import os
import sys
from dataclasses import replace
from fractions import Fraction as F

import numpy as np

import oracle_models as om
import oracle_roads as orr

GAPS0 = {"linh.mip_rel_gap": "0", "linh.mip_abs_gap": "0"}


def _road(name, params=None, base="linh"):
    road = orr.ROAD_BY_NAME[base]
    return replace(road, name=name, params=dict(road.params, **GAPS0, **(params or {})))


# default, without the presolve, the presolve family's road, the parallel
# one, both readers of both file formats and the modelling package
ROADS = [
    _road("linh"),
    _road("linh_presolve_off", {"linh.presolve": "false"}),
    _road("linh_plps", base="linh_plps"),
    _road("linh_pmip2", base="linh_pmip2"),
    _road("linh_mps_own", base="linh_mps_own"),
    _road("linh_lp_own", base="linh_lp_own"),
    _road("linh_mps_lib", base="linh_mps_lib"),
    _road("linh_lp_lib", base="linh_lp_lib"),
    _road("linh_castorel", base="linh_castorel"),
]
ROAD_BY_NAME = {r.name: r for r in ROADS}
FAMILY_SEED = 95001


def _lattice_row(rng, n, x, plain=False):
    """Cells (a multiple of a factor 2-5 each, at least one not 0) and sides
    of a row through or near the point x; `plain`: every cell is the factor
    or its negative, the row a range narrower than the factor."""
    g = int(rng.integers(2, 6))
    if plain:
        cells = g * rng.choice([-1, 1], size=n)
        lo = float(cells @ x) - int(rng.integers(0, g))
        return cells, lo, lo + int(rng.integers(0, g))
    cells = g * rng.choice([-3, -2, -1, 1, 1, 2, 3], size=n)
    cells[rng.random(n) < 0.2] = 0
    if not cells.any():
        cells[int(rng.integers(n))] = g
    act = float(cells @ x)
    form = rng.random()
    if form < 0.25:
        # an equality, now and then off the lattice
        side = act + (int(rng.integers(1, g)) if rng.random() < 0.1 else 0)
        return cells, side, side
    if form < 0.75:
        # a range narrower than the factor, or somewhat wider
        lo = act - int(rng.integers(0, g))
        width = int(rng.integers(0, g)) if rng.random() < 0.7 else int(rng.integers(g, 3 * g))
        return cells, float(lo), float(lo + width)
    slack = int(rng.integers(0, g))
    if form < 0.875:
        return cells, -om.INF, act + slack
    return cells, act - slack, om.INF


def mip_lattice_rows(rng, name):
    # half of the models: one plain row over boxes of a few values about 0
    plain = rng.random() < 0.5
    n = int(rng.integers(2 if plain else 1, 5))
    lo = rng.integers(-2, 2, size=n) if plain else rng.integers(-6, 7, size=n)
    up = np.minimum(lo + (rng.integers(1, 8, size=n) if plain else rng.integers(0, 9, size=n)), 6)
    x = np.array([rng.integers(l, u + 1) for l, u in zip(lo, up)], float)
    if rng.random() < 0.15:
        # the rows' point is out of the box: often no integer point at all
        x += rng.choice([-3.0, 3.0], size=n)
    count = 1 if plain else int(rng.choice([1, 1, 1, 2, 2, 3]))
    rows = [_lattice_row(rng, n, x, plain) for _ in range(count)]
    a = np.array([r[0] for r in rows], float)
    rlo = np.array([r[1] for r in rows], float)
    rup = np.array([r[2] for r in rows], float)
    c = rng.integers(-5, 6, size=n).astype(float)
    if not c.any():
        c[int(rng.integers(n))] = 1.0
    model = om._model(name, "mip", "mip_lattice_rows", c, a, rlo, rup, lo.astype(float), up.astype(float),
                      np.ones(n, bool))
    model.maximize = bool(rng.random() < 0.5)
    return model


def mip_row_scaled(rng, name):
    model = mip_lattice_rows(rng, name)
    scale = 10.0 ** rng.uniform(-6, 6, size=model.m)
    model.a = model.a * scale[:, None]
    model.rlo = model.rlo * scale
    model.rup = model.rup * scale
    model.family = "mip_row_scaled"
    model.variant = {"unscaled": 1.0 / scale}
    return model


def mip_far_side(rng, name):
    """A ranged row of whole cells whose far side is 1e6-1e9 from its near
    one, the near side off the row's lattice (0.6, 0.9995 past a value).
    Three forms: cancelling cells (1000 x0 - 999 x1) over boxes shifted to
    1e5-1e6, whose terms reach 1e9; a long column x0 over up to 1e6 values
    whose cell lets the far side bind too (its own fractional part then
    decides; the truth enumerates the other columns and takes x0 exactly);
    small cells over boxes shifted by 1e5 or 1e6. The objective is often the
    row itself, pushed towards the near side."""
    n = int(rng.integers(2, 5))
    width = rng.integers(1, 8, size=n).astype(float)
    form = rng.random()
    long_column = form >= 0.35 and form < 0.7
    if form < 0.35:
        big = int(rng.integers(50, 1500))
        cells = np.array([big if j % 2 == 0 else -(big - 1) for j in range(n)], float)
        base = float(rng.integers(10**5, 10**6))
        lo = np.array([base + (j % 2) * np.round(base / (big - 1)) for j in range(n)])
        lo -= rng.integers(0, 4, size=n)
    elif long_column:
        cells = rng.choice([-3, -2, -1, 1, 2, 3], size=n).astype(float)
        cells[0] = float(rng.integers(1, 1000)) * rng.choice([-1, 1])
        lo = rng.integers(-4, 1, size=n).astype(float)
        width[0] = float(np.round(10.0 ** rng.uniform(3, 6)))
        lo[0] = -float(rng.integers(0, int(width[0]) + 1))
    else:
        g = int(rng.integers(1, 4))
        cells = g * rng.choice([-3, -2, -1, 1, 2, 3], size=n).astype(float)
        lo = rng.integers(-6, 1, size=n).astype(float)
        if rng.random() < 0.5:
            lo += rng.choice([1e5, 1e6]) * rng.choice([-1, 1])
    up = lo + width
    x = np.array([rng.integers(l, u + 1) for l, u in zip(lo, up)], float)
    act = float(cells @ x)
    frac = float(rng.choice([0.6, 0.9995, 0.4, 0.5, 0.0005, 0.1]))
    distance = float(np.round(10.0 ** rng.uniform(6, 9)))
    if rng.random() < 0.4:
        distance += float(rng.choice([0.4, 0.6, 0.9995]))
    upper_near = bool(rng.random() < 0.5)
    sign = -1.0 if upper_near else 1.0
    near = act - sign * frac
    far = near + sign * distance
    if long_column and rng.random() < 0.6:
        # the far side within the long column's reach, off the lattice
        reach = abs(cells[0]) * width[0]
        far = near + sign * (float(np.round(rng.uniform(0.3, 0.95) * min(reach, 1e9))) +
                             float(rng.choice([0.4, 0.6, 0.0])))
    rlo, rup = (far, near) if upper_near else (near, far)
    rows = [(cells, rlo, rup)]
    if rng.random() < 0.4:
        # a lattice row beside it, through the same point
        row = _lattice_row(rng, n, x)
        if long_column:
            row[0][0] = 0.0
        rows.append(row)
    a = np.array([r[0] for r in rows], float)
    if rng.random() < 0.6:
        # the row's own activity, towards the near side or the far one
        c = cells * (1.0 if upper_near else -1.0) * rng.choice([1.0, -1.0], p=[0.7, 0.3])
        maximize = True
    else:
        c = rng.integers(-5, 6, size=n).astype(float)
        if not c.any():
            c[0] = 1.0
        maximize = bool(rng.random() < 0.5)
    model = om._model(name, "mip", "mip_far_side", c, a, [r[1] for r in rows], [r[2] for r in rows], lo, up,
                      np.ones(n, bool))
    model.maximize = maximize
    if long_column:
        model.variant = {"long_column": 0}
    return model


FAMILIES = {"mip_lattice_rows": (mip_lattice_rows, "lr"), "mip_row_scaled": (mip_row_scaled, "rs"),
            "mip_far_side": (mip_far_side, "fs")}


def make(family, index, seed=0):
    """The index-th model of a family and its twin with unscaled rows (the
    model itself for mip_lattice_rows)."""
    fn, prefix = FAMILIES[family]
    rng = np.random.default_rng([seed, FAMILY_SEED, index, list(FAMILIES).index(family)])
    model = fn(rng, "%s%d" % (prefix, index))
    twin = model
    if "unscaled" in model.variant:
        back = model.variant.pop("unscaled")
        twin = om.from_json(om.to_json(model))
        twin.a, twin.rlo, twin.rup = np.round(model.a * back[:, None]), np.round(model.rlo * back), \
            np.round(model.rup * back)
    model.variant.update({"range_form": index % 4, "lp_bounds": index % 2})
    return model, twin


def _long_column_truth(model, j):
    """The truth of a model whose column j alone has a long box: every
    point of the other columns' boxes, with column j at the best whole value
    its rows allow (exact: each row bounds it through its one cell)."""
    others = [k for k in range(model.n) if k != j]
    best = None
    for pick in itertools.product(*[range(int(model.lo[k]), int(model.up[k]) + 1) for k in others]):
        lo, up = F(int(model.lo[j])), F(int(model.up[j]))
        for i in range(model.m):
            rest = sum((F(model.a[i, k]) * v for k, v in zip(others, pick)), F(0))
            cell = F(model.a[i, j])
            sides = [F(model.rlo[i]) if np.isfinite(model.rlo[i]) else None,
                     F(model.rup[i]) if np.isfinite(model.rup[i]) else None]
            if cell == 0:
                if (sides[0] is not None and rest < sides[0]) or (sides[1] is not None and rest > sides[1]):
                    lo, up = F(1), F(0)
                continue
            for side, is_upper in ((sides[0], False), (sides[1], True)):
                if side is None:
                    continue
                t = (side - rest) / cell
                if is_upper == (cell > 0):
                    up = min(up, F(math.floor(t)))
                else:
                    lo = max(lo, F(math.ceil(t)))
        if lo > up:
            continue
        rest_cost = sum((F(model.c[k]) * v for k, v in zip(others, pick)), F(0))
        cj = F(model.c[j])
        for v in (lo, up):
            value = rest_cost + cj * v
            if best is None or (value > best if model.maximize else value < best):
                best = value
    if best is None:
        return om.INFEASIBLE, None
    return om.OPTIMUM, float(best)


def enumerate_truth(model):
    """Status and optimum of a model whose columns are all integer in small
    boxes (but for one long column a model's variant names)."""
    if "long_column" in model.variant:
        return _long_column_truth(model, model.variant["long_column"])
    grid = np.array(list(itertools.product(*[np.arange(l, u + 1) for l, u in zip(model.lo, model.up)])), float)
    act = grid @ model.a.T
    ok = np.all((act >= model.rlo - 1e-9) & (act <= model.rup + 1e-9), axis=1)
    if not ok.any():
        return om.INFEASIBLE, None
    vals = grid[ok] @ model.c
    return om.OPTIMUM, float(vals.max() if model.maximize else vals.min())


def misses(twin, x):
    """What a point misses of the unscaled twin (bounds, integrality, rows)."""
    x = np.asarray(x, float)
    if x.shape != (twin.n,) or not np.all(np.isfinite(x)):
        return "a point of %s values" % (x.shape,)
    if np.any(np.abs(x - np.round(x)) > 1e-6):
        return "fractional point %s" % x.tolist()
    if np.any(x < twin.lo - 1e-6) or np.any(x > twin.up + 1e-6):
        return "point %s out of its bounds" % x.tolist()
    act = twin.a @ np.round(x)
    if np.any(act < twin.rlo - 1e-9) or np.any(act > twin.rup + 1e-9):
        return "point %s misses a row" % x.tolist()
    return ""


def judge(road, twin, truth, status, obj, x):
    """'agree' or what is wrong with one run."""
    t, best = truth
    if status != t:
        return "status %d, the enumeration's %d (optimum %s)" % (status, t, best)
    if t != om.OPTIMUM:
        return "agree"
    if x is None or obj is None:
        return "30 without a point"
    problem = misses(twin, x)
    if problem:
        return problem
    at = float(twin.c @ np.round(x))
    if abs(at - best) > 1e-6 or abs(obj - at) > 1e-6 * max(1.0, abs(at)):
        return "objective %r (%r at its point), optimum %r" % (obj, at, best)
    return "agree"


def run_model(family, index, seed, roads, folder, tsm):
    """Each road's run of one model: a list of (road name, verdict text,
    status, objective)."""
    model, twin = make(family, index, seed)
    truth = enumerate_truth(twin)
    out = []
    for road in roads:
        status, obj, x, seconds, _ = orr.run_road(road, model, folder, tsm)
        verdict = judge(road, twin, truth, status, obj, x)
        if verdict == "agree" and seconds > orr.LIMIT + 5.0:
            verdict = "answered after %.1f s, beyond its limit of %g s" % (seconds, orr.LIMIT)
        out.append((road.name, verdict, status, obj))
    return model, out


def run_share(count, seed, folder, tsm, families=tuple(FAMILIES), roads=ROADS, first=0):
    """Runs `count` models of each family on the roads in this process; the
    list of wrong runs (family, model, road, verdict) and the run count."""
    wrong, runs = [], 0
    for family in families:
        for index in range(first, first + count):
            model, outcomes = run_model(family, index, seed, roads, folder, tsm)
            for road, verdict, _, _ in outcomes:
                runs += 1
                if verdict != "agree":
                    wrong.append((family, model.name, road, verdict))
    return wrong, runs


def child_main():
    """Reads "family first count seed" lines; answers a JSON line each:
    the runs and the wrong ones."""
    import tempfile

    import norlet.tesmire as tsm

    out = os.fdopen(os.dup(1), "w", buffering=1)
    os.dup2(2, 1)
    folder = tempfile.mkdtemp(prefix="lattice_", dir=os.getcwd())
    os.chdir(folder)
    for line in sys.stdin:
        family, first, count, seed = line.split()
        wrong, runs = run_share(int(count), int(seed), folder, tsm, (family,), first=int(first))
        out.write(json.dumps({"runs": runs, "wrong": wrong}) + "\n")
        for f in os.listdir(folder):
            os.unlink(os.path.join(folder, f))


def run_parallel(count, seed, jobs, env, work, chunk=250):
    """`count` models of each family on every road in `jobs` child
    processes: (runs, wrong runs, seconds). A child that dies counts its
    chunk's runs as wrong ("crash")."""
    import subprocess
    import time
    from concurrent.futures import ThreadPoolExecutor

    chunks = [(f, first, min(chunk, count - first)) for f in FAMILIES for first in range(0, count, chunk)]

    def run(task):
        family, first, size = task
        p = subprocess.run([sys.executable, "-P", os.path.abspath(__file__)], input="%s %d %d %d\n" % (
            family, first, size, seed), env=env, cwd=work, capture_output=True, text=True)
        lines = [ln for ln in p.stdout.splitlines() if ln.startswith("{")]
        if p.returncode != 0 or not lines:
            return size * len(ROADS), [(family, "%s first %d" % (family, first), "-", "crash rc=%d: %s" % (
                p.returncode, p.stderr[-300:]))]
        got = json.loads(lines[-1])
        return got["runs"], [tuple(w) for w in got["wrong"]]

    t0 = time.monotonic()
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        answers = list(pool.map(run, chunks))
    runs = sum(a[0] for a in answers)
    wrong = [w for a in answers for w in a[1]]
    return runs, wrong, time.monotonic() - t0


if __name__ == "__main__":
    child_main()
