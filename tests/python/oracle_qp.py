"""Convex QPs with exact truths on every QP road of LINH (the LP store,
castorel's LinearModel, MPS and CPLEX-LP files with the engine's and the
library's readers, linh.plps_use, tight tolerances), each verdict judged in
exact arithmetic (fractions of the doubles the model holds).

Families (their data integers, or doubles whose sums are exact):
  qp_gram      Q = G G' of a chosen rank (G integer), rows and bounds around a
               chosen KKT point x* (equalities, active and slack inequalities,
               active and slack bounds, free columns): optimum f(x*);
  qp_ray       Q = G G' of rank n - 1 and equality rows that both leave an
               integer v flat, costs Q z - 2^-p v: an exact ray of cost
               -2^-p v.v (c.v relative to the costs' size 1e-7 to 1e-12);
               with x0 <= 1e6 or 1e9 (v0 = 1) the ray is blocked: the optimum
               on that bound, solved exactly;
  qp_pd_block  2 x 2 blocks [[a, a], [a, a + d]] with a = 10^3..10^7 and d a
               few units in a's last place: positive definite exactly, the
               optimum -Q^-1 c far out along the nearly flat direction;
  qp_lsq       least squares Q = F'F, c = -F'h with F integer of 4-6 rows
               whose second column is s times the first plus a unit (s up to
               10^4): the unique optimum, exactly;
  qp_near_kkt  Q = G G' + I, equality rows around an integer KKT point, and
               one bound or inequality row that the optimum leaves slack
               (x_j <= x*_j + 10^6, x_j >= x*_j - 7, or g.x <= g.x* + 10).
Sizes run from 2 to 12 columns (the engine decides these exactly) and from 61
to 90 (beyond its exact road: the KKT and general roads in floating point).

A run is judged: 30 with a point that meets each row and bound to 1e-9 of its
terms, whose exact value less the first-order term of its misses (by the
exact multipliers) is within 1e-6 (relative) of the optimum, and whose
reported objective is the value at the point (1e-9 relative); 22 only on a
model with a ray; 20 never (every model has a point); 0 ("undecided") or
102 within the limit are no verdict; 101 is wrong but on the library's
CPLEX-LP reader, which refuses a quadratic objective. A crash, or a run past
its limit plus 10 s, is wrong. Every run is a child process.

`run_pass` runs a seeded pass and returns the counts and the wrong runs;
bench/bench_qp_exact.py is its command line.
"""

import json
import math
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction as F

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import exact_qp_check as exact  # noqa: E402
import oracle_models as om  # noqa: E402

INF = math.inf
FAMILIES = ("qp_gram", "qp_ray", "qp_pd_block", "qp_lsq", "qp_near_kkt")
ROAD_NAMES = ("linh", "linh_castorel", "linh_mps_own", "linh_mps_lib", "linh_lp_own", "linh_lp_lib", "linh_plps",
              "linh_qp_tight")
# the roads that refuse a quadratic objective (101 expected)
REFUSING = ("linh_lp_lib",)


# --------------------------------------------------------------------------- truths
# optimum: {"kind": "optimum", "value": F, "mults": [(("row", i) or ("col", j), side, y)]}, the multipliers
# those of the constraints active at the optimum (g = sum of y times their normals); unbounded: {"kind": "ray"}


def _optimum(q, c, x, mults):
    return {"kind": "optimum", "value": exact.objective(q, c, x), "mults": mults, "x": x}


def _orthogonal(rng, v, k):
    """k integer vectors orthogonal to the integer vector v."""
    w = rng.integers(-3, 4, size=(k, len(v)))
    return (v @ v) * w - np.outer(w @ v, v)


