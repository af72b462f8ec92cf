"""An exact rational LP solver for the oracle: min c.x over
rlo <= A x <= rup, lo <= x <= up, every number taken exactly (a double
converts to its Fraction without rounding).

The model goes to a standard form of its own (columns shifted to their
finite bound or split when free, boxes as rows, one slack per inequality,
right-hand sides made non-negative), then two phases of the primal simplex
with artificial columns where no slack can start the basis. Bland's rule
picks the entering and leaving columns throughout, so the method ends on
every input. The tableau is dense: each row is a list of integers over a
common positive denominator, kept reduced, so a pivot costs integer
arithmetic only and rows whose pivot-column entry is zero stay as they are.

`solve` answers optimal (the exact objective and vertex), infeasible,
unbounded (a feasible point and an exact ray along which the cost falls) or
undecided (the model is beyond the size cap, or the time budget ran out).
"""

import math
import time
from dataclasses import dataclass
from fractions import Fraction

OPTIMAL, INFEASIBLE, UNBOUNDED, UNDECIDED = "optimal", "infeasible", "unbounded", "undecided"

# columns and rows of the model as given
MAX_COLUMNS = 80
MAX_ROWS = 80
SECONDS = 30.0


@dataclass
class Result:
    status: str
    obj: Fraction = None  # min c.x at the optimum
    x: list = None  # Fractions: the optimal vertex, or a feasible point of an unbounded model
    ray: list = None  # Fractions: A d within the sides' cone, bounds kept, c.d < 0
    pivots: int = 0
    why: str = ""


def exact(v):
    """A number as a Fraction; None for an infinite one."""
    if v is None or isinstance(v, Fraction):
        return v
    if isinstance(v, int):
        return Fraction(v)
    v = float(v)
    if math.isnan(v):
        raise ValueError("NaN in an LP")
    if math.isinf(v):
        return None
    return Fraction(v)


class _Budget(Exception):
    pass


