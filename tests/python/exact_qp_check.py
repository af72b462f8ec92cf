"""Exact rational checks of convex QP answers: min c.x + 1/2 x'Qx over
rlo <= A x <= rup, lo <= x <= up, every double taken as its Fraction.

`certify_optimum` proves a point optimal: the rows and bounds the point
meets (to a tolerance) are taken as the active set, the KKT system of that
set is solved exactly, and its solution must meet every row and bound
exactly with multipliers of the right signs; for a convex Q that is the
optimum, its value exact. `is_ray` checks a direction exactly (Qd = 0, rows
and bounds kept, c.d < 0); `semi_definite` tells whether Q is convex exactly;
`integer_null_vector` gives an integer vector that integer rows annihilate.
"""

import math
from fractions import Fraction as F


def _f(v):
    return F(v) if not isinstance(v, F) else v


def reduce(rows, rhs):
    """Gauss-Jordan on [rows | rhs] (lists of Fractions, changed in place):
    (pivot columns in order, rank)."""
    m = len(rows)
    n = len(rows[0]) if rows else 0
    pivots, r = [], 0
    for c in range(n):
        if r == m:
            break
        p = next((i for i in range(r, m) if rows[i][c] != 0), None)
        if p is None:
            continue
        rows[r], rows[p] = rows[p], rows[r]
        rhs[r], rhs[p] = rhs[p], rhs[r]
        inv = 1 / rows[r][c]
        rows[r] = [v * inv for v in rows[r]]
        rhs[r] *= inv
        for i in range(m):
            if i != r and rows[i][c] != 0:
                f = rows[i][c]
                rows[i] = [a - f * b for a, b in zip(rows[i], rows[r])]
                rhs[i] -= f * rhs[r]
        pivots.append(c)
        r += 1
    return pivots, r


def solve(rows, rhs):
    """A solution of rows x = rhs (free unknowns 0), or None."""
    rows = [[_f(v) for v in row] for row in rows]
    rhs = [_f(v) for v in rhs]
    n = len(rows[0]) if rows else 0
    pivots, rank = reduce(rows, rhs)
    if any(v != 0 for v in rhs[rank:]):
        return None
    x = [F(0)] * n
    for i, c in enumerate(pivots):
        x[c] = rhs[i]
    return x


def integer_null_vector(rows, n):
    """A nonzero integer vector v with rows v = 0 (rows of integers), or None."""
    work = [[F(int(v)) for v in row] for row in rows]
    pivots, rank = reduce(work, [F(0)] * len(work))
    free = [c for c in range(n) if c not in pivots]
    if not free:
        return None
    v = [F(0)] * n
    v[free[0]] = F(1)
    for i, c in enumerate(pivots):
        v[c] = -work[i][free[0]]
    scale = math.lcm(*[x.denominator for x in v])
    return [int(x * scale) for x in v]


def semi_definite(q):
    """Whether the symmetric matrix q (Fractions or doubles) is PSD exactly."""
    n = len(q)
    a = [[_f(v) for v in row] for row in q]
    done = [False] * n
    for _ in range(n):
        p = None
        for i in range(n):
            if not done[i]:
                if a[i][i] < 0:
                    return False
                if a[i][i] > 0 and p is None:
                    p = i
        if p is None:
            return all(a[i][j] == 0 for i in range(n) for j in range(n) if not done[i] and not done[j])
        done[p] = True
        for i in range(n):
            if not done[i] and a[i][p] != 0:
                f = a[i][p] / a[p][p]
                a[i] = [x - f * y for x, y in zip(a[i], a[p])]
    return True


def objective(q, c, x, offset=0.0):
    x = [_f(v) for v in x]
    n = len(x)
    v = _f(offset) + sum(_f(c[j]) * x[j] for j in range(n))
    return v + F(1, 2) * sum(_f(q[i][j]) * x[i] * x[j] for i in range(n) for j in range(n) if q[i][j])


