"""Seeded random small MIPs with a known verdict, and their check with scipy.

Kinds: feasible (rows built around a known integer point), infeasible (an
even row with an odd right-hand side, a row no point of the box reaches, or
random equality rows that scipy finds infeasible) and unbounded (a known
point plus an integer ray: one column that loosens every row it is in, or
two columns tied by an equality row). Some models maximise.
"""

import itertools
import math
import random

import numpy as np
from scipy.optimize import Bounds, LinearConstraint, linprog, milp

KINDS = ("feasible", "infeasible", "unbounded")
INF = math.inf


class Mip:
    """min (or max) cost.x over rows [(coefs dict, left, right)], lo <= x <= up, x_j integer for j in ints."""

    def __init__(self, kind, cost, rows, lo, up, ints, maximize=False, point=None, ray=None):
        self.kind, self.cost, self.rows, self.lo, self.up = kind, cost, rows, lo, up
        self.point, self.ray = point, ray
        self.ints, self.maximize = tuple(sorted(ints)), maximize

    def fits(self, x, tol=1e-6):
        if any(v < l - tol or v > u + tol for v, l, u in zip(x, self.lo, self.up)):
            return False
        if any(abs(x[j] - round(x[j])) > tol for j in self.ints):
            return False
        for coefs, left, right in self.rows:
            v = sum(a * x[j] for j, a in coefs.items())
            if v < left - tol * (1 + abs(v)) or v > right + tol * (1 + abs(v)):
                return False
        return True

    def objective(self, x):
        return sum(c * v for c, v in zip(self.cost, x))


def _point(rng, n, ints):
    lo, up, x0 = [], [], []
    for j in range(n):
        l = float(rng.randint(-3, 3))
        u = l + rng.randint(0, 6)
        lo.append(l)
        up.append(u)
        x0.append(float(rng.randint(int(l), int(u))))
    return lo, up, x0


def _rows_around(rng, n, m, x0, equality=0.2):
    rows = []
    for _ in range(m):
        coefs = {j: float(rng.choice([-5, -4, -3, -2, -1, 1, 2, 3, 4, 5])) for j in range(n) if rng.random() < 0.7}
        if not coefs:
            coefs = {rng.randrange(n): 1.0}
        v = sum(a * x0[j] for j, a in coefs.items())
        t = rng.random()
        if t < equality:
            rows.append((coefs, v, v))
        elif t < 0.5:
            rows.append((coefs, -INF, v + rng.randint(0, 4)))
        elif t < 0.8:
            rows.append((coefs, v - rng.randint(0, 4), INF))
        else:
            rows.append((coefs, v - rng.randint(0, 3), v + rng.randint(0, 3)))
    return rows


def make_mip(seed):
    """One seeded MIP; its kind is seed % 3 (feasible, infeasible, unbounded)."""
    rng = random.Random(seed * 7919 + 17)
    kind = KINDS[seed % 3]
    n = rng.randint(2, 5)
    m = rng.randint(1, 3)
    ints = {j for j in range(n) if rng.random() < 0.7} or {0}
    lo, up, x0 = _point(rng, n, ints)
    cost = [float(rng.randint(-6, 6)) for _ in range(n)]
    maximize = rng.random() < 0.3
    if kind == "feasible":
        return Mip(kind, cost, _rows_around(rng, n, m, x0), lo, up, ints, maximize, point=x0)
    if kind == "infeasible":
        way = rng.randrange(3)
        if way == 0:
            # Even coefficients on integer columns cannot reach an odd sum.
            js = sorted(ints)
            coefs = {j: float(rng.choice([-4, -2, 2, 4])) for j in js}
            base = sum(a * x0[j] for j, a in coefs.items())
            rows = _rows_around(rng, n, m - 1, x0) + [(coefs, base + 1, base + 1)]
            if len(js) == 1:
                rows.append(({js[0]: 2.0}, 2 * x0[js[0]] + 1, 2 * x0[js[0]] + 1))
            return Mip(kind, cost, rows, lo, up, ints, maximize)
        if way == 1:
            # A row above the largest value the box allows.
            coefs = {j: float(rng.choice([-3, -1, 1, 2, 3])) for j in range(n)}
            top = sum(a * (up[j] if a > 0 else lo[j]) for j, a in coefs.items())
            rows = _rows_around(rng, n, m - 1, x0) + [(coefs, top + rng.randint(1, 3), INF)]
            return Mip(kind, cost, rows, lo, up, ints, maximize)
        # Random equality rows, kept once scipy finds them infeasible.
        for _ in range(200):
            rows = []
            for _ in range(max(2, m)):
                coefs = {j: float(rng.randint(-5, 5)) for j in range(n)}
                coefs = {j: a for j, a in coefs.items() if a} or {0: 1.0}
                rhs = float(rng.randint(-6, 18))
                rows.append((coefs, rhs, rhs))
            cand = Mip(kind, cost, rows, lo, up, ints, maximize)
            if scipy_verdict(cand)[0] == 20:
                return cand
        raise RuntimeError("no infeasible equality rows for seed %d" % seed)
    # Unbounded: a feasible point and an integer ray of improving objective.
    rows = _rows_around(rng, n, m, x0, equality=0.0)
    k = n
    lo.append(0.0)
    x0.append(0.0)
    ints.add(k)
    way = rng.randrange(2)
    if way == 0:
        # Column k grows without bound; each row it is in gets looser.
        up.append(INF)
        for coefs, left, right in rows:
            if rng.random() < 0.5 and (left == -INF) != (right == INF):
                coefs[k] = -float(rng.randint(1, 3)) if left == -INF else float(rng.randint(1, 3))
        cost.append(-float(rng.randint(1, 4)))
    else:
        # Columns k and k + 1 move together through the row x_k - x_{k+1} = d.
        up += [INF, INF]
        lo.append(0.0)
        d = rng.randint(0, 2)
        x0[k] = float(d)
        x0.append(0.0)
        ints.add(k + 1)
        cost += [-float(rng.randint(1, 4)), -float(rng.randint(0, 2))]
        rows.append(({k: 1.0, k + 1: -1.0}, float(d), float(d)))
    if maximize:
        cost = [-c for c in cost]
    ray = [0.0] * len(cost)
    for j in range(k, len(cost)):
        ray[j] = 1.0
    return Mip(kind, cost, rows, lo, up, ints, maximize, point=x0, ray=ray)