def _kkt_model(rng, name, family, q, n, equalities, inequalities, bounds_active, bounds_slack):
    """Rows and bounds around an integer KKT point x* of Q (integer): c so that x* holds."""
    x = rng.integers(-5, 6, size=n)
    a_rows, rlo, rup, mults = [], [], [], []
    g = np.zeros(n, dtype=object)
    for kind in ["eq"] * equalities + ["active"] * inequalities + ["slack"] * inequalities:
        row = rng.integers(-3, 4, size=n)
        if not row.any():
            row[rng.integers(n)] = 1
        act = int(row @ x)
        i = len(a_rows)
        a_rows.append(row)
        if kind == "eq":
            y = int(rng.integers(-3, 4))
            rlo.append(act), rup.append(act)
        elif kind == "active":
            # a lower side (y >= 0) or an upper one (y <= 0)
            if rng.random() < 0.5:
                y = int(rng.integers(1, 4))
                rlo.append(act), rup.append(INF)
            else:
                y = -int(rng.integers(1, 4))
                rlo.append(-INF), rup.append(act)
        else:
            y = 0
            rlo.append(act - int(rng.integers(1, 6))), rup.append(act + int(rng.integers(1, 6)) if rng.random() < 0.5
                                                                  else INF)
        if y:
            mults.append((("row", i), F(act), F(y)))
            g = g + y * row.astype(object)
    lo, up = np.full(n, -INF), np.full(n, INF)
    cols = rng.permutation(n)
    for j in cols[:bounds_active]:
        if rng.random() < 0.5:
            lo[j], mu = float(x[j]), int(rng.integers(1, 4))
        else:
            up[j], mu = float(x[j]), -int(rng.integers(1, 4))
        mults.append((("col", int(j)), F(int(x[j])), F(mu)))
        g[j] += mu
    for j in cols[bounds_active:bounds_active + bounds_slack]:
        lo[j] = float(x[j] - rng.integers(1, 6))
        if rng.random() < 0.5:
            up[j] = float(x[j] + rng.integers(1, 6))
    # g = Q x + c = sum of y times the normals
    c = np.array([int(g[j]) - int(q[j] @ x) for j in range(n)], dtype=object)
    a = np.array(a_rows, float).reshape(-1, n)
    model = om._model(name, "qp", family, c.astype(float), a, rlo, rup, lo, up, q=q.astype(float))
    return model, _optimum(q.tolist(), c.tolist(), x.tolist(), mults)


def qp_gram(rng, name, n):
    rank = int(rng.integers(1, n + 1))
    g = rng.integers(-3, 4, size=(n, rank))
    q = g @ g.T
    k = int(rng.integers(0, 4))
    return _kkt_model(rng, name, "qp_gram", q, n, k, int(rng.integers(0, 3)), int(rng.integers(0, 3)),
                      int(rng.integers(0, 3)))


def qp_ray(rng, name, n):
    v = rng.integers(-2, 3, size=n)
    v[0] = 1
    g = _orthogonal(rng, v, n - 1).T
    q = g @ g.T
    k = int(rng.integers(1, 4))
    a = _orthogonal(rng, v, k)
    b = a @ rng.integers(-3, 4, size=n)
    # costs Q z - 2^-p v, each exactly a double
    z = rng.integers(-2, 3, size=n)
    base = q @ z
    p = int(rng.integers(14, 40))
    while True:
        c = [F(int(base[j])) - F(int(v[j]), 2 ** p) for j in range(n)]
        if all(F(float(x)) == x for x in c):
            break
        p -= 1
    lo, up = np.full(n, -INF), np.full(n, INF)
    blocked = rng.random() < 0.4
    if blocked:
        up[0] = 1e9 if rng.random() < 0.5 else 1e6
    model = om._model(name, "qp", "qp_ray", [float(x) for x in c], a.astype(float), b.astype(float),
                      b.astype(float), lo, up, q=q.astype(float), note="c.v = -2^-%d v.v%s" % (
                          p, ", x0 <= %g" % up[0] if blocked else ""))
    if not blocked:
        return model, {"kind": "ray"}
    # the optimum on the bound: the KKT system of the equalities and x0 = up exactly
    active = [("row", i, "lo", float(b[i])) for i in range(k)] + [("col", 0, "up", up[0])]
    got = exact.kkt_on_active(q.tolist(), c, a.tolist(), model.rlo, model.rup, lo, up, active)
    if got is None:
        return None
    value, x, y = got
    mults = [((kind, i), F(bound), yy) for (kind, i, _, bound), yy in zip(active, y) if yy]
    return model, {"kind": "optimum", "value": value, "mults": mults, "x": x}