def is_ray(q, c, a, rlo, rup, lo, up, d):
    """Whether d is a ray exactly: Qd = 0, rows and bounds kept along it, c.d < 0."""
    d = [_f(v) for v in d]
    n = len(d)
    if sum(_f(c[j]) * d[j] for j in range(n)) >= 0:
        return False
    if any(sum(_f(q[i][j]) * d[j] for j in range(n) if q[i][j]) != 0 for i in range(n)):
        return False
    for i, row in enumerate(a):
        s = sum(_f(row[j]) * d[j] for j in range(n) if row[j])
        if (s < 0 and rlo[i] > -math.inf) or (s > 0 and rup[i] < math.inf):
            return False
    return all(not ((d[j] < 0 and lo[j] > -math.inf) or (d[j] > 0 and up[j] < math.inf)) for j in range(n))


def certify_optimum(q, c, a, rlo, rup, lo, up, hint, tol=1e-7):
    """(value, exact point) of the optimum when the rows and bounds the hint
    meets (within tol of their size) make the active set of a KKT point
    that holds exactly; None when they do not. q must be convex."""
    n, m = len(c), len(a)
    hint = [float(v) for v in hint]
    active = []
    for i in range(m):
        act = sum(float(a[i][j]) * hint[j] for j in range(n))
        size = max([1.0] + [abs(float(a[i][j]) * hint[j]) for j in range(n)])
        for side, bound in (("lo", rlo[i]), ("up", rup[i])):
            if math.isfinite(bound) and abs(act - bound) <= tol * max(size, abs(bound)):
                active.append(("row", i, side, bound))
                break
    for j in range(n):
        for side, bound in (("lo", lo[j]), ("up", up[j])):
            if math.isfinite(bound) and abs(hint[j] - bound) <= tol * max(1.0, abs(bound)):
                active.append(("col", j, side, bound))
                break
    got = kkt_on_active(q, c, a, rlo, rup, lo, up, active)
    return None if got is None else got[:2]


def kkt_on_active(q, c, a, rlo, rup, lo, up, active):
    """(value, x, y) of the KKT point of an active set of rows and bounds,
    [(("row" or "col"), index, "lo" or "up", side)], when it holds exactly:
    Qx + c = sum of y times the active normals, each y of its side's sign
    (free on an equation), x meeting every row and bound. None otherwise."""
    n, m, k = len(c), len(a), len(active)
    # [Q  -N'] [x]   [-c]
    # [N   0 ] [y] = [b ]   with N the active normals: g = Qx + c = N'y
    normals = [[_f(a[i][j]) for j in range(n)] if kind == "row" else [F(int(j == i)) for j in range(n)]
               for kind, i, _, _ in active]
    rows, rhs = [], []
    for r in range(n):
        rows.append([_f(q[r][j]) for j in range(n)] + [-normals[t][r] for t in range(k)])
        rhs.append(-_f(c[r]))
    for t in range(k):
        rows.append(normals[t] + [F(0)] * k)
        rhs.append(_f(active[t][3]))
    z = solve(rows, rhs)
    if z is None:
        return None
    x, y = z[:n], z[n:]
    for t, (kind, i, side, _) in enumerate(active):
        both = (rlo[i] == rup[i]) if kind == "row" else (lo[i] == up[i])
        if not both and ((side == "lo" and y[t] < 0) or (side == "up" and y[t] > 0)):
            return None
    for i in range(m):
        s = sum(_f(a[i][j]) * x[j] for j in range(n) if a[i][j])
        if (rlo[i] > -math.inf and s < _f(rlo[i])) or (rup[i] < math.inf and s > _f(rup[i])):
            return None
    for j in range(n):
        if (lo[j] > -math.inf and x[j] < _f(lo[j])) or (up[j] < math.inf and x[j] > _f(up[j])):
            return None
    return objective(q, c, x), x, y