class _Tableau:
    """Rows of integers over positive denominators: row i stands for
    num[i][k] / den[i]; the last entry is the right-hand side. Row 0 is the
    objective row (reduced costs, and minus the objective in the last
    entry)."""

    def __init__(self, rows, basis, deadline):
        self.num, self.den = [], []
        for r in rows:
            self._append(r)
        self.basis = basis  # basic column of each row but the objective row
        self.deadline = deadline
        self.pivots = 0

    def _append(self, fracs):
        self.num.append(None)
        self.den.append(1)
        self.set_row(len(self.num) - 1, fracs)

    def set_row(self, i, fracs):
        d = 1
        for v in fracs:
            d = d * v.denominator // math.gcd(d, v.denominator)
        self.num[i] = [v.numerator * (d // v.denominator) for v in fracs]
        self.den[i] = d
        self._reduce(i)

    def _reduce(self, i):
        row, d = self.num[i], self.den[i]
        g = math.gcd(d, *row)
        if g > 1:
            self.num[i] = [v // g for v in row]
            self.den[i] = d // g

    def value(self, i, k):
        return Fraction(self.num[i][k], self.den[i])

    def pivot(self, r, c):
        if time.monotonic() > self.deadline:
            raise _Budget()
        self.pivots += 1
        pr = self.num[r]
        p = pr[c]
        if p < 0:
            pr = [-v for v in pr]
            p = -p
        self.num[r], self.den[r] = pr, p
        self._reduce(r)
        pr, dr = self.num[r], self.den[r]
        for i in range(len(self.num)):
            f = self.num[i][c]
            if i == r or f == 0:
                continue
            di = self.den[i]
            # row_i - (f / di) * row_r over the denominator di * dr
            self.num[i] = [a * dr - f * b for a, b in zip(self.num[i], pr)]
            self.den[i] = di * dr
            self._reduce(i)
        self.basis[r - 1] = c

    def run(self, allowed):
        """Pivots on the columns `allowed` (sorted) until no reduced cost is
        negative (None) or a column has no bounded ratio (returned). The
        most negative reduced cost enters after a pivot that lowered the
        objective, the first negative one (Bland's rule) after one that did
        not: a cycle would be one of Bland's rule alone, which has none."""
        bland = False
        while True:
            cost = self.num[0]
            if bland:
                c = next((k for k in allowed if cost[k] < 0), None)
            else:
                c = min(allowed, key=cost.__getitem__, default=None)
                if c is not None and cost[c] >= 0:
                    c = None
            if c is None:
                return None
            best = None  # (rhs, entry, basic column, row) of the leaving row
            for i in range(1, len(self.num)):
                e = self.num[i][c]
                if e <= 0:
                    continue
                rhs = self.num[i][-1]
                if best is None:
                    best = (rhs, e, self.basis[i - 1], i)
                    continue
                # rhs / e against best's ratio (the denominators cancel), ties to the lowest basic column
                lhs, rhs_b = rhs * best[1], best[0] * e
                if lhs < rhs_b or (lhs == rhs_b and self.basis[i - 1] < best[2]):
                    best = (rhs, e, self.basis[i - 1], i)
            if best is None:
                return c
            bland = best[0] == 0
            self.pivot(best[3], c)


def _standard_form(c, a, rlo, rup, lo, up):
    """x = shift + map . y with y >= 0, and the equality rows over y and the
    slacks (right-hand sides non-negative). Returns (maps, shift, eq rows
    as (cells over y and slacks, rhs), number of y, number of slacks,
    the slack column that can start each row or None, cost over y), or
    a reason the model is infeasible on its face."""
    n = len(c)
    maps, shift, ny = [], [], 0
    bound_rows = []
    for j in range(n):
        l, u = lo[j], up[j]
        if l is not None and u is not None and l > u:
            return "column %d has bounds the wrong way round" % j
        if l is not None and u is not None and l == u:
            maps.append([])
            shift.append(l)
        elif l is not None:
            maps.append([(ny, 1)])
            shift.append(l)
            if u is not None:
                bound_rows.append(({ny: Fraction(1)}, None, u - l))
            ny += 1
        elif u is not None:
            maps.append([(ny, -1)])
            shift.append(u)
            ny += 1
        else:
            maps.append([(ny, 1), (ny + 1, -1)])
            shift.append(Fraction(0))
            ny += 2
    ineq = []  # (cells over y, lower, upper) of each row still to place
    for i, row in enumerate(a):
        cells, const = {}, Fraction(0)
        for j, v in enumerate(row):
            if v == 0:
                continue
            const += v * shift[j]
            for k, s in maps[j]:
                cells[k] = cells.get(k, 0) + s * v
        cells = {k: v for k, v in cells.items() if v != 0}
        l = None if rlo[i] is None else rlo[i] - const
        u = None if rup[i] is None else rup[i] - const
        if l is not None and u is not None and l > u:
            return "row %d has sides the wrong way round" % i
        if not cells:
            if (l is not None and l > 0) or (u is not None and u < 0):
                return "row %d holds no cell and excludes 0" % i
            continue
        ineq.append((cells, l, u))
    eqs, starts, ns = [], [], 0
    for cells, l, u in ineq + bound_rows:
        sides = [(l, 0)] if l is not None and l == u else [(v, s) for v, s in ((u, 1), (l, -1)) if v is not None]
        for rhs, slack in sides:
            row = dict(cells)
            col = None
            if slack:
                col = ("s", ns)
                row[col] = Fraction(slack)
                ns += 1
            if rhs < 0:
                row = {k: -v for k, v in row.items()}
                rhs = -rhs
            eqs.append((row, rhs))
            starts.append(col if col is not None and row[col] == 1 else None)
    cost = [Fraction(0)] * ny
    for j in range(n):
        for k, s in maps[j]:
            cost[k] += s * c[j]
    return maps, shift, eqs, ny, ns, starts, cost


def solve(c, a, rlo, rup, lo, up, seconds=SECONDS, max_columns=MAX_COLUMNS, max_rows=MAX_ROWS):
    """min c.x over rlo <= a x <= rup, lo <= x <= up (lists; infinite
    entries as +-inf or None; a as a list of rows)."""
    n, m = len(c), len(a)
    if n > max_columns or m > max_rows:
        return Result(UNDECIDED, why="beyond the size cap (%d columns, %d rows)" % (n, m))
    c = [exact(v) for v in c]
    a = [[exact(v) for v in row] for row in a]
    rlo, rup = [exact(v) for v in rlo], [exact(v) for v in rup]
    lo, up = [exact(v) for v in lo], [exact(v) for v in up]
    if any(v is None for v in c) or any(v is None for row in a for v in row):
        raise ValueError("an infinite cost or cell")
    form = _standard_form(c, a, rlo, rup, lo, up)
    if isinstance(form, str):
        return Result(INFEASIBLE, why=form)
    maps, shift, eqs, ny, ns, starts, cost = form
    # columns: y, slacks, artificials; a slack with +1 starts its row, else an artificial does
    arts = [i for i, s in enumerate(starts) if s is None]
    width = ny + ns + len(arts)

    def index(k):
        return ny + k[1] if isinstance(k, tuple) else k

    rows, basis = [], []
    art_of = {i: ny + ns + t for t, i in enumerate(arts)}
    for i, (cells, rhs) in enumerate(eqs):
        row = [Fraction(0)] * (width + 1)
        for k, v in cells.items():
            row[index(k)] = v
        row[-1] = rhs
        if i in art_of:
            row[art_of[i]] = Fraction(1)
            basis.append(art_of[i])
        else:
            basis.append(index(starts[i]))
        rows.append(row)
    # phase 1: minimise the sum of the artificials; their reduced costs are 0 once basic
    phase1 = [Fraction(0)] * (width + 1)
    for i in arts:
        for k in range(width + 1):
            if k < ny + ns or k == width:
                phase1[k] -= rows[i][k]
    t = _Tableau([phase1] + rows, basis, time.monotonic() + seconds)
    real = list(range(ny + ns))
    try:
        if arts:
            t.run(real)
            if t.num[0][-1] != 0:
                return Result(INFEASIBLE, pivots=t.pivots, why="phase 1 ends above 0")
            # artificials left in the basis at 0: pivot them out, or drop their rows (redundant)
            i = 1
            while i < len(t.num):
                if t.basis[i - 1] >= ny + ns:
                    k = next((k for k in real if t.num[i][k] != 0), None)
                    if k is None:
                        del t.num[i], t.den[i], t.basis[i - 1]
                        continue
                    t.pivot(i, k)
                i += 1
            for i in range(len(t.num)):
                t.num[i] = t.num[i][:ny + ns] + [t.num[i][-1]]
                t._reduce(i)
        # phase 2: the objective row from the costs, less the basic columns' share
        obj = [Fraction(0)] * (ny + ns + 1)
        obj[:ny] = cost
        for i, b in enumerate(t.basis):
            if obj[b] != 0:
                f = obj[b]
                for k in range(ny + ns + 1):
                    if t.num[i + 1][k]:
                        obj[k] -= f * t.value(i + 1, k)
        t.set_row(0, obj)
        entering = t.run(real)
    except _Budget:
        return Result(UNDECIDED, pivots=t.pivots, why="time budget of %g s spent" % seconds)
    y = [Fraction(0)] * (ny + ns)
    for i, b in enumerate(t.basis):
        y[b] = t.value(i + 1, -1)

    def to_x(v, base):
        return [(shift[j] if base else Fraction(0)) + sum(s * v[k] for k, s in maps[j]) for j in range(n)]

    x = to_x(y, True)
    if entering is None:
        return Result(OPTIMAL, obj=sum(cj * xj for cj, xj in zip(c, x)), x=x, pivots=t.pivots)
    d = [Fraction(0)] * (ny + ns)
    d[entering] = Fraction(1)
    for i, b in enumerate(t.basis):
        d[b] = -t.value(i + 1, entering)
    return Result(UNBOUNDED, x=x, ray=to_x(d, False), pivots=t.pivots)


def check(c, a, rlo, rup, lo, up, res):
    """What an answer gets wrong, exactly (an empty list when its point and
    ray hold); an optimum's optimality is not checked."""
    c = [exact(v) for v in c]
    a = [[exact(v) for v in row] for row in a]
    rlo, rup = [exact(v) for v in rlo], [exact(v) for v in rup]
    lo, up = [exact(v) for v in lo], [exact(v) for v in up]
    out = []
    if res.x is not None:
        for j, v in enumerate(res.x):
            if (lo[j] is not None and v < lo[j]) or (up[j] is not None and v > up[j]):
                out.append("x%d outside its bounds" % j)
        for i, row in enumerate(a):
            act = sum(v * w for v, w in zip(row, res.x))
            if (rlo[i] is not None and act < rlo[i]) or (rup[i] is not None and act > rup[i]):
                out.append("row %d outside its sides" % i)
        if res.obj is not None and res.obj != sum(v * w for v, w in zip(c, res.x)):
            out.append("objective differs from its point's")
    if res.ray is not None:
        d = res.ray
        for j, v in enumerate(d):
            if (lo[j] is not None and v < 0) or (up[j] is not None and v > 0):
                out.append("ray leaves bound %d" % j)
        for i, row in enumerate(a):
            act = sum(v * w for v, w in zip(row, d))
            if (rlo[i] is not None and act < 0) or (rup[i] is not None and act > 0):
                out.append("ray leaves row %d" % i)
        if sum(v * w for v, w in zip(c, d)) >= 0:
            out.append("cost does not fall along the ray")
    return out


def point_violations(a, rlo, rup, lo, up, x, tol):
    """The bounds and rows a point misses in exact arithmetic by more than
    tol of their size (the bound's, or the sum of the magnitudes of the
    row's terms; 1 at least), as texts (at most three)."""
    x = [exact(v) for v in x]
    t = exact(tol)
    out = []
    for j, v in enumerate(x):
        l, u = exact(lo[j]), exact(up[j])
        if (l is not None and v < l - t * max(1, abs(l))) or (u is not None and v > u + t * max(1, abs(u))):
            out.append("x%d = %.10g outside [%g, %g]" % (j, float(v), lo[j], up[j]))
    for i, row in enumerate(a):
        act = size = Fraction(0)
        for cell, v in zip(row, x):
            if cell:
                term = exact(cell) * v
                act += term
                size += abs(term)
        l, u, slack = exact(rlo[i]), exact(rup[i]), t * max(1, size)
        if (l is not None and act < l - slack) or (u is not None and act > u + slack):
            out.append("row r%d = %.10g outside [%g, %g]" % (i, float(act), rlo[i], rup[i]))
    return out[:3]