def qp_pd_block(rng, name, n):
    n -= n % 2
    q = np.zeros((n, n))
    for b in range(0, n, 2):
        a = 10.0 ** int(rng.integers(3, 8))
        d = math.ulp(a) * int(rng.integers(1, 2 ** 12))
        q[b:b + 2, b:b + 2] = [[a, a], [a, a + d]]
    c = rng.integers(-5, 6, size=n).astype(float)
    x = []
    for b in range(0, n, 2):
        blk = [[F(q[b, b]), F(q[b, b + 1])], [F(q[b + 1, b]), F(q[b + 1, b + 1])]]
        det = blk[0][0] * blk[1][1] - blk[0][1] * blk[1][0]
        x += [-(blk[1][1] * F(c[b]) - blk[0][1] * F(c[b + 1])) / det,
              -(blk[0][0] * F(c[b + 1]) - blk[1][0] * F(c[b])) / det]
    model = om._model(name, "qp", "qp_pd_block", c, np.zeros((0, n)), [], [], np.full(n, -INF), np.full(n, INF), q=q)
    return model, _optimum(q.tolist(), c.tolist(), x, [])


def qp_lsq(rng, name, n_all):
    """The least-squares block on its first columns; beside it (n_all above
    3) columns of Q = I and integer costs, whose optimum is -c."""
    n = min(n_all, 3)
    rows = int(rng.integers(4, 7))
    f = rng.integers(-3, 4, size=(rows, n)).astype(object)
    s = int(rng.choice([10, 100, 1000, 10000]))
    f[:, 1] = s * f[:, 0]
    f[int(rng.integers(rows)), 1] += 1
    h = rng.integers(-5, 6, size=rows).astype(object)
    q = (f.T @ f).astype(object)
    c = -(f.T @ h)
    x = exact.solve([[F(int(v)) for v in row] for row in q], [-F(int(v)) for v in c])
    if x is None or not all(abs(float(v)) < 1e15 for v in q.ravel()):
        return None
    rest = n_all - n
    big = np.zeros((n_all, n_all), dtype=object)
    big[:n, :n] = q
    for j in range(n, n_all):
        big[j, j] = 1
    c = np.concatenate([c, rng.integers(-5, 6, size=rest).astype(object)])
    x = list(x) + [-F(int(v)) for v in c[n:]]
    model = om._model(name, "qp", "qp_lsq", c.astype(float), np.zeros((0, n_all)), [], [], np.full(n_all, -INF),
                      np.full(n_all, INF), q=big.astype(float),
                      note="second column %d times the first plus a unit" % s)
    return model, _optimum(big.tolist(), c.tolist(), x, [])


