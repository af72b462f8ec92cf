"""Seeded random LPs written as MPS, and clp as the reference solver.

Kinds: feasible (a known point inside all bounds), infeasible (a row pair that
contradicts itself), unbounded (a ray column), degenerate (rows tight at the
known point) and dense-column models. Columns are boxed, lower-bounded,
upper-bounded, free or fixed; rows are L, G, E, ranged or free.
"""

import math
import os
import random
import re
import shutil
import subprocess

KINDS = ("feasible", "infeasible", "unbounded", "degenerate", "dense")


def make_lp(seed):
    """Returns (kind, mps_text) for one seed."""
    kind, data = make_lp_data(seed)
    return kind, write_mps(*data)


def make_lp_data(seed):
    """Returns (kind, (n, m, cols, lo, up, rows, cost))."""
    rng = random.Random(seed)
    kind = KINDS[seed % len(KINDS)]
    m = rng.randint(3, 30)
    n = rng.randint(3, 35)
    integral = rng.random() < 0.5

    def coef():
        if integral:
            v = rng.randint(-9, 9)
            return v if v else 1
        return round(rng.uniform(-10, 10), 3) or 1.0

    density = rng.uniform(0.1, 0.5)
    cols = [dict() for _ in range(n)]
    for j in range(n):
        for i in range(m):
            if rng.random() < density:
                cols[j][i] = coef()
        if not cols[j]:
            cols[j][rng.randrange(m)] = coef()
    if kind == "dense":
        for j in rng.sample(range(n), min(n, 2)):
            for i in range(m):
                cols[j][i] = coef()

    # Column bounds around a known point x0.
    lo, up, x0 = [], [], []
    for j in range(n):
        t = rng.random()
        base = float(rng.randint(-5, 5))
        if t < 0.35:
            l, u = base, base + rng.randint(0, 8)
        elif t < 0.6:
            l, u = base, math.inf
        elif t < 0.7:
            l, u = -math.inf, base
        elif t < 0.85:
            l, u = -math.inf, math.inf
        else:
            l, u = base, base
        lo.append(l)
        up.append(u)
        if l > -math.inf and u < math.inf:
            x0.append(round(rng.uniform(l, u), 2) if not integral else float(rng.randint(int(l), int(u))))
        elif l > -math.inf:
            x0.append(l + rng.randint(0, 3))
        elif u < math.inf:
            x0.append(u - rng.randint(0, 3))
        else:
            x0.append(float(rng.randint(-3, 3)))
    act = [0.0] * m
    for j in range(n):
        for i, v in cols[j].items():
            act[i] += v * x0[j]

    rows = []  # (type, rhs, range)
    for i in range(m):
        a = act[i]
        slack = 0.0 if kind == "degenerate" and rng.random() < 0.7 else rng.randint(0, 6)
        t = rng.random()
        if t < 0.3:
            rows.append(("L", a + slack, None))
        elif t < 0.6:
            rows.append(("G", a - slack, None))
        elif t < 0.75:
            rows.append(("E", a, None))
        elif t < 0.95:
            rows.append(("E", a - slack, float(2 * slack) if slack else 1.0))
        else:
            rows.append(("N", 0.0, None))
    cost = [coef() if rng.random() < 0.8 else 0.0 for _ in range(n)]

    if kind == "infeasible":
        # a x <= b and a x >= b + gap on a copy of a row
        i = rng.randrange(m)
        rows[i] = ("L", act[i] + 1, None)
        m += 1
        rows.append(("G", act[i] + 1 + rng.randint(1, 4), None))
        for j in range(n):
            if i in cols[j]:
                cols[j][m - 1] = cols[j][i]
        if not any(m - 1 in c for c in cols):
            cols[0][m - 1] = 1.0
            cols[0][i] = 1.0
    elif kind == "unbounded":
        # a free ray: a column improving the cost that only loosens G rows
        ray = {}
        for i, (t, _, r) in enumerate(rows):
            if t == "G" and r is None and rng.random() < 0.5:
                ray[i] = abs(coef())
        cols.append(ray)
        lo.append(0.0)
        up.append(math.inf)
        cost.append(-abs(coef()))
        n += 1

    return kind, (n, m, cols, lo, up, rows, cost)


def num(v):
    return "%.10g" % float(v)


def card(f1, f2, f3="", f4=""):
    """One fixed-format MPS line (fields at columns 2, 5, 15 and 25)."""
    return (" %-2s %-8s  %-8s  %s" % (f1, f2, f3, f4)).rstrip()