def _arrays(mip):
    n = len(mip.cost)
    a = np.zeros((len(mip.rows), n))
    for i, (coefs, _, _) in enumerate(mip.rows):
        for j, v in coefs.items():
            a[i, j] = v
    left = np.array([r[1] for r in mip.rows])
    right = np.array([r[2] for r in mip.rows])
    c = np.array(mip.cost) * (-1.0 if mip.maximize else 1.0)
    integrality = np.array([1 if j in mip.ints else 0 for j in range(n)])
    return c, a, left, right, integrality


def brute_force(mip, limit=20000, lp_limit=60):
    """(status, objective) over every integer point of the box, with an LP over the continuous columns
    at each; None when the box is unbounded or too large."""
    n = len(mip.cost)
    if any(not math.isfinite(v) for v in mip.lo + mip.up):
        return None
    ints = list(mip.ints)
    rest = [j for j in range(n) if j not in mip.ints]
    ranges = [np.arange(mip.lo[j], mip.up[j] + 0.5) for j in ints]
    count = math.prod(len(r) for r in ranges)
    if count > (lp_limit if rest else limit):
        return None
    c, a, left, right, _ = _arrays(mip)
    grid = np.array(list(itertools.product(*ranges))) if ints else np.zeros((1, 0))
    if grid.size == 0 and ints:
        return 20, None
    if not rest:
        act = grid @ a[:, ints].T if len(mip.rows) else np.zeros((len(grid), 0))
        ok = np.all((act >= left - 1e-9) & (act <= right + 1e-9), axis=1)
        if not ok.any():
            return 20, None
        best = float(np.min(grid[ok] @ c[ints]))
        return 30, (-best if mip.maximize else best)
    best = None
    for p in grid:
        shift = a[:, ints] @ p if ints else np.zeros(len(mip.rows))
        ub_rows, ub = [], []
        for i in range(len(mip.rows)):
            if math.isfinite(right[i]):
                ub_rows.append(a[i, rest])
                ub.append(right[i] - shift[i])
            if math.isfinite(left[i]):
                ub_rows.append(-a[i, rest])
                ub.append(shift[i] - left[i])
        res = linprog(c[rest], A_ub=np.array(ub_rows) if ub_rows else None, b_ub=np.array(ub) if ub else None,
                      bounds=[(mip.lo[j], mip.up[j]) for j in rest], method="highs")
        if res.status == 0:
            v = float(res.fun + (c[ints] @ p if ints else 0.0))
            best = v if best is None else min(best, v)
    if best is None:
        return 20, None
    return 30, (-best if mip.maximize else best)


def scipy_verdict(mip):
    """(status, objective): 30 with the optimum in the model's sense, 20 infeasible, 22 unbounded, 0 unknown."""
    c, a, left, right, integrality = _arrays(mip)
    cons = [LinearConstraint(a, left, right)] if len(mip.rows) else []
    res = milp(c, constraints=cons, integrality=integrality, bounds=Bounds(mip.lo, mip.up))
    if res.status == 0:
        return 30, (-res.fun if mip.maximize else res.fun)
    if res.status == 2:
        return 20, None
    if res.status == 3:
        return 22, None
    return 0, None


def ray_proves_unbounded(mip):
    """Whether point + t * ray fits for every integer t >= 0 while the objective improves without bound."""
    ray = mip.ray
    if not mip.fits(mip.point) or any(abs(r - round(r)) > 0 for r in ray):
        return False
    if any(r < 0 and math.isfinite(l) or r > 0 and math.isfinite(u) for r, l, u in zip(ray, mip.lo, mip.up)):
        return False
    for coefs, left, right in mip.rows:
        d = sum(a * ray[j] for j, a in coefs.items())
        if d > 0 and math.isfinite(right) or d < 0 and math.isfinite(left):
            return False
    gain = sum(c * r for c, r in zip(mip.cost, ray))
    return gain > 0 if mip.maximize else gain < 0


def expected(mip):
    """The checked verdict of a generated MIP: (status, objective)."""
    status, obj = scipy_verdict(mip)
    if mip.kind != "unbounded":
        # The enumeration of the box, where it is small, holds over scipy's answer.
        exact = brute_force(mip)
        if exact is not None:
            status, obj = exact
        assert status == (30 if mip.kind == "feasible" else 20), (mip.kind, status)
        if status == 30:
            # The known point bounds the optimum.
            at = mip.objective(mip.point)
            assert (obj >= at - 1e-9) if mip.maximize else (obj <= at + 1e-9), (obj, at)
    else:
        # A known integer point and an integer ray of improving objective: the MIP is unbounded.
        assert ray_proves_unbounded(mip)
        assert status in (0, 20, 22), status
        status, obj = 22, None
    return status, obj