def qp_near_kkt(rng, name, n):
    g = rng.integers(-2, 3, size=(n, max(1, n // 2)))
    q = g @ g.T + np.eye(n, dtype=int)
    m = max(1, n // 4)
    model, truth = _kkt_model(rng, name, "qp_near_kkt", q, n, m, 0, 0, 0)
    x = [float(v) for v in truth["x"]]
    what = int(rng.integers(3))
    j = int(rng.integers(n))
    if what == 0:
        model.up[j] = x[j] + 1e6
    elif what == 1:
        model.lo[j] = x[j] - 7.0
    else:
        row = rng.integers(-3, 4, size=n).astype(float)
        model.a = np.vstack([model.a, row])
        model.rlo = np.append(model.rlo, -INF)
        model.rup = np.append(model.rup, float(row @ np.array(x)) + 10.0)
    return model, truth


MAKERS = {"qp_gram": qp_gram, "qp_ray": qp_ray, "qp_pd_block": qp_pd_block, "qp_lsq": qp_lsq,
          "qp_near_kkt": qp_near_kkt}
SIZES = {"small": (2, 12), "medium": (61, 90)}


def make(family, index, seed, size="small"):
    """(model, truth) of one seeded model, or None where the draw gives no
    model with an exact truth."""
    rng = np.random.default_rng([seed, 103, FAMILIES.index(family), index, list(SIZES).index(size)])
    lo, hi = SIZES[size]
    n = int(rng.integers(lo, hi + 1))
    if family in ("qp_pd_block", "qp_ray", "qp_lsq"):
        n = max(n, 2)
    made = MAKERS[family](rng, "%s_%s%d" % (family, size[0], index), n)
    if made is None:
        return None
    model, truth = made
    model.variant.update({"range_form": index % 4, "lp_bounds": index % 2})
    if rng.random() < 0.3:
        # the same model maximised: -f, whose optimum is -f*
        model.maximize, model.c, model.q = True, -model.c, -model.q
        truth = dict(truth, maximized=True)
    return model, truth


# --------------------------------------------------------------------------- judging


def _min_form(model):
    sign = -1.0 if model.maximize else 1.0
    return (sign * model.q).tolist(), (sign * model.c).tolist(), sign


def _miss(model, x):
    """The largest miss of a row or bound by x, relative to its terms' size (exact)."""
    worst = F(0)
    for i in range(model.m):
        terms = [F(float(model.a[i, j])) * x[j] for j in range(model.n) if model.a[i, j]]
        act = sum(terms, F(0))
        scale = max([abs(t) for t in terms] + [F(1)])
        if model.rlo[i] > -INF:
            worst = max(worst, (F(float(model.rlo[i])) - act) / scale)
        if model.rup[i] < INF:
            worst = max(worst, (act - F(float(model.rup[i]))) / scale)
    for j in range(model.n):
        scale = max(abs(x[j]), F(1))
        if model.lo[j] > -INF:
            worst = max(worst, (F(float(model.lo[j])) - x[j]) / scale)
        if model.up[j] < INF:
            worst = max(worst, (x[j] - F(float(model.up[j]))) / scale)
    return worst


def judge(model, truth, road, out):
    """'agree', 'undecided', 'limit', 'refused' or 'wrong: ...' for one run's outcome."""
    if out.get("crash"):
        return "wrong: crash (%s)" % out["crash"]
    if out.get("hang"):
        return "wrong: no end within the limit and 10 s"
    status = out["status"]
    if out.get("loaded_difference"):
        return "wrong: the library's reader loaded another model: " + out["loaded_difference"]
    if out["seconds"] > out["limit"] + 2.0:
        return "wrong: %d after %.1f s, past the limit of %g s" % (status, out["seconds"], out["limit"])
    if status == om.REFUSED:
        return "refused" if road in REFUSING else "wrong: 101 on a convex QP"
    if status == om.UNKNOWN:
        return "undecided"
    if status == om.TIMEOUT:
        return "limit"
    if status == om.UNBOUNDED:
        return "agree" if truth["kind"] == "ray" else "wrong: 22 on a QP with an optimum (%s)" % float(truth["value"])
    if status != om.OPTIMUM:
        return "wrong: status %d" % status
    if truth["kind"] == "ray":
        return "wrong: 30 (objective %r) on a QP with a ray" % out.get("obj")
    if out.get("x") is None:
        return "wrong: 30 without a point"
    x = [F(v) for v in out["x"]]
    q, c, sign = _min_form(model)
    miss = _miss(model, x)
    if miss > F(1, 10 ** 9):
        return "wrong: 30 at a point that misses a row or bound by %.2g of its terms" % float(miss)
    value = exact.objective(q, c, x)
    # the first-order term of the misses, by the exact multipliers: f* + 1/2 (x - x*)'Q(x - x*) >= f*
    corrected = value
    for (kind, i), side, y in truth["mults"]:
        act = sum((F(float(model.a[i, j])) * x[j] for j in range(model.n) if model.a[i, j]), F(0)) \
            if kind == "row" else x[i]
        corrected -= y * (act - side)
    best = truth["value"]
    gap = (corrected - best) / max(abs(best), F(1))
    if gap > F(1, 10 ** 6) or gap < -F(1, 10 ** 9):
        return "wrong: 30 at value %.12g, the optimum is %.12g (relative %.2g)" % (float(value), float(best),
                                                                                  float(gap))
    reported = F(out["obj"]) * int(sign) - F(float(model.offset)) * int(sign)
    if abs(reported - value) > max(abs(value), F(1)) * F(1, 10 ** 9):
        return "wrong: reported objective %r, %.12g at its point" % (out["obj"], float(sign) * float(value))
    return "agree"


# --------------------------------------------------------------------------- runs, each in a child


def child_main(argv):
    """--child FAMILY INDEX SEED SIZE ROAD LIMIT: one run, its outcome as a JSON line."""
    family, index, seed, size, road_name, limit = argv[0], int(argv[1]), int(argv[2]), argv[3], argv[4], float(argv[5])
    import norlet.tesmire as tsm
    import oracle_roads as orr

    out = os.fdopen(os.dup(1), "w")
    os.dup2(2, 1)
    folder = tempfile.mkdtemp(prefix="oracle_qp_", dir=os.getcwd())
    os.chdir(folder)
    model, _ = make(family, index, seed, size)
    road = orr.ROAD_BY_NAME[road_name]
    status, obj, x, seconds, expected = orr.run_road(road, model, folder, tsm, limit)
    rec = {"status": status, "obj": obj, "x": None if x is None else [float(v) for v in x], "seconds": seconds,
           "loaded_difference": orr.LOADED_DIFFERENCES.pop((road.name, model.name), "")}
    out.write(json.dumps(rec) + "\n")
    out.flush()
    os._exit(0)


def run_one(task, limit, work):
    family, index, seed, size, road = task
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([ROOT, HERE] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
    cmd = [sys.executable, "-P", os.path.abspath(__file__), "--child", family, str(index), str(seed), size, road,
           str(limit)]
    t0 = time.monotonic()
    try:
        done = subprocess.run(cmd, env=env, cwd=work, capture_output=True, text=True, timeout=limit + 10.0)
    except subprocess.TimeoutExpired:
        return {"hang": True, "limit": limit, "seconds": time.monotonic() - t0}
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        return {"crash": "exit %d: %s" % (done.returncode, (done.stderr.strip().splitlines() or [""])[-1][:200]),
                "limit": limit}
    rec = json.loads(lines[-1])
    rec["limit"] = limit
    return rec


def run_pass(families=FAMILIES, count=3, seed=0, sizes=("small",), roads=ROAD_NAMES, limit=10.0, jobs=4):
    """Every road on `count` models of each family and size: (counts per
    (family, size), wrong lines)."""
    models = {}
    tasks = []
    for family in families:
        for size in sizes:
            for index in range(count):
                made = make(family, index, seed, size)
                if made is None:
                    continue
                models[(family, index, size)] = made
                tasks += [(family, index, seed, size, road) for road in roads]
    counts, wrong = {}, []
    with tempfile.TemporaryDirectory(prefix="oracle_qp_") as work, ThreadPoolExecutor(max_workers=jobs) as pool:
        for task, out in zip(tasks, pool.map(lambda t: run_one(t, limit, work), tasks)):
            family, index, _, size, road = task
            model, truth = models[(family, index, size)]
            verdict = judge(model, truth, road, out)
            c = counts.setdefault((family, size), {})
            key = verdict.split(":")[0]
            c[key] = c.get(key, 0) + 1
            c["runs"] = c.get("runs", 0) + 1
            if key == "wrong":
                wrong.append("%s %s %d %s: %s (%s)" % (family, size, index, road, verdict[7:], model.note or
                                                        "n = %d" % model.n))
    return counts, wrong


def main(argv=None):
    import argparse

    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--families", default=",".join(FAMILIES))
    ap.add_argument("--count", type=int, default=40, help="models of each family and size")
    ap.add_argument("--sizes", default="small,medium")
    ap.add_argument("--roads", default=",".join(ROAD_NAMES))
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--limit", type=float, default=10.0, help="linh.time_limit of each run")
    ap.add_argument("--jobs", type=int, default=max(1, min(6, (os.cpu_count() or 2) // 2)))
    a = ap.parse_args(argv)
    families = [f for f in a.families.split(",") if f]
    unknown = set(families) - set(FAMILIES)
    if unknown:
        ap.error("unknown families %s; families are %s" % (sorted(unknown), ", ".join(FAMILIES)))
    t0 = time.monotonic()
    counts, wrong = run_pass(families, a.count, a.seed, tuple(a.sizes.split(",")), tuple(a.roads.split(",")),
                             a.limit, a.jobs)
    keys = ("runs", "agree", "undecided", "limit", "refused", "wrong")
    print("%-13s %-7s" % ("family", "size") + "".join("%10s" % k for k in keys))
    total = {}
    for (family, size), c in sorted(counts.items()):
        print("%-13s %-7s" % (family, size) + "".join("%10d" % c.get(k, 0) for k in keys))
        for k in keys:
            total[k] = total.get(k, 0) + c.get(k, 0)
    print("%-21s" % "all" + "".join("%10d" % total.get(k, 0) for k in keys))
    print("%.0f s" % (time.monotonic() - t0))
    if wrong:
        print("wrong runs:")
        print("\n".join(sorted(wrong)))
    return 1 if wrong else 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        child_main(sys.argv[2:])
    sys.exit(main(sys.argv[1:]))