def write_mps(n, m, cols, lo, up, rows, cost):
    out = ["NAME          RANDLP", "ROWS", card("N", "COST")]
    for i, (t, _, _) in enumerate(rows):
        out.append(card(t, "R%d" % i))
    out.append("COLUMNS")
    for j in range(n):
        if cost[j]:
            out.append(card("", "C%d" % j, "COST", num(cost[j])))
        for i in sorted(cols[j]):
            out.append(card("", "C%d" % j, "R%d" % i, num(cols[j][i])))
        if not cost[j] and not cols[j]:
            out.append(card("", "C%d" % j, "COST", "0"))
    out.append("RHS")
    for i, (t, b, _) in enumerate(rows):
        if t != "N" and b:
            out.append(card("", "RHS", "R%d" % i, num(b)))
    if any(r is not None for (_, _, r) in rows):
        out.append("RANGES")
        for i, (t, _, r) in enumerate(rows):
            if r is not None and t != "N":
                out.append(card("", "RNG", "R%d" % i, num(r)))
    out.append("BOUNDS")
    for j in range(n):
        l, u = lo[j], up[j]
        if l == u:
            out.append(card("FX", "BND", "C%d" % j, num(l)))
        elif l == -math.inf and u == math.inf:
            out.append(card("FR", "BND", "C%d" % j))
        else:
            if l == -math.inf:
                out.append(card("MI", "BND", "C%d" % j))
            elif l != 0.0:
                out.append(card("LO", "BND", "C%d" % j, num(l)))
            if u != math.inf:
                out.append(card("UP", "BND", "C%d" % j, num(u)))
    out.append("ENDATA")
    return "\n".join(out) + "\n"


def highs_solve(seed):
    """The model of a seed solved by scipy's HiGHS from its data (no file
    reading involved): (code, objective) in the engine's result codes."""
    import numpy as np
    from scipy.optimize import linprog

    _, (n, m, cols, lo, up, rows, cost) = make_lp_data(seed)
    a = np.zeros((m, n))
    for j in range(n):
        for i, v in cols[j].items():
            a[i, j] = v
    a_ub, b_ub, a_eq, b_eq = [], [], [], []
    for i, (t, b, r) in enumerate(rows):
        if t == "L":
            a_ub.append(a[i])
            b_ub.append(b)
        elif t == "G":
            a_ub.append(-a[i])
            b_ub.append(-b)
        elif t == "E" and r is None:
            a_eq.append(a[i])
            b_eq.append(b)
        elif t == "E":
            a_ub += [a[i], -a[i]]
            b_ub += [b + r, -b]
    bounds = [(None if l == -math.inf else l, None if u == math.inf else u) for l, u in zip(lo, up)]
    def solve(c):
        return linprog(c, A_ub=np.array(a_ub) if a_ub else None, b_ub=b_ub or None,
                       A_eq=np.array(a_eq) if a_eq else None, b_eq=b_eq or None, bounds=bounds, method="highs")

    res = solve(cost)
    if res.status == 0:
        return 30, float(res.fun)
    if res.status == 2:
        # HiGHS may say infeasible for "infeasible or unbounded": a feasible
        # point decides
        return (22 if solve([0.0] * n).status == 0 else 20), None
    if res.status == 3:
        return 22, None
    raise RuntimeError("HiGHS gave status %d for seed %d" % (res.status, seed))


def clp_available():
    return shutil.which("clp") is not None


def clp_solve(path):
    """Returns (code, objective) in the engine's result codes: 30, 20 or 22."""
    p = subprocess.run(["clp", path, "-presolve", "off", "-dualsimplex"], capture_output=True, text=True,
                       timeout=60)
    text = p.stdout
    r = re.search(r"^Optimal objective (\S+)", text, re.M)
    if r:
        return 30, float(r.group(1))
    if re.search(r"^PrimalInfeasible", text, re.M):
        return 20, None
    if re.search(r"^DualInfeasible", text, re.M):
        return 22, None
    raise RuntimeError("clp gave no status for %s:\n%s" % (path, text[-500:]))


# Settings cycled over the models: method, feasibility and optimisation
# pricing, basis update, scaling.
METHODS = ("true", "false")
RULES = ("dantzig", "steepest_edge", "devex")
UPDATES = ("product_form", "middle_product_form", "forrest_tomlin")
SCALING = ("false", "true")


def settings_for(seed, k):
    """The k-th setting of a model: k = 0 is the default dual, k = 1 primal,
    further ones walk the product of all options."""
    if k == 0:
        return {"vorn.use_dual_simplex": "true"}
    if k == 1:
        return {"vorn.use_dual_simplex": "false"}
    idx = seed * 7 + k * 13
    return {
        "vorn.use_dual_simplex": METHODS[idx % 2],
        "vorn.feasibility_rule": RULES[(idx // 2) % 3],
        "vorn.optimization_rule": RULES[(idx // 6) % 3],
        "vorn.update_basis_rule": UPDATES[(idx // 18) % 3],
        "vorn.use_scaling": SCALING[(idx // 54) % 2],
    }


def read_solution_objective(folder):
    for f in os.listdir(folder):
        if f.endswith(".sol"):
            r = re.search(r"^Objective (\S+)$", open(os.path.join(folder, f)).read(), re.M)
            return float(r.group(1)) if r else None
    return None
