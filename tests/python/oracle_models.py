"""Seeded LP, MIP and convex QP models with their true verdicts.

A model is min (or max) c.x + 1/2 x'Qx + offset over rows rlo <= A x <= rup,
column bounds lo <= x <= up and integer columns. Families build models of
every kind: feasible around a known point, optima fixed by chosen KKT
multipliers (degenerate and near-degenerate vertices), infeasible and
unbounded by construction, free, fixed and empty columns, equality and
ranged rows, binaries and small integer boxes, maximisation.

The truth comes from scipy's HiGHS (linprog, milp), an LP's (and a
relaxation's) set against an exact rational simplex (exact_lp) where the
model fits its cap; a convex QP's truth from two LPs (feasibility, and a
recession direction in Q's null space that lowers the cost). A claimed
optimum is judged by its point: bounds, rows and integrality, its objective
against the truth's, and for a QP the Frank-Wolfe gap. Where scipy and a
run disagree, small integer boxes are enumerated and a run's point that
passes the checks proves feasibility.

Also the model's texts as fixed MPS and CPLEX-style LP files.
"""

import itertools
import json
import math
from dataclasses import dataclass, field

import numpy as np
from scipy.optimize import Bounds, LinearConstraint, linprog, milp

import exact_lp

INF = math.inf
FEAS_TOL = 1e-6  # rows and bounds, relative to the row's activity size
INT_TOL = 1e-6
OBJ_TOL = 1e-6  # relative to max(1, |objective|)

# HiGHS's presolve aborts the process on some inconsistent equality pairs:
# the truth is found in a child process, and again with the other presolve
# setting after such an abort (see truth_of)
SCIPY_OPTIONS = {"presolve": True, "time_limit": 60.0}

OPTIMUM, FEASIBLE, INFEASIBLE, UNBOUNDED = 30, 10, 20, 22
REFUSED, UNKNOWN, TIMEOUT = 101, 0, 102


@dataclass
class Model:
    name: str
    kind: str  # "lp", "mip", "qp" or "semi" (semi-continuous or semi-integer columns)
    family: str
    c: np.ndarray
    a: np.ndarray  # m x n, dense (the models are small)
    rlo: np.ndarray
    rup: np.ndarray
    lo: np.ndarray
    up: np.ndarray
    integer: np.ndarray  # bool per column
    binary: np.ndarray  # bool per column (integer columns written as binaries)
    q: np.ndarray = None  # symmetric PSD (convex) for min, NSD for max; None for LP/MIP
    maximize: bool = False
    offset: float = 0.0
    expect: int = None  # the verdict by construction, if the family fixes it
    known_obj: float = None  # the optimum by construction
    note: str = ""
    variant: dict = field(default_factory=dict)  # how files write the same data (seeded)
    # bool per column, or None: 0 or in [lo, up] (semi-integer with integer)
    semi: np.ndarray = None

    @property
    def n(self):
        return len(self.c)

    @property
    def m(self):
        return self.a.shape[0]

    def objective(self, x):
        v = float(self.c @ x) + self.offset
        if self.q is not None:
            v += 0.5 * float(x @ self.q @ x)
        return v

    def gradient(self, x):
        return self.c + (self.q @ x if self.q is not None else 0.0)

    def size_text(self):
        return "%d cols (%d int), %d rows" % (self.n, int(self.integer.sum()), self.m)


# --------------------------------------------------------------------------- building blocks


def _coefs(rng, size, decimals):
    if decimals:
        v = np.round(rng.uniform(-10.0, 10.0, size), 3)
        v[v == 0.0] = 1.0
        return v
    return (rng.integers(1, 10, size) * rng.choice([-1, 1], size)).astype(float)


def _matrix(rng, m, n, density, decimals, fill=True):
    a = _coefs(rng, (m, n), decimals) * (rng.random((m, n)) < density)
    if fill:
        for i in range(m):
            if not a[i].any():
                a[i, rng.integers(n)] = _coefs(rng, 1, decimals)[0]
        for j in range(n):
            if not a[:, j].any():
                a[rng.integers(m), j] = _coefs(rng, 1, decimals)[0]
    return a


# column kinds: boxed, lower, upper, free, fixed
def _columns(rng, n, weights, integer, decimals):
    """Bounds and a point x0 inside them."""
    kinds = rng.choice(5, size=n, p=np.array(weights) / sum(weights))
    lo, up, x0 = np.full(n, -INF), np.full(n, INF), np.zeros(n)
    for j, k in enumerate(kinds):
        base = float(rng.integers(-5, 6))
        if k == 0:
            lo[j], up[j] = base, base + float(rng.integers(1, 9))
        elif k == 1:
            lo[j] = base
        elif k == 2:
            up[j] = base
        elif k == 4:
            lo[j] = up[j] = base
        if lo[j] == up[j]:
            x0[j] = lo[j]
        elif integer[j] or not decimals:
            l = lo[j] if lo[j] > -INF else (up[j] - 4 if up[j] < INF else -3)
            u = up[j] if up[j] < INF else l + 4
            x0[j] = float(rng.integers(int(l), int(u) + 1))
        else:
            l = lo[j] if lo[j] > -INF else (up[j] - 4 if up[j] < INF else -3)
            u = up[j] if up[j] < INF else l + 4
            x0[j] = round(float(rng.uniform(l, u)), 2)
    return lo, up, x0


# row kinds: L, G, E, R (ranged)
def _rows(rng, act, weights, slack):
    m = len(act)
    kinds = rng.choice(4, size=m, p=np.array(weights) / sum(weights))
    rlo, rup = np.full(m, -INF), np.full(m, INF)
    for i, k in enumerate(kinds):
        s = slack()
        if k == 0:
            rup[i] = act[i] + s
        elif k == 1:
            rlo[i] = act[i] - s
        elif k == 2:
            rlo[i] = rup[i] = act[i]
        else:
            s2 = slack()
            if s + s2 == 0:
                s2 = 1.0
            rlo[i], rup[i] = act[i] - s, act[i] + s2
    return rlo, rup


def _int_slack(rng, hi=6):
    return lambda: float(rng.integers(0, hi + 1))


def _cost(rng, n, decimals, dense=0.8):
    return _coefs(rng, n, decimals) * (rng.random(n) < dense)


def _model(name, kind, family, c, a, rlo, rup, lo, up, integer=None, binary=None, **kw):
    n = len(c)
    integer = np.zeros(n, bool) if integer is None else np.asarray(integer, bool)
    binary = np.zeros(n, bool) if binary is None else np.asarray(binary, bool)
    return Model(name, kind, family, np.asarray(c, float), np.asarray(a, float).reshape(-1, n), np.asarray(rlo, float),
                 np.asarray(rup, float), np.asarray(lo, float), np.asarray(up, float), integer, binary, **kw)


def _maybe_maximize(rng, model, share=0.3):
    """Turns min f into max -f (same point, negated optimum) in a share of models."""
    if rng.random() < share:
        model.maximize = True
        model.c = -model.c
        if model.q is not None:
            model.q = -model.q
        model.offset = -model.offset
        if model.known_obj is not None:
            model.known_obj = -model.known_obj
    return model


def _maybe_offset(rng, model, share=0.2):
    if rng.random() < share:
        v = float(rng.integers(-20, 21)) or 3.0
        model.offset += v
        if model.known_obj is not None:
            model.known_obj += v
    return model


def _append_columns(model, cols, lo, up, cost, integer=False):
    """Adds columns (m x k array of cells) to a model."""
    cols = np.asarray(cols, float).reshape(model.m, -1)
    k = cols.shape[1]
    model.a = np.hstack([model.a, cols])
    model.c = np.concatenate([model.c, cost])
    model.lo = np.concatenate([model.lo, lo])
    model.up = np.concatenate([model.up, up])
    model.integer = np.concatenate([model.integer, np.full(k, integer)])
    model.binary = np.concatenate([model.binary, np.zeros(k, bool)])
    if model.semi is not None:
        model.semi = np.concatenate([model.semi, np.zeros(k, bool)])
    if model.q is not None:
        q = np.zeros((model.n, model.n))
        q[:-k, :-k] = model.q
        model.q = q


def _append_rows(model, rows, rlo, rup):
    model.a = np.vstack([model.a, np.asarray(rows, float).reshape(-1, model.n)])
    model.rlo = np.concatenate([model.rlo, rlo])
    model.rup = np.concatenate([model.rup, rup])


# --------------------------------------------------------------------------- LP families


def lp_mixed(rng, name, decimals=None, col_w=(35, 25, 10, 15, 15), row_w=(30, 30, 15, 25), size=(3, 14, 2, 10),
             density=None):
    decimals = rng.random() < 0.5 if decimals is None else decimals
    n, m = int(rng.integers(size[0], size[1] + 1)), int(rng.integers(size[2], size[3] + 1))
    a = _matrix(rng, m, n, density or rng.uniform(0.25, 0.6), decimals)
    lo, up, x0 = _columns(rng, n, col_w, np.zeros(n, bool), decimals)
    rlo, rup = _rows(rng, a @ x0, row_w, _int_slack(rng))
    return _model(name, "lp", "lp_mixed", _cost(rng, n, decimals), a, rlo, rup, lo, up)


def kkt_lp(rng, name, family, col_w, decimals=False, near=False, integer_share=0.0):
    """An LP (or MIP) whose optimum is a chosen point x0: active rows and
    bounds get multipliers (a share of them zero: dual degenerate), rows are
    duplicated and summed (primal degenerate), and the cost is their
    combination. With `near`, tiny slacks and multipliers blur the picture
    and scipy alone decides."""
    n, m = int(rng.integers(3, 13)), int(rng.integers(3, 11))
    a = _matrix(rng, m, n, rng.uniform(0.3, 0.7), decimals)
    integer = rng.random(n) < integer_share
    if integer_share and not integer.any():
        integer[0] = True
    lo, up, x0 = _columns(rng, n, col_w, integer, decimals)
    # most bounded columns sit at a bound
    for j in range(n):
        if lo[j] > -INF and up[j] < INF and rng.random() < 0.7:
            x0[j] = lo[j] if rng.random() < 0.5 else up[j]
        elif lo[j] > -INF and up[j] == INF and rng.random() < 0.7:
            x0[j] = lo[j]
        elif up[j] < INF and lo[j] == -INF and rng.random() < 0.7:
            x0[j] = up[j]
    # copies and sums of rows: several bases describe the same vertex
    extra = []
    for _ in range(int(rng.integers(0, 3))):
        i = int(rng.integers(m))
        extra.append(a[i] * float(rng.choice([1, 2, -1])))
    if m >= 2 and rng.random() < 0.5:
        i, k = rng.choice(m, size=2, replace=False)
        extra.append(a[i] + a[k])
    if extra:
        a = np.vstack([a, extra])
    m = a.shape[0]
    act = a @ x0
    tiny = (lambda: float(rng.choice([0.0, 1e-7, 1e-6, 1e-5]))) if near else (lambda: 0.0)
    rlo, rup = np.full(m, -INF), np.full(m, INF)
    c = np.zeros(n)

    def mult():
        if rng.random() < 0.35:
            return 0.0
        return float(rng.choice([1e-6, 1e-4])) if near and rng.random() < 0.3 else float(rng.integers(1, 4))

    for i in range(m):
        active = rng.random() < 0.7
        k = int(rng.integers(4))
        s = (float(rng.integers(1, 5)) if not near else float(rng.choice([1e-6, 1e-4, 1.0]))) if not active else tiny()
        if k == 0:  # a.x <= b
            rup[i] = act[i] + s
            if active:
                c -= mult() * a[i]
        elif k == 1:  # a.x >= b
            rlo[i] = act[i] - s
            if active:
                c += mult() * a[i]
        elif k == 2 and active:  # equality, either sign
            rlo[i] = rup[i] = act[i]
            c += float(rng.integers(-3, 4)) * a[i]
        else:  # ranged: active at one side, or around x0
            width = float(rng.integers(1, 6))
            if not active:
                rlo[i], rup[i] = act[i] - s, act[i] + width
            elif rng.random() < 0.5:
                rlo[i], rup[i] = act[i] - s, act[i] - s + width
                c += mult() * a[i]
            else:
                rlo[i], rup[i] = act[i] + s - width, act[i] + s
                c -= mult() * a[i]
    for j in range(n):
        if lo[j] == up[j]:
            c[j] += float(rng.integers(-3, 4))
        elif x0[j] == lo[j]:
            c[j] += mult()
        elif x0[j] == up[j]:
            c[j] -= mult()
    model = _model(name, "mip" if integer_share else "lp", family, c, a, rlo, rup, lo, up, integer)
    if not near:
        model.expect, model.known_obj = OPTIMUM, float(c @ x0)
    return model


def lp_degenerate(rng, name):
    return kkt_lp(rng, name, "lp_degenerate", (35, 25, 10, 10, 20))


def lp_near_degenerate(rng, name):
    return kkt_lp(rng, name, "lp_near_degenerate", (35, 25, 10, 10, 20), decimals=True, near=True)


def lp_free_bounded(rng, name):
    """Mostly free columns whose optimum the rows hold (KKT)."""
    return kkt_lp(rng, name, "lp_free_bounded", (5, 5, 5, 80, 5), decimals=rng.random() < 0.3)


def lp_infeasible(rng, name, base=None, family="lp_infeasible"):
    model = base or lp_mixed(rng, name)
    model.family = family
    n = model.n
    how = int(rng.integers(7))
    if how == 0:  # a row and its copy shifted past it
        i = int(rng.integers(model.m))
        t = float(model.a[i] @ _feasible_guess(model))
        model.rlo[i], model.rup[i] = -INF, t
        _append_rows(model, model.a[i], [t + float(rng.integers(1, 4))], [INF])
        model.note = "row pair"
    elif how == 1:  # equality rows that disagree (a scaled copy)
        i = int(rng.integers(model.m))
        t = float(model.a[i] @ _feasible_guess(model))
        model.rlo[i] = model.rup[i] = t
        _append_rows(model, 2.0 * model.a[i], [2.0 * t + 1.0], [2.0 * t + 1.0])
        model.note = "equality pair"
    elif how == 2:  # boxed columns cannot reach a row's lower border
        s = rng.choice(n, size=min(n, int(rng.integers(1, 4))), replace=False)
        row = np.zeros(n)
        for j in s:
            if model.lo[j] == -INF:
                model.lo[j] = model.up[j] - 3 if model.up[j] < INF else -2.0
            if model.up[j] == INF:
                model.up[j] = model.lo[j] + 3
            row[j] = 1.0
        _append_rows(model, row, [float(model.up[s].sum()) + float(rng.integers(1, 3))], [INF])
        model.note = "row beyond the box"
    elif how == 3:  # a row without cells whose borders leave out 0
        _append_rows(model, np.zeros(n), [1.0], [INF])
        model.note = "empty row 0 >= 1"
    elif how == 4:  # column bounds the wrong way round
        j = int(rng.integers(n))
        model.lo[j], model.up[j] = 2.0, 1.0
        model.note = "column lower above upper"
    elif how == 5:  # free columns held by two parallel equality rows
        cols = np.zeros((model.m, 2))
        _append_columns(model, cols, [-INF, -INF], [INF, INF], [0.0, 0.0])
        row = np.zeros(model.n)
        row[-2], row[-1] = 1.0, -1.0
        _append_rows(model, [row, row], [1.0, 3.0], [1.0, 3.0])
        model.note = "free columns, parallel equalities"
    else:  # a ranged row whose range misses what its columns can reach
        s = rng.choice(n, size=min(n, 2), replace=False)
        row = np.zeros(n)
        for j in s:
            model.lo[j], model.up[j] = 0.0, float(rng.integers(1, 4))
            row[j] = 1.0
        top = float(model.up[s].sum())
        _append_rows(model, row, [top + 1.0], [top + 5.0])
        model.note = "ranged row out of reach"
    model.expect = INFEASIBLE
    model.known_obj = None
    return model


def _feasible_guess(model):
    """A point inside the column bounds (rows are not looked at)."""
    x = np.zeros(model.n)
    for j in range(model.n):
        if model.lo[j] > -INF:
            x[j] = model.lo[j]
        elif model.up[j] < INF:
            x[j] = model.up[j]
    return x


def _ray_column(rng, model, sign, decimals=False):
    """Cells of a column whose move in direction `sign` keeps every row: none
    in equality or ranged rows, signs that loosen the one-sided rows."""
    col = np.zeros(model.m)
    for i in range(model.m):
        lo_f, up_f = model.rlo[i] > -INF, model.rup[i] < INF
        if lo_f and up_f or rng.random() < 0.4:
            continue
        v = abs(_coefs(rng, 1, decimals)[0])
        if up_f:  # a.x <= b: a * sign <= 0
            col[i] = -v * sign
        elif lo_f:  # a.x >= b: a * sign >= 0
            col[i] = v * sign
    return col


def lp_unbounded(rng, name, base=None, family="lp_unbounded", integer=False):
    model = base or lp_mixed(rng, name)
    model.family = family
    model.known_obj = None
    how = int(rng.integers(4))
    if how == 0:  # a column going up without end
        _append_columns(model, _ray_column(rng, model, 1.0), [float(rng.integers(-3, 1))], [INF],
                        [-float(rng.integers(1, 5))], integer)
        model.note = "ray column up"
    elif how == 1:  # a column going down without end
        _append_columns(model, _ray_column(rng, model, -1.0), [-INF], [float(rng.integers(0, 4))],
                        [float(rng.integers(1, 5))], integer)
        model.note = "ray column down"
    elif how == 2:  # two free columns along (1, 1) with opposite cells
        cols = np.zeros((model.m, 2))
        for i in rng.choice(model.m, size=min(model.m, 2), replace=False):
            v = float(rng.integers(1, 6))
            cols[i] = [v, -v]
        _append_columns(model, cols, [-INF, -INF], [INF, INF], [-2.0, 1.0], integer)
        model.note = "free pair"
    else:  # a free column in no row with a cost
        _append_columns(model, np.zeros((model.m, 1)), [-INF], [INF], [float(rng.choice([-2, 3]))], integer)
        model.note = "free column in no row"
    model.expect = UNBOUNDED
    return model


def lp_fixed_empty(rng, name):
    """Many fixed columns, and columns in no row (boxed with a cost, fixed,
    free with no cost, lower-bounded with a positive cost)."""
    model = lp_mixed(rng, name, col_w=(25, 20, 5, 5, 45))
    model.family = "lp_fixed_empty"
    k = int(rng.integers(1, 4))
    lo, up, cost = [], [], []
    for _ in range(k):
        t = int(rng.integers(4))
        if t == 0:
            lo.append(-1.0), up.append(2.0), cost.append(float(rng.choice([-3, 2])))
        elif t == 1:
            v = float(rng.integers(-4, 5))
            lo.append(v), up.append(v), cost.append(float(rng.integers(-3, 4)))
        elif t == 2:
            lo.append(-INF), up.append(INF), cost.append(0.0)
        else:
            lo.append(float(rng.integers(-2, 3))), up.append(INF), cost.append(float(rng.integers(1, 4)))
    _append_columns(model, np.zeros((model.m, k)), lo, up, cost)
    return model


def lp_equality(rng, name):
    model = lp_mixed(rng, name, col_w=(45, 40, 0, 5, 10), row_w=(5, 5, 60, 30))
    model.family = "lp_equality"
    return model


def lp_medium(rng, name):
    model = lp_mixed(rng, name, size=(25, 60, 15, 40), density=rng.uniform(0.08, 0.2), col_w=(45, 30, 5, 5, 15))
    model.family = "lp_medium"
    return model


def lp_plain(rng, name):
    return lp_mixed(rng, name)


def lp_singleton(rng, name):
    """One to three rows and columns in one row each (column singletons, the
    presolve's favourites), some free, some with fractional bounds, some in
    no row."""
    n, m = int(rng.integers(2, 9)), int(rng.integers(1, 4))
    decimals = rng.random() < 0.5
    a = np.zeros((m, n))
    for j in range(n):
        if rng.random() < 0.85:
            a[rng.integers(m), j] = _coefs(rng, 1, decimals)[0]
    lo, up, x0 = _columns(rng, n, (40, 15, 10, 25, 10), np.zeros(n, bool), decimals)
    for j in range(n):
        if lo[j] > -INF and lo[j] < up[j] and rng.random() < 0.3:
            lo[j] -= 0.5
    rlo, rup = _rows(rng, a @ x0, (35, 35, 10, 20), _int_slack(rng))
    return _model(name, "lp", "lp_singleton", _cost(rng, n, decimals, 0.9), a, rlo, rup, lo, up)


def _huge(rng, lo=15, hi=25):
    """A magnitude of 1e15 to 1e25 (a mantissa of 1, 1.5 or 3)."""
    return float(rng.choice([1.0, 1.5, 3.0])) * 10.0 ** int(rng.integers(lo, hi + 1))


def with_huge_values(rng, model, count=None):
    """Puts magnitudes of 1e15 to 1e25 into bounds, borders, cells and costs:
    an infinite side becomes a huge finite one (the truth decides what it
    changes), a row gets a huge cell, a cost a huge value."""
    notes = []
    for _ in range(count or int(rng.integers(1, 4))):
        place = int(rng.integers(5))
        v = _huge(rng)
        if place == 0:  # a column's infinite side
            j = int(rng.integers(model.n))
            if model.lo[j] == -INF:
                model.lo[j] = -v
            elif model.up[j] == INF:
                model.up[j] = v
            else:
                model.lo[j] = min(model.lo[j], -v)
            notes.append("bound %g on x%d" % (v, j))
        elif place == 1 and model.m:  # a row's infinite side
            i = int(rng.integers(model.m))
            if model.rlo[i] == -INF:
                model.rlo[i] = -v
            elif model.rup[i] == INF:
                model.rup[i] = v
            else:
                model.rlo[i] = min(model.rlo[i], -v)
            notes.append("border %g on r%d" % (v, i))
        elif place == 2:  # a huge cell in a new row that a huge border holds
            j = int(rng.integers(model.n))
            row = np.zeros(model.n)
            row[j] = v * float(rng.choice([-1, 1]))
            k = int(rng.integers(model.n))
            if k != j:
                row[k] = float(rng.integers(1, 9))
            _append_rows(model, row, [-v * 1e3 if rng.random() < 0.5 else -INF], [v * 1e3])
            notes.append("cell %g in a new row" % v)
        elif place == 3:  # a huge cost, below the 1e20 the engine takes as infinite
            j = int(rng.integers(model.n))
            model.c[j] = _huge(rng, 15, 19) * float(rng.choice([-1, 1]))
            notes.append("cost %g on x%d" % (model.c[j], j))
        else:  # a huge range written on a row of its own
            j = int(rng.integers(model.n))
            row = np.zeros(model.n)
            row[j] = float(rng.integers(1, 9))
            _append_rows(model, row, [-v], [INF if rng.random() < 0.5 else v])
            notes.append("row of range %g" % v)
    model.expect = model.known_obj = None
    model.note = ", ".join(notes)
    return model


# (make_model names a model's family after the function that built it)
def lp_huge(rng, name):
    return with_huge_values(rng, lp_mixed(rng, name, size=(2, 8, 1, 6)))


def with_wide_scale(rng, model, columns=True):
    """Rows (and continuous columns) scaled by powers of ten from 1e-4.5 to
    1e4.5: cells from about 1e-9 to 1e9 in one model, the same verdict and
    optimum."""
    r = 10.0 ** rng.uniform(-4.5, 4.5, size=model.m)
    s = 10.0 ** rng.uniform(-4.5, 4.5, size=model.n) if columns else np.ones(model.n)
    s[model.integer] = 1.0
    model.a = (model.a * r[:, None]) * s[None, :]
    model.rlo, model.rup = model.rlo * r, model.rup * r
    # x = s y: the model in y
    model.lo, model.up = model.lo / s, model.up / s
    model.c = model.c * s
    if model.q is not None:
        model.q = model.q * s[:, None] * s[None, :]
    model.note = (model.note + "; " if model.note else "") + "scaled 1e-9..1e9"
    return model


def lp_wide_scale(rng, name):
    base = [lp_degenerate, lp_plain, lp_infeasible, lp_unbounded][int(rng.integers(4))](rng, name)
    model = with_wide_scale(rng, base)
    if model.known_obj is not None:
        model.expect = None  # scaling rounds the known optimum; scipy decides
        model.known_obj = None
    return model


def with_empty_rows_and_columns(rng, model):
    """Rows without cells (borders around 0, or, in a share, excluding it)
    and columns in no row, of every bound kind and cost."""
    for _ in range(int(rng.integers(1, 3))):
        kind = int(rng.integers(6))
        lo, up = [(-INF, float(rng.integers(0, 9))), (-float(rng.integers(0, 9)), INF), (-INF, INF),
                  (0.0, 0.0), (-2.0, 3.0), (1.0, INF)][kind]
        _append_rows(model, np.zeros(model.n), [lo], [up])
    for _ in range(int(rng.integers(0, 3))):
        t = int(rng.integers(4))
        lo, up, c = [(-1.0, 2.0, float(rng.choice([-3, 2]))), (0.0, INF, float(rng.integers(0, 4))),
                     (-INF, 0.0, -float(rng.integers(0, 4))), (3.0, 3.0, 1.0)][t]
        _append_columns(model, np.zeros((model.m, 1)), [lo], [up], [c], model.kind == "mip" and rng.random() < 0.5)
    model.expect = model.known_obj = None
    return model


def lp_empty_rows(rng, name):
    return with_empty_rows_and_columns(rng, lp_mixed(rng, name, size=(2, 9, 1, 6)))


def with_split_ranges(rng, model):
    """Every ranged row written as two parallel rows (one of them a scaled
    or negated copy), an equality row sometimes too, and free rows."""
    rows, rlo, rup = [], [], []
    for i in range(model.m):
        l, u = model.rlo[i], model.rup[i]
        if l > -INF and u < INF and (l < u or rng.random() < 0.3):
            k = float(rng.choice([1.0, 1.0, -1.0, 2.0, -3.0]))
            rows.append(model.a[i]), rlo.append(l), rup.append(INF)
            rows.append(k * model.a[i])
            rlo.append(k * u if k < 0 else -INF), rup.append(k * u if k > 0 else INF)
        else:
            rows.append(model.a[i]), rlo.append(l), rup.append(u)
    if rng.random() < 0.5:  # a free row
        rows.append(model.a[int(rng.integers(model.m))] if model.m else np.ones(model.n))
        rlo.append(-INF), rup.append(INF)
    model.a = np.array(rows, float).reshape(-1, model.n)
    model.rlo, model.rup = np.array(rlo, float), np.array(rup, float)
    return model


def lp_split_ranges(rng, name):
    model = lp_mixed(rng, name, row_w=(10, 10, 20, 60))
    if rng.random() < 0.4:
        with_huge_values(rng, model, 1)
    return with_split_ranges(rng, model)


LP_FAMILIES = [lp_plain, lp_degenerate, lp_near_degenerate, lp_free_bounded, lp_infeasible, lp_unbounded,
               lp_fixed_empty, lp_equality, lp_medium, lp_singleton, lp_huge, lp_wide_scale, lp_empty_rows,
               lp_split_ranges]

# the engine decides models of rows x (columns + 2 rows) up to this in exact arithmetic
ENGINE_EXACT_CAP = 5000


def lp_dense_wide(rng, name):
    """A dense LP whose cells are 10^u (u uniform in -8..8) with random
    signs, 7 to 30 rows (a share ranged, the rest one-sided) around a point
    in the columns' boxes [0, 10] (a few columns with a lower bound only),
    costs of three decimals; 10 to 400 columns: a third of the models within
    the oracle's exact cap (80 columns), a third beyond it within the
    engine's, a third beyond the engine's (or next to it when 400 columns
    fit), half of the last two within 20 columns of the engine's cap."""
    m = int(rng.integers(7, 31))
    cap = ENGINE_EXACT_CAP // m - 2 * m  # the most columns within the cap (106 or more)
    near, way = rng.random() < 0.5, rng.random()
    if way < 1 / 3:
        n = int(rng.integers(10, exact_lp.MAX_COLUMNS + 1))
    elif way < 2 / 3 or cap >= 400:
        top = min(cap, 400)
        n = int(rng.integers(max(exact_lp.MAX_COLUMNS + 1, top - 20) if near else exact_lp.MAX_COLUMNS + 1, top + 1))
    else:
        n = int(rng.integers(cap + 1, (min(cap + 21, 400) if near else 400) + 1))
    a = 10.0 ** rng.uniform(-8.0, 8.0, (m, n)) * rng.choice([-1.0, 1.0], (m, n))
    lo, up = np.zeros(n), np.full(n, 10.0)
    up[rng.random(n) < 0.05] = INF
    x0 = rng.uniform(0.0, 10.0, n)
    act, size = a @ x0, np.abs(a) @ np.full(n, 10.0)
    kinds = rng.choice(3, size=m, p=[0.3, 0.3, 0.4])  # L, G, ranged
    rlo = np.where(kinds == 0, -INF, act - size * rng.uniform(0.02, 0.3, m))
    rup = np.where(kinds == 1, INF, act + size * rng.uniform(0.02, 0.3, m))
    c = np.round(rng.uniform(-5.0, 5.0, n), 3)
    return _model(name, "lp", "lp_dense_wide", c, a, rlo, rup, lo, up,
                  note="dense %d x %d, cells 1e-8..1e8, %s the engine's exact cap" %
                  (m, n, "within" if m * (n + 2 * m) <= ENGINE_EXACT_CAP else "beyond"))


# families run on their own, by name (bench_oracle --dense): the turns of
# FAMILIES, and so the model of every kind and index, stay as they are
SEPARATE_FAMILIES = {"lp_dense_wide": ("lp", lp_dense_wide, "dw")}


# --------------------------------------------------------------------------- MIP families


def _mip_base(rng, name, col_w=(50, 25, 5, 10, 10), row_w=(30, 30, 15, 25), int_share=0.7, size=(3, 10, 2, 8)):
    n, m = int(rng.integers(size[0], size[1] + 1)), int(rng.integers(size[2], size[3] + 1))
    decimals = rng.random() < 0.3
    a = _matrix(rng, m, n, rng.uniform(0.3, 0.7), False)
    integer = rng.random(n) < int_share
    if not integer.any():
        integer[rng.integers(n)] = True
    lo, up, x0 = _columns(rng, n, col_w, integer, decimals)
    rlo, rup = _rows(rng, a @ x0, row_w, _int_slack(rng, 4))
    return _model(name, "mip", "mip_general", _cost(rng, n, decimals), a, rlo, rup, lo, up, integer)


def mip_general(rng, name):
    return _mip_base(rng, name)


def mip_knapsack(rng, name):
    n, k = int(rng.integers(4, 15)), int(rng.integers(1, 4))
    w = rng.integers(1, 20, size=(k, n)).astype(float)
    cap = np.floor(w.sum(axis=1) * rng.uniform(0.3, 0.6, size=k))
    profit = rng.integers(1, 30, size=n).astype(float)
    ones = np.ones(n, bool)
    model = _model(name, "mip", "mip_knapsack", -profit, w, np.full(k, -INF), cap, np.zeros(n), np.ones(n), ones,
                   binary=rng.random(n) < 0.7, expect=OPTIMUM)
    return _maybe_maximize(rng, model, share=0.7)


def mip_equality(rng, name):
    model = _mip_base(rng, name, col_w=(80, 10, 0, 0, 10), row_w=(10, 10, 70, 10), int_share=1.0)
    model.family = "mip_equality"
    return model


def mip_infeasible(rng, name):
    model = _mip_base(rng, name)
    model.family = "mip_infeasible"
    how = int(rng.integers(5))
    ints = np.flatnonzero(model.integer)
    if how == 0:  # 2 x + 2 y = odd on integer columns
        cols = np.zeros((model.m, 2))
        _append_columns(model, cols, [0.0, 0.0], [5.0, 5.0], [1.0, 1.0], True)
        row = np.zeros(model.n)
        row[-2:] = 2.0
        _append_rows(model, row, [5.0], [5.0])
        model.note = "parity"
    elif how == 1:  # an integer column with a box between two integers
        j = int(ints[rng.integers(len(ints))])
        base = float(rng.integers(-3, 4))
        model.lo[j], model.up[j] = base + 0.2, base + 0.8
        model.binary[j] = False
        model.note = "fractional box"
    elif how == 2:  # an LP contradiction
        lp_infeasible(rng, name, base=model, family="mip_infeasible")
        model.note = "LP-infeasible: " + model.note
    elif how == 3:  # 2 u - 2 v = 1 on free integers: the relaxation is unbounded
        cols = np.zeros((model.m, 2))
        _append_columns(model, cols, [-INF, -INF], [INF, INF], [-1.0, 0.0], True)
        row = np.zeros(model.n)
        row[-2], row[-1] = 2.0, -2.0
        _append_rows(model, row, [1.0], [1.0])
        model.note = "relaxation unbounded, no integer point"
    else:  # 3 x + 6 y = 4: the divisor of the cells misses the border
        cols = np.zeros((model.m, 2))
        _append_columns(model, cols, [0.0, 0.0], [9.0, 9.0], [1.0, -1.0], True)
        row = np.zeros(model.n)
        row[-2], row[-1] = 3.0, 6.0
        _append_rows(model, row, [4.0], [4.0])
        model.note = "divisor"
    model.expect = INFEASIBLE
    return model


def mip_unbounded(rng, name):
    model = _mip_base(rng, name)
    lp_unbounded(rng, name, base=model, family="mip_unbounded", integer=True)
    model.kind = "mip"
    return model


def mip_small_box(rng, name):
    """All columns integer in boxes of at most 3 values: enumerable."""
    n, m = int(rng.integers(2, 8)), int(rng.integers(1, 6))
    a = _matrix(rng, m, n, rng.uniform(0.4, 0.9), False)
    lo = rng.integers(-3, 3, size=n).astype(float)
    up = lo + rng.integers(0, 3, size=n)
    x0 = np.array([float(rng.integers(int(l), int(u) + 1)) for l, u in zip(lo, up)])
    act = a @ x0
    # the rows hold at x0 in half the models; the others may be infeasible
    shift = 0.0 if rng.random() < 0.5 else 3.0
    rlo, rup = _rows(rng, act + rng.integers(-1, 2, size=m) * shift, (35, 35, 10, 20), _int_slack(rng, 3))
    binary = (lo == 0) & (up == 1) & (rng.random(n) < 0.7)
    return _model(name, "mip", "mip_small_box", _cost(rng, n, False), a, rlo, rup, lo, up, np.ones(n, bool), binary)


def mip_fixed_binary(rng, name):
    """Binaries, some fixed at 0 or 1, beside continuous columns."""
    model = _mip_base(rng, name, col_w=(60, 20, 5, 5, 10), int_share=0.6)
    model.family = "mip_fixed_binary"
    for j in np.flatnonzero(model.integer):
        if rng.random() < 0.5:
            model.binary[j] = True
            v = float(rng.integers(0, 2))
            model.lo[j], model.up[j] = (v, v) if rng.random() < 0.4 else (0.0, 1.0)
    # the rows were made around another point: rebuild them around one that holds
    x0 = _feasible_guess(model)
    model.rlo, model.rup = _rows(rng, model.a @ x0, (30, 30, 15, 25), _int_slack(rng, 3))
    return model


def mip_degenerate(rng, name):
    """A MIP whose LP relaxation's optimum is an integer KKT point: the same
    point is the MIP's optimum."""
    return kkt_lp(rng, name, "mip_degenerate", (45, 25, 10, 5, 15), integer_share=0.7)


def mip_huge(rng, name):
    return with_huge_values(rng, _mip_base(rng, name, size=(2, 7, 1, 5)))


def mip_wide_scale(rng, name):
    """Rows and continuous columns scaled to cells of 1e-9 to 1e9."""
    return with_wide_scale(rng, _mip_base(rng, name, int_share=0.5))


def mip_empty_rows(rng, name):
    return with_empty_rows_and_columns(rng, _mip_base(rng, name, size=(2, 8, 1, 5)))


def mip_split_ranges(rng, name):
    """Ranged rows as two rows, a share of them over integer columns with
    whole cells and no whole value between the sides."""
    model = _mip_base(rng, name, row_w=(10, 10, 20, 60), int_share=0.8)
    if rng.random() < 0.4:
        ints = np.flatnonzero(model.integer)
        row = np.zeros(model.n)
        for j in ints[:3]:
            row[j] = float(rng.integers(1, 5)) * float(rng.choice([-1, 1]))
        b = float(rng.integers(-5, 6))
        _append_rows(model, row, [b + 0.2], [b + 0.8])
        model.note = "no whole value in a range"
    elif rng.random() < 0.3:
        with_huge_values(rng, model, 1)
    return with_split_ranges(rng, model)


MIP_FAMILIES = [mip_general, mip_knapsack, mip_equality, mip_infeasible, mip_unbounded, mip_small_box,
                mip_fixed_binary, mip_degenerate, mip_huge, mip_wide_scale, mip_empty_rows, mip_split_ranges]


# --------------------------------------------------------------------------- QP families


def _psd(rng, n, rank=None):
    rank = n if rank is None else rank
    f = rng.normal(size=(rank, n))
    return f.T @ f + (0.5 * np.eye(n) if rank == n else 0.0)


def qp_kkt(rng, name, family="qp_kkt"):
    """A convex QP around a chosen KKT point: inequality and equality rows,
    columns held at an active lower bound, free columns in no row."""
    n, k = int(rng.integers(3, 10)), int(rng.integers(1, 6))
    q = _psd(rng, n)
    a = rng.integers(-3, 4, size=(k, n)).astype(float)
    if not a.any():
        a[0, 0] = 1.0
    x_star = np.round(rng.normal(size=n), 3)
    active = rng.random(k) < 0.5
    b = a @ x_star + np.where(active, 0.0, np.round(rng.uniform(0.5, 2.0, size=k), 3))
    lam = np.where(active, np.round(rng.uniform(0.1, 2.0, size=k), 3), 0.0)
    lo, up = np.full(n, -INF), np.full(n, INF)
    mu = np.zeros(n)
    for j in rng.choice(n, size=int(rng.integers(0, 3)), replace=False):
        lo[j] = x_star[j]
        mu[j] = round(float(rng.uniform(0.1, 2.0)), 3)
    rlo = np.full(k, -INF)
    rup = b.copy()
    eq = rng.random(k) < 0.25
    rlo[eq] = rup[eq] = a[eq] @ x_star
    lam[eq] = np.round(rng.uniform(-2.0, 2.0, size=int(eq.sum())), 3)
    c = -q @ x_star - a.T @ lam + mu
    model = _model(name, "qp", family, c, a, rlo, rup, lo, up, q=q, expect=OPTIMUM)
    model.known_obj = 0.5 * float(x_star @ q @ x_star) + float(c @ x_star)
    return model


def qp_singular_box(rng, name):
    """A rank-deficient Q over boxed columns and random rows around a point."""
    n, m = int(rng.integers(3, 10)), int(rng.integers(1, 6))
    q = _psd(rng, n, rank=int(rng.integers(1, n)))
    a = _matrix(rng, m, n, 0.5, False)
    lo = rng.integers(-4, 1, size=n).astype(float)
    up = lo + rng.integers(1, 6, size=n)
    x0 = np.array([float(rng.integers(int(l), int(u) + 1)) for l, u in zip(lo, up)])
    rlo, rup = _rows(rng, a @ x0, (30, 30, 15, 25), _int_slack(rng, 3))
    return _model(name, "qp", "qp_singular_box", _cost(rng, n, True), a, rlo, rup, lo, up, q=q, expect=OPTIMUM)


def qp_infeasible(rng, name):
    model = qp_kkt(rng, name)
    lp_infeasible(rng, name, base=model, family="qp_infeasible")
    return model


def qp_unbounded(rng, name, blocked=False):
    """A column outside Q (a null direction) with a cost that pays along a
    ray; `blocked` adds a row that stops the ray (bounded, optimum exists)."""
    model = qp_kkt(rng, name, family="qp_flat_bounded" if blocked else "qp_unbounded")
    model.known_obj = None
    sign = 1.0 if rng.random() < 0.5 else -1.0
    _append_columns(model, _ray_column(rng, model, sign, True), [0.0 if sign > 0 else -INF],
                    [INF if sign > 0 else 0.0], [-sign * float(rng.integers(1, 4))])
    if blocked:
        row = np.zeros(model.n)
        row[-1] = 1.0
        _append_rows(model, row, [-5.0], [5.0])
        model.expect = OPTIMUM
    else:
        model.expect = UNBOUNDED
    return model


def qp_flat_bounded(rng, name):
    return qp_unbounded(rng, name, blocked=True)


def qp_fixed(rng, name):
    """Separable Q with fixed and boxed columns and equality rows."""
    n, m = int(rng.integers(3, 9)), int(rng.integers(1, 5))
    q = np.diag(rng.integers(0, 4, size=n).astype(float))
    q[0, 0] = max(q[0, 0], 1.0)
    a = _matrix(rng, m, n, 0.6, False)
    lo, up, x0 = _columns(rng, n, (50, 10, 0, 0, 40), np.zeros(n, bool), False)
    rlo, rup = _rows(rng, a @ x0, (20, 20, 40, 20), _int_slack(rng, 3))
    return _model(name, "qp", "qp_fixed", _cost(rng, n, False), a, rlo, rup, lo, up, q=q, expect=OPTIMUM)


QP_FAMILIES = [qp_kkt, qp_singular_box, qp_infeasible, qp_unbounded, qp_flat_bounded, qp_fixed]


# --------------------------------------------------------------------------- families run on their own: 0-1
# equality knapsacks without a point, and QPs whose Hessian is indefinite


def mip_market_split(rng, name):
    """0-1 equality knapsacks sum_j a_ij x_j = floor(sum_j a_ij / 2) (cells 0
    to 99, 6 to 12 columns, 1 to 3 rows) that no point of the box meets: a
    relaxation that is feasible, a tree that closes without a point."""
    while True:
        n, m = int(rng.integers(6, 13)), int(rng.integers(1, 4))
        a = rng.integers(0, 100, size=(m, n)).astype(float)
        a[:, 0] = np.maximum(a[:, 0], 1.0)
        rhs = np.floor(a.sum(axis=1) / 2)
        points = ((np.arange(2 ** n)[:, None] >> np.arange(n)) & 1).astype(float)
        if not np.all(points @ a.T == rhs, axis=1).any():
            break
    c = rng.integers(-5, 6, size=n).astype(float)
    c[0] = c[0] or 1.0
    ones = np.ones(n, bool)
    return _model(name, "mip", "mip_market_split", c, a, rhs, rhs, np.zeros(n), np.ones(n), ones,
                  binary=rng.random(n) < 0.5, expect=INFEASIBLE, note="%d x %d market split" % (m, n))


def qp_indefinite(rng, name):
    """A QP of qp_kkt's or qp_singular_box's rows and columns whose Hessian
    is indefinite: a saddle pair with a zero diagonal, a negative eigenvalue
    of 1% to 50% of the largest, or a block of three columns whose 2 x 2
    minors all hold. The engine refuses it (101), any verdict is wrong."""
    model = (qp_kkt if rng.random() < 0.5 else qp_singular_box)(rng, name)
    q, n = model.q, model.n
    how = int(rng.integers(3))
    if how == 0:
        i, j = (int(v) for v in rng.choice(n, size=2, replace=False))
        q[[i, j], :] = 0.0
        q[:, [i, j]] = 0.0
        q[i, j] = q[j, i] = float(rng.integers(1, 4))
        model.note = "saddle on columns %d and %d" % (i, j)
    elif how == 1:
        w, v = np.linalg.eigh(q)
        w[0] = -float(rng.uniform(0.01, 0.5)) * max(w[-1], 1.0)
        q = np.round((v * w) @ v.T, 9)
        model.note = "negative eigenvalue %.3g" % w[0]
    else:
        cols = rng.choice(n, size=3, replace=False) if n >= 3 else None
        if cols is None:
            return qp_indefinite(rng, name)
        t = float(rng.uniform(0.6, 0.95))
        block = np.array([[1.0, t, -t], [t, 1.0, t], [-t, t, 1.0]]) * float(rng.integers(1, 5))
        q[cols, :] = 0.0
        q[:, cols] = 0.0
        q[np.ix_(cols, cols)] = block
        model.note = "3 x 3 block, minors hold"
    model.q = q
    assert np.linalg.eigvalsh(q).min() < -1e-3 * max(1.0, np.abs(q).max())
    model.family, model.expect, model.known_obj = "qp_indefinite", REFUSED, None
    return model


SEPARATE_FAMILIES.update({"mip_market_split": ("mip", mip_market_split, "ms"),
                          "qp_indefinite": ("qp", qp_indefinite, "qi")})

# --------------------------------------------------------------------------- QP families run on their own: flat
# spectra, indefinite blocks beside an unconnected large entry, rounding-level negatives, null directions of tiny cost


def _rotation(rng, n):
    v, _ = np.linalg.qr(rng.normal(size=(n, n)))
    return v


def qp_flat_spectrum(rng, name):
    """A convex QP over the box [-10, 10] with one or two rows whose Hessian
    has one to three eigenvalues of 0, 1e-9 or 1e-6 beside others of 1e2 to
    1e6 (a rotated diagonal): the optimum sits on the rows and bounds along
    the flat directions. The run's point is judged by its Frank-Wolfe gap."""
    n = int(rng.integers(8, 21))
    flat = rng.choice([0.0, 1e-9, 1e-6], size=int(rng.integers(1, 4)))
    w = np.concatenate([flat, 10.0 ** rng.uniform(2, 6, size=n - len(flat))])
    v = _rotation(rng, n)
    q = (v * w) @ v.T
    q = 0.5 * (q + q.T)
    m = int(rng.integers(1, 3))
    a = np.round(rng.normal(size=(m, n)), 2)
    x0 = rng.uniform(-8, 8, size=n)
    rup = np.round(a @ x0 + rng.uniform(0.0, 5.0, size=m), 2)
    c = np.round(rng.uniform(-5.5, 5.5, size=n), 2)
    model = _model(name, "qp", "qp_flat_spectrum", c, a, np.full(m, -INF), rup, np.full(n, -10.0), np.full(n, 10.0),
                   q=q, expect=OPTIMUM, note="flat eigenvalues %s" % ", ".join("%g" % f for f in sorted(flat)))
    return model


def qp_hidden_block(rng, name):
    """A QP whose Hessian holds an indefinite block of two or three columns
    at scale s (eigenvalue -s/2 to -s) beside an unconnected diagonal entry
    of scale B, s/B from 1e-12 to 1: each block is judged at its own scale,
    so every road must refuse it (101)."""
    n = int(rng.integers(3, 8))
    k = 2 if n < 4 or rng.random() < 0.5 else 3
    ratio = 10.0 ** rng.uniform(-12, 0)
    big = 10.0 ** rng.uniform(0, 6)
    s = big * ratio
    cols = rng.choice(np.arange(1, n), size=k, replace=False)
    t = float(rng.uniform(1.5, 2.0))
    block = (np.array([[1.0, t], [t, 1.0]]) if k == 2 else
             np.array([[1.0, 0.8, -0.8], [0.8, 1.0, 0.8], [-0.8, 0.8, 1.0]]))
    q = np.zeros((n, n))
    q[0, 0] = big
    q[np.ix_(cols, cols)] = block * s
    for j in range(1, n):
        if j not in cols and rng.random() < 0.5:
            q[j, j] = float(rng.integers(1, 5))
    a = rng.integers(-3, 4, size=(1, n)).astype(float)
    a[0, 0] = a[0, 0] or 1.0
    c = _cost(rng, n, False)
    model = _model(name, "qp", "qp_hidden_block", c, a, [-INF], [10.0], np.full(n, -1.0), np.full(n, 1.0), q=q,
                   expect=REFUSED, note="indefinite block on %s at s/B = %.3g" % (sorted(int(j) for j in cols), ratio))
    assert np.linalg.eigvalsh(q[np.ix_(cols, cols)]).min() < -0.2 * s
    return model


def qp_rounding_psd(rng, name):
    """A PSD Hessian that rounding leaves with negative eigenvalues at the
    level of its own entries: a rank-deficient rotated diagonal (zeros among
    eigenvalues of 1 to 1e4), beside an unconnected entry of scale 1 to 1e6.
    Convex, so every road solves it (a refusal is wrong)."""
    n = int(rng.integers(4, 10))
    k = int(rng.integers(3, n))
    w = np.concatenate([np.zeros(int(rng.integers(1, k))), 10.0 ** rng.uniform(0, 4, size=n - 1)])[:n - 1]
    rng.shuffle(w)
    v = _rotation(rng, n - 1)
    block = (v * w) @ v.T
    block = 0.5 * (block + block.T)
    q = np.zeros((n, n))
    q[1:, 1:] = block
    q[0, 0] = 10.0 ** rng.uniform(0, 6)
    m = int(rng.integers(1, 4))
    a = np.round(rng.normal(size=(m, n)), 2)
    x0 = rng.uniform(-4, 4, size=n)
    rup = np.round(a @ x0 + rng.uniform(0.0, 3.0, size=m), 2)
    c = np.round(rng.uniform(-5.5, 5.5, size=n), 2)
    low = float(np.linalg.eigvalsh(block).min())
    model = _model(name, "qp", "qp_rounding_psd", c, a, np.full(m, -INF), rup, np.full(n, -5.0), np.full(n, 5.0), q=q,
                   expect=OPTIMUM, note="smallest eigenvalue of the block %.3g" % low)
    return model


def qp_null_cost(rng, name):
    """A QP of free columns whose integer Hessian F'F has the integer null
    vector v, with costs Q z plus 2^-p (p from 16 to 34) on a column of v:
    along v the objective falls by 2^-p per unit without end (unbounded, by
    construction, where an LP's tolerance cannot see it; a 0 is no verdict
    but no fault). With a row on v.x that stops the ray (in half the models)
    an optimum exists on it."""
    n = int(rng.integers(3, 7))
    v = rng.integers(-2, 3, size=n).astype(float)
    v[0] = 1.0
    while True:
        # rank n - 1: v spans the null space, so a row on v.x stops every ray
        f = rng.integers(-3, 4, size=(n - 1, n)).astype(float)
        f[:, 0] = -(f[:, 1:] @ v[1:])
        if np.linalg.matrix_rank(f) == n - 1:
            break
    q = f.T @ f
    assert not (q @ v).any()
    z = rng.integers(-3, 4, size=n).astype(float)
    c = q @ z
    p = int(rng.integers(16, 35))
    c[0] -= 2.0 ** -p
    blocked = rng.random() < 0.5
    a = v.reshape(1, n) if blocked else np.zeros((0, n))
    rlo = [-INF] if blocked else []
    rup = [float(rng.integers(1, 50))] if blocked else []
    model = _model(name, "qp", "qp_null_cost", c, a, rlo, rup, np.full(n, -INF), np.full(n, INF), q=q,
                   expect=OPTIMUM if blocked else UNBOUNDED,
                   note="null direction of cost -2^-%d%s" % (p, ", stopped by a row" if blocked else ""))
    return model


SEPARATE_FAMILIES.update({"qp_flat_spectrum": ("qp", qp_flat_spectrum, "qf"),
                          "qp_hidden_block": ("qp", qp_hidden_block, "qh"),
                          "qp_rounding_psd": ("qp", qp_rounding_psd, "qr"),
                          "qp_null_cost": ("qp", qp_null_cost, "qn")})

# --------------------------------------------------------------------------- semi-continuous families

# the choices of a semi model's truth: 0 or [lo, up] for each semi-continuous
# column, 0 or each value of its box for a semi-integer one, each value of
# its box for an integer one; at most this many combinations
SEMI_CHOICES = 48


def semi_choices(model):
    """Per column the domains a truth enumerates ((lo, up) pairs; one for a
    plain continuous column), or None when a column has no finite choice."""
    out = []
    for j in range(model.n):
        lo, up = float(model.lo[j]), float(model.up[j])
        semi = model.semi is not None and model.semi[j]
        if model.integer[j]:
            l, u = math.ceil(lo - INT_TOL), math.floor(up + INT_TOL)
            if not (math.isfinite(l) and math.isfinite(u)) or u - l > 8:
                return None
            values = [(float(v), float(v)) for v in range(int(l), int(u) + 1)]
            out.append(([(0.0, 0.0)] if semi and (0.0, 0.0) not in values else []) + values)
        elif semi:
            out.append([(0.0, 0.0), (lo, up)] if not lo <= 0.0 <= up else [(lo, up)])
        else:
            out.append([(lo, up)])
    return out


def _semi_count(choices):
    return math.prod(len(c) for c in choices) if choices is not None else math.inf


def _semi_base(rng, name, size=(2, 7, 1, 5)):
    """Semi-continuous columns (0 or [lo, up] with lo from 1, a share with no
    upper bound, an interval below 0 or one from 0), semi-integer ones in small boxes,
    plain continuous and a share of integer columns, rows around a point
    where each semi column is 0 or in its interval."""
    n, m = int(rng.integers(size[0], size[1] + 1)), int(rng.integers(size[2], size[3] + 1))
    decimals = rng.random() < 0.3
    a = _matrix(rng, m, n, rng.uniform(0.4, 0.8), False)
    integer = np.zeros(n, bool)
    lo, up, x0 = _columns(rng, n, (50, 25, 5, 10, 10), integer, decimals)
    semi = np.zeros(n, bool)
    for j in rng.choice(n, size=int(rng.integers(1, min(3, n) + 1)), replace=False):
        semi[j] = True
        integer[j] = rng.random() < 0.35
        base = float(rng.integers(1, 5)) + (0.5 if decimals and not integer[j] else 0.0)
        lo[j], up[j] = base, base + float(rng.integers(1, 4))
        if not integer[j] and rng.random() < 0.15:
            up[j] = INF
        elif rng.random() < 0.1:
            lo[j], up[j] = -up[j], -lo[j]
        elif rng.random() < 0.1:  # the domain is the bounds
            lo[j] = 0.0
        on = rng.random() < 0.5
        top = up[j] if up[j] < INF else lo[j] + 3.0
        x0[j] = 0.0 if not on else float(rng.integers(int(math.ceil(lo[j])), int(math.floor(top)) + 1)) \
            if integer[j] else round(float(rng.uniform(lo[j], top)), 2 if decimals else 0)
    for j in np.flatnonzero(~semi):
        if rng.random() < 0.2 and math.isfinite(lo[j]) and up[j] - lo[j] <= 3:
            integer[j] = True
            x0[j] = float(np.clip(round(x0[j]), lo[j], up[j]))
    model = _model(name, "semi", "semi_mixed", _cost(rng, n, decimals), a, np.zeros(m), np.zeros(m), lo, up,
                   integer, semi=semi)
    # the choices stay few: surplus integer columns turn continuous, then semi-integer ones semi-continuous
    for j in list(np.flatnonzero(integer & ~semi)) + list(np.flatnonzero(integer & semi)):
        if _semi_count(semi_choices(model)) <= SEMI_CHOICES:
            break
        model.integer[j] = False
    model.rlo, model.rup = _rows(rng, a @ x0, (30, 30, 15, 25), _int_slack(rng, 3))
    return model


def semi_mixed(rng, name):
    return _semi_base(rng, name)


def semi_off_cheaper(rng, name):
    """Semi columns that cost (in the min form) and may be 0 where the rows
    hold: taking [lo, up] for such a column gives a worse point."""
    model = _semi_base(rng, name)
    model.family = "semi_off_cheaper"
    x0 = np.where(model.semi, 0.0, np.clip(0.0, model.lo, model.up))
    model.c[model.semi] = rng.integers(1, 6, size=int(model.semi.sum())).astype(float)
    model.rlo, model.rup = _rows(rng, model.a @ x0, (20, 50, 10, 20), _int_slack(rng, 2))
    return model


def semi_gap(rng, name):
    """A row that holds a semi column in the gap between 0 and its interval:
    at least a value of that gap (the column must be on), exactly such a
    value (infeasible), or a range of the gap (infeasible)."""
    model = _semi_base(rng, name)
    model.family = "semi_gap"
    j = int(rng.choice(np.flatnonzero(model.semi)))
    if model.lo[j] <= 0.0 <= model.up[j]:  # no gap: one made
        model.lo[j], model.up[j] = 2.0, 5.0
    lo, up = model.lo[j], model.up[j]
    g = lo / 2.0 if lo > 0 else up / 2.0
    row = np.zeros(model.n)
    row[j] = 1.0
    how = int(rng.integers(3))
    if how == 0:
        _append_rows(model, row, [g] if lo > 0 else [-INF], [INF] if lo > 0 else [g])
        model.note = "gap bound"
    elif how == 1:
        _append_rows(model, row, [g], [g])
        model.note = "gap value"
        model.expect = INFEASIBLE
    else:
        _append_rows(model, row, [min(g, g * 1.5)], [max(g, g * 1.5)])
        model.note = "gap range"
        model.expect = INFEASIBLE
    return model


def semi_unbounded(rng, name):
    """A ray beside semi columns (or along a semi column without an upper
    bound)."""
    model = _semi_base(rng, name)
    if rng.random() < 0.3:
        j = int(rng.choice(np.flatnonzero(model.semi)))
        model.integer[j] = False
        model.lo[j], model.up[j] = 2.0, INF
        model.a[:, j] = _ray_column(rng, model, 1.0)
        model.c[j] = -float(rng.integers(1, 4))
        model.family = "semi_unbounded"
        model.note = "semi column up without end"
        model.expect = UNBOUNDED
        return model
    return lp_unbounded(rng, name, base=model, family="semi_unbounded")


SEMI_FAMILIES = [semi_mixed, semi_off_cheaper, semi_gap, semi_unbounded]


# --------------------------------------------------------------------------- families run on their own: far bounds


def mip_negative_continuous(rng, name):
    """General integers (most without an upper bound), binaries and
    continuous columns whose lower bounds lie below 0, rows around a point of
    them (equalities among them)."""
    n, m = int(rng.integers(5, 10)), int(rng.integers(3, 8))
    # cells of -5 to 5, most of them set
    a = rng.integers(-5, 6, size=(m, n)).astype(float) * (rng.random((m, n)) < rng.uniform(0.6, 0.95))
    for i in np.flatnonzero(~a.any(axis=1)):
        a[i, rng.integers(n)] = 1.0
    kind = rng.choice(3, size=n, p=[0.6, 0.15, 0.25])  # general integer, binary, continuous
    kind[rng.integers(n)] = 2
    lo, up, x0 = np.zeros(n), np.full(n, INF), np.zeros(n)
    for j in range(n):
        if kind[j] == 0:
            lo[j] = float(rng.integers(-2, 1)) if rng.random() < 0.3 else 0.0
            up[j] = INF if rng.random() < 0.7 else lo[j] + float(rng.integers(2, 12)) + (0.5 if rng.random() < 0.2 else 0.0)
            x0[j] = float(rng.integers(int(lo[j]), int(min(up[j], lo[j] + 8)) + 1))
        elif kind[j] == 1:
            up[j] = 1.0
            x0[j] = float(rng.integers(0, 2))
        else:
            lo[j] = -float(rng.integers(1, 9)) - (0.5 if rng.random() < 0.3 else 0.0)
            up[j] = INF if rng.random() < 0.6 else lo[j] + float(rng.integers(3, 15))
            x0[j] = float(rng.integers(int(math.ceil(lo[j])), int(math.floor(min(up[j], lo[j] + 10))) + 1))
    rlo, rup = _rows(rng, a @ x0, (10, 30, 40, 20), _int_slack(rng, 6))
    cost = rng.integers(-5, 7, size=n).astype(float)
    model = _model(name, "mip", "mip_negative_continuous", cost, a, rlo, rup, lo, up, kind != 2,
                   binary=kind == 1)
    return _maybe_maximize(rng, model, share=0.2)


def _far_semi(rng, name, family, far):
    """A semi model with one semi-continuous column whose interval reaches
    `far` (a bound from 1e10 up, or infinite): a row needs it at a value far
    beyond the model's other bounds and sides in a share of the models, its
    cost holds it off in others; a share mirrored below 0."""
    model = _semi_base(rng, name)
    model.family = family
    j = int(rng.choice(np.flatnonzero(model.semi)))
    model.integer[j] = False
    # the interval keeps its lower end where it lies above 0 (the rows hold around a point in it)
    lo = float(model.lo[j]) if model.lo[j] > 0.0 else 2.0
    model.lo[j], model.up[j] = lo, far
    if rng.random() < 0.5:
        # alone in the rows but one that needs it at 1e6 to 1e11 (the gap case needs it inside (0, lo))
        model.a[:, j] = 0.0
        need = float(np.round(10.0 ** rng.uniform(6.0, 11.0), -3))
        row = np.zeros(model.n)
        row[j] = 1.0
        k = int(rng.integers(model.n))
        if k != j:
            row[k] = float(rng.integers(1, 4))
        if rng.random() < 0.15:
            gap = np.zeros(model.n)
            gap[j] = 1.0
            _append_rows(model, gap, [lo / 4.0], [lo / 2.0])
            model.note = "held in its gap"
        else:
            _append_rows(model, row, [need], [INF])
            model.note = "needed at %g" % need
        model.c[j] = float(rng.integers(1, 4))
    else:
        model.note = "bound %g" % far
    if rng.random() < 0.3:
        # the other semi-continuous columns above 0 reach as far
        for k in np.flatnonzero(model.semi & ~model.integer & (model.lo > 0.0)):
            model.up[k] = far
        model.note += ", all semi columns"
    if rng.random() < 0.3:
        model.lo[j], model.up[j] = -model.up[j], -model.lo[j]
        model.a[:, j] = -model.a[:, j]
        model.c[j] = -model.c[j]
        model.note += ", below 0"
    return model


def semi_huge_bounds(rng, name):
    return _far_semi(rng, name, "semi_huge_bounds", float(10.0 ** rng.integers(10, 16)))


def semi_infinite_bounds(rng, name):
    return _far_semi(rng, name, "semi_infinite_bounds", INF)


def semi_lo_above_up(rng, name):
    """A semi column whose lower bound is above its upper one: its bounds
    contradict each other, as any column's do (infeasible)."""
    model = _semi_base(rng, name)
    model.family = "semi_lo_above_up"
    j = int(rng.choice(np.flatnonzero(model.semi)))
    model.integer[j] = rng.random() < 0.3
    up = float(rng.integers(1, 5))
    model.lo[j], model.up[j] = up + float(rng.integers(1, 3)), up
    if rng.random() < 0.3:
        model.lo[j], model.up[j] = -model.up[j], -model.lo[j]
    model.expect = INFEASIBLE
    model.note = "semi column %d in [%g, %g]" % (j, model.lo[j], model.up[j])
    return model

FAMILIES = {"lp": LP_FAMILIES, "mip": MIP_FAMILIES, "qp": QP_FAMILIES, "semi": SEMI_FAMILIES}
KIND_SEED = {"lp": 1, "mip": 2, "qp": 3, "semi": 4}


SEPARATE_FAMILIES.update({
    "mip_negative_continuous": ("mip", mip_negative_continuous, "mn"),
    "semi_huge_bounds": ("semi", semi_huge_bounds, "sh"),
    "semi_infinite_bounds": ("semi", semi_infinite_bounds, "si"),
    "semi_lo_above_up": ("semi", semi_lo_above_up, "sc"),
})


# --------------------------------------------------------------------------- at risk with a removable row; no cells


def _boxed_lp(rng, name):
    """A small LP whose columns all lie in [-10, 10]."""
    model = lp_mixed(rng, name, size=(3, 8, 2, 6))
    model.lo, model.up = np.maximum(model.lo, -10.0), np.minimum(model.up, 10.0)
    model.lo = np.minimum(model.lo, model.up)
    return model


def _never_binding_span_row(rng, model):
    """A row 0.001 x_j + 10000 x_k <= its reach over the box plus 1.01: it
    never binds (a presolve drops it), yet its cells span 1e7, which puts the
    model at risk of rounding."""
    boxed = np.flatnonzero(np.isfinite(model.lo) & np.isfinite(model.up))
    j, k = rng.choice(boxed, size=2, replace=False)
    row = np.zeros(model.n)
    row[j], row[k] = 0.001, 10000.0
    reach = max(0.001 * model.lo[j], 0.001 * model.up[j]) + max(10000.0 * model.lo[k], 10000.0 * model.up[k])
    _append_rows(model, row, [-INF], [reach + 1.01])


def lp_span_ray(rng, name):
    """Two columns p, q >= 0 with opposite cells in one row: along p = q = t
    the rows hold and the cost falls by c 2^-k per unit (k from 16 to 34),
    an exact ray no floating-point solve sees; in a share q has an upper
    bound that stops it. Beside a never-binding row whose cells span 1e7."""
    model = _boxed_lp(rng, name)
    i, v, c = int(rng.integers(model.m)), float(rng.integers(1, 5)), float(rng.integers(1, 5))
    k = int(rng.integers(16, 35))
    cols = np.zeros((model.m, 2))
    cols[i] = [v, -v]
    stopped = rng.random() < 0.3
    _append_columns(model, cols, [0.0, 0.0], [INF, float(rng.integers(5, 50)) if stopped else INF],
                    [c, -c * (1.0 + 2.0 ** -k)])
    _never_binding_span_row(rng, model)
    model.note = "ray of cost -%g 2^-%d%s" % (c, k, ", stopped" if stopped else "")
    model.expect = model.known_obj = None
    return model


def lp_span_dup_gap(rng, name):
    """A row r with a <= b and its copy -a <= -(b + g) that misses it by
    g = 2^-k |b| (k from 18 to 26, far beyond the rounding share 1e-9):
    infeasible; in a share the copy leaves a slab of width g instead, which
    the other rows may or may not reach. Beside a never-binding row whose
    cells span 1e7."""
    model = _boxed_lp(rng, name)
    rows = [i for i in range(model.m) if np.count_nonzero(model.a[i]) >= 2] or [0]
    i = int(rng.choice(rows))
    mid = (np.where(np.isfinite(model.lo), model.lo, 0.0) + np.where(np.isfinite(model.up), model.up, 0.0)) / 2.0
    b = float(np.round(model.a[i] @ mid, 2)) + 0.25
    g = 2.0 ** -int(rng.integers(18, 27)) * max(1.0, abs(b))
    slab = rng.random() < 0.3
    model.rlo[i], model.rup[i] = -INF, b
    _append_rows(model, -model.a[i], [-INF], [-(b - g) if slab else -(b + g)])
    _never_binding_span_row(rng, model)
    model.note = "row copy %s by %g" % ("a slab" if slab else "missing", g)
    model.expect = INFEASIBLE if not slab else None
    model.known_obj = None
    return model


def lp_no_cells(rng, name):
    """Rows that hold no cell at all (borders around 0, or, in a share, one
    excluding it) over columns of every bound kind: the columns alone make
    the model."""
    n = int(rng.integers(1, 5))
    lo, up, c = np.zeros(n), np.zeros(n), np.zeros(n)
    for j in range(n):
        t = int(rng.integers(5))
        lo[j], up[j], c[j] = [(-2.0, 3.0, float(rng.choice([-3, 2]))), (0.0, INF, float(rng.integers(0, 4))),
                              (-INF, 1.0, -float(rng.integers(0, 4))), (1.5, 1.5, 1.0),
                              (-INF, INF, float(rng.random() < 0.1))][t]
    if not c.any():
        c[0] = 1.0 if lo[0] > -INF else -1.0
    m = int(rng.integers(1, 4))
    rlo, rup = np.zeros(m), np.zeros(m)
    for i in range(m):
        rlo[i], rup[i] = [(-INF, float(rng.integers(0, 9))), (-float(rng.integers(0, 9)), INF), (-INF, INF),
                          (0.0, 0.0), (-2.0, 3.0)][int(rng.integers(5))]
    if rng.random() < 0.2:
        rlo[-1], rup[-1] = (1.0, INF) if rng.random() < 0.5 else (-INF, -1.0)
    return _model(name, "lp", "lp_no_cells", c, np.zeros((m, n)), rlo, rup, lo, up)


SEPARATE_FAMILIES.update({
    "lp_span_ray": ("lp", lp_span_ray, "sr"),
    "lp_span_dup_gap": ("lp", lp_span_dup_gap, "sg"),
    "lp_no_cells": ("lp", lp_no_cells, "nc"),
})


def family_names(kind):
    return [f.__name__ for f in FAMILIES[kind]]


def make_model(kind, index, seed=0, family=None):
    """The index-th model of a kind; families take turns. With a family of
    SEPARATE_FAMILIES, the index-th model of that family."""
    if family is None:
        fams = FAMILIES[kind]
        fam = fams[index % len(fams)]
        rng = np.random.default_rng([seed, KIND_SEED[kind], index])
        name = "%s%d" % (kind, index)
    else:
        kind, fam, prefix = SEPARATE_FAMILIES[family]
        rng = np.random.default_rng([seed, KIND_SEED[kind], index, 1 + list(SEPARATE_FAMILIES).index(family)])
        name = "%s%d" % (prefix, index)
    while True:
        model = fam(rng, name)
        # a store without objective entries is no model source
        if model.c.any() or model.q is not None:
            break
    model.family = fam.__name__
    if fam is not mip_knapsack:
        _maybe_maximize(rng, model)
    _maybe_offset(rng, model)
    model.variant = {"range_form": int(rng.integers(4)), "lp_bounds": int(rng.integers(2))}
    return model


# --------------------------------------------------------------------------- the truth


@dataclass
class Truth:
    status: int  # 30, 20, 22, or 0 when the oracle could not decide
    obj: float = None  # in the model's own sense (max models: the maximum)
    x: np.ndarray = None
    how: str = ""


def _min_cost(model):
    return -model.c if model.maximize else model.c


def _bounds(model):
    return [(None if l == -INF else l, None if u == INF else u) for l, u in zip(model.lo, model.up)]


def _ub_rows(model):
    """A, b of the rows as <= pairs and equality rows (for linprog)."""
    a_ub, b_ub, a_eq, b_eq = [], [], [], []
    for i in _nonempty_rows(model):
        l, u = model.rlo[i], model.rup[i]
        if l == u:
            a_eq.append(model.a[i])
            b_eq.append(l)
            continue
        if u < INF:
            a_ub.append(model.a[i])
            b_ub.append(u)
        if l > -INF:
            a_ub.append(-model.a[i])
            b_ub.append(-l)
    n = model.n
    return (np.array(a_ub).reshape(-1, n) if a_ub else None, np.array(b_ub) if b_ub else None,
            np.array(a_eq).reshape(-1, n) if a_eq else None, np.array(b_eq) if b_eq else None)


def _linprog(model, cost, method="highs"):
    if np.any(model.lo > model.up):
        return None
    a_ub, b_ub, a_eq, b_eq = _ub_rows(model)
    return linprog(cost, A_ub=a_ub, b_ub=b_ub, A_eq=a_eq, b_eq=b_eq, bounds=_bounds(model), method=method,
                   options={"presolve": SCIPY_OPTIONS["presolve"]})


def _milp(model, cost):
    if np.any(model.lo > model.up):
        return None
    rows = _nonempty_rows(model)
    cons = [LinearConstraint(model.a[rows], model.rlo[rows], model.rup[rows])] if len(rows) else []
    return milp(cost, constraints=cons, integrality=model.integer.astype(int), bounds=Bounds(model.lo, model.up),
                options={"mip_rel_gap": 1e-9, "time_limit": SCIPY_OPTIONS["time_limit"],
                         "presolve": SCIPY_OPTIONS["presolve"]})


def recession_improves(model, cost=None):
    """True when some direction d keeps every row and bound (and Q d = 0)
    and lowers the min-form cost: with a feasible point, the model is
    unbounded (rational data: for a MIP too)."""
    cost = _min_cost(model) if cost is None else cost
    n = model.n
    a_ub, a_eq = [], []
    for i in _nonempty_rows(model):
        l, u = model.rlo[i], model.rup[i]
        if l == u:
            a_eq.append(model.a[i])
            continue
        if u < INF:
            a_ub.append(model.a[i])
        if l > -INF:
            a_ub.append(-model.a[i])
    if model.q is not None:
        a_eq.extend(model.q)
    bounds = []
    for j in range(n):
        bounds.append((0.0 if model.lo[j] > -INF else -1.0, 0.0 if model.up[j] < INF else 1.0))
    a_ub = np.array(a_ub).reshape(-1, n) if a_ub else None
    a_eq = np.array(a_eq).reshape(-1, n) if a_eq else None
    cost = np.asarray(cost, float)
    top = float(np.max(np.abs(cost))) if n else 0.0
    # costs of 1e18 beside ones of 5: the LP of the costs scaled to 1 finds
    # rays the first loses to its tolerances; a direction found either way
    # is checked against the costs as given
    for c in (cost, cost / top if top > 1e6 else None):
        if c is None:
            continue
        res = linprog(c, A_ub=a_ub, b_ub=np.zeros(len(a_ub)) if a_ub is not None else None, A_eq=a_eq,
                      b_eq=np.zeros(len(a_eq)) if a_eq is not None else None, bounds=bounds, method="highs",
                      options={"presolve": SCIPY_OPTIONS["presolve"]})
        if res.status != 0 or res.fun >= -1e-7:
            continue
        d = np.asarray(res.x, float)
        size = max(1e-300, float(np.max(np.abs(d))))
        held = (a_ub is None or np.all(a_ub @ d <= 1e-6 * size * np.maximum(1.0, np.abs(a_ub).sum(axis=1)))) and \
            (a_eq is None or np.all(np.abs(a_eq @ d) <= 1e-6 * size * np.maximum(1.0, np.abs(a_eq).sum(axis=1))))
        if held and float(cost @ d) < -1e-9 * float(np.abs(cost) @ np.abs(d)):
            return True
    return False


def _nonempty_rows(model):
    return np.flatnonzero(np.any(model.a != 0.0, axis=1)) if model.m else np.zeros(0, int)


def _trivially_infeasible(model):
    if np.any(model.lo > model.up):
        return "column bounds"
    empty = ~np.any(model.a != 0.0, axis=1) if model.m else np.zeros(0, bool)
    if np.any(empty & ((model.rlo > 0.0) | (model.rup < 0.0))):
        return "a row without cells excludes 0"
    return None


def _model_error(res):
    """HiGHS refuses a model it cannot take (cells of 1e15 and more); scipy
    reports that with the status of an infeasible one."""
    return res is not None and res.status == 2 and "model error" in str(res.message).lower()


def _linear_truth(model, solve, name):
    """The truth from a scipy solver (linprog or milp), its optimum checked
    for a ray and its "unbounded" for a feasible point."""
    res = solve(model, _min_cost(model))
    if _model_error(res):
        return Truth(UNKNOWN, how="%s: %s" % (name, MODEL_ERROR))
    if res.status == 0 and not np.all(np.isfinite(res.x)):
        return Truth(UNKNOWN, how="%s's optimum holds %s" % (name, [v for v in res.x if not math.isfinite(v)][:2]))
    if res.status == 0 and solve is _milp and point_problems(model, res.x):
        # milp's optimum can miss its rows: the other presolve setting's, if
        # its point holds, else none
        SCIPY_OPTIONS["presolve"] = not SCIPY_OPTIONS["presolve"]
        try:
            other = solve(model, _min_cost(model))
        finally:
            SCIPY_OPTIONS["presolve"] = not SCIPY_OPTIONS["presolve"]
        if other is None or other.status != 0 or point_problems(model, other.x):
            return Truth(UNKNOWN, how="%s's optimum misses its rows (%s)" % (name, point_problems(model, res.x)[0]))
        res = other
        name += " (with the other presolve setting)"
    if res.status == 0:
        x = np.asarray(res.x)
        # with rational data a feasible MIP whose relaxation has a ray is unbounded
        if recession_improves(model):
            return Truth(UNBOUNDED, x=x, how="%s's optimum refuted by a ray" % name)
        return Truth(OPTIMUM, model.objective(x), x, name)
    feas = solve(model, np.zeros(model.n))
    if feas.status == 2:
        # HiGHS's presolve calls some feasible MIPs infeasible: a point found
        # with the other setting that passes the checks settles it
        SCIPY_OPTIONS["presolve"] = not SCIPY_OPTIONS["presolve"]
        try:
            other = solve(model, np.zeros(model.n))
        finally:
            SCIPY_OPTIONS["presolve"] = not SCIPY_OPTIONS["presolve"]
        if other is None or other.status != 0 or point_problems(model, other.x, relax=solve is _linprog):
            return Truth(INFEASIBLE, how=name)
        feas = other
        name += " (a point without the other presolve setting)"
    if feas.status == 0:
        if res.status == 3 or recession_improves(model):
            return Truth(UNBOUNDED, x=np.asarray(feas.x), how="%s point + ray" % name)
        return Truth(UNKNOWN, how="%s status %d with a point and no ray" % (name, res.status))
    return Truth(UNKNOWN, how="%s status %d/%d" % (name, res.status, feas.status))


# --------------------------------------------------------------------------- exact truths

# HiGHS takes bounds and borders of 1e20 and more as infinite and refuses
# cells of 1e15 and more; a road that reads such a model otherwise (VORN
# keeps every finite limit below 1e30) gets the truth of an exact simplex
HIGHS_INFINITY = 1e20
MODEL_ERROR = "HiGHS model error"
# sides widened by this much (relative) tell an infeasibility of rounding size
EXACT_SLACK = 1e-9
# and by this much an optimum that moves with the rounding of the sides
ROUNDING_SLACK = 1e-15


def read_as(model, bound_inf, border_inf):
    """The model as a reader that takes bounds of bound_inf and borders of
    border_inf or more (in magnitude) as infinite sees it."""
    m = from_json(to_json(model))
    m.lo = np.where(m.lo <= -bound_inf, -INF, m.lo)
    m.up = np.where(m.up >= bound_inf, INF, m.up)
    m.rlo = np.where(m.rlo <= -border_inf, -INF, m.rlo)
    m.rup = np.where(m.rup >= border_inf, INF, m.rup)
    return m


def highs_reads_otherwise(model, bound_inf, border_inf):
    """Whether a finite limit the reader keeps is one HiGHS takes as infinite."""
    def kept(v, inf):
        a = np.abs(v[np.isfinite(v)])
        return bool(np.any((a >= HIGHS_INFINITY) & (a < inf)))
    return kept(model.lo, bound_inf) or kept(model.up, bound_inf) or kept(model.rlo, border_inf) or \
        kept(model.rup, border_inf)


def _glpk_text(model, slack=0.0, integer=False):
    """CPLEX-LP text of the min form for glpsol, every number as its exact
    double; with slack, every finite side and bound widened by that much
    relative to its size; with integer, the integer columns as such."""
    names = ["x%d" % j for j in range(model.n)]

    def terms(row, every=False):
        out = ["%s %r %s" % ("-" if v < 0 else "+", abs(float(v)), names[j]) for j, v in enumerate(row)
               if v or every]
        return " ".join(out) if out else "0 %s" % names[0]

    def widen(v, sign):
        return float(v) + sign * slack * max(1.0, abs(float(v)))

    # every column in the objective: glpsol numbers them as they first appear
    lines = ["Minimize", " obj: " + terms(_min_cost(model), True), "Subject To"]
    k = 0
    for i in _nonempty_rows(model):
        l, u = model.rlo[i], model.rup[i]
        if l == u and not slack:
            lines.append(" r%d: %s = %r" % (k, terms(model.a[i]), float(l)))
            k += 1
            continue
        if u < INF:
            lines.append(" r%d: %s <= %r" % (k, terms(model.a[i]), widen(u, 1)))
            k += 1
        if l > -INF:
            lines.append(" r%d: %s >= %r" % (k, terms(model.a[i]), widen(l, -1)))
            k += 1
    if k == 0:
        lines.append(" r0: 0 %s >= -1" % names[0])
    lines.append("Bounds")
    for j in range(model.n):
        l, u = model.lo[j], model.up[j]
        if l == -INF and u == INF:
            lines.append(" %s free" % names[j])
        elif l == u and not slack:
            lines.append(" %s = %r" % (names[j], float(l)))
        else:
            lines.append(" %s >= %s" % (names[j], "-inf" if l == -INF else repr(widen(l, -1))))
            if u < INF:
                lines.append(" %s <= %r" % (names[j], widen(u, 1)))
    if integer and model.integer.any():
        lines += ["Generals"] + [" " + names[j] for j in np.flatnonzero(model.integer)]
    lines.append("End")
    return "\n".join(lines) + "\n"


def _glpsol(model, slack=0.0, integer=False, seconds=60):
    """(status, min-form objective or None, point or None) from glpsol: its
    exact simplex, or with integer its branch and bound (status 10 for a
    point without a proof); status 0 when it gave none."""
    import os
    import subprocess
    import tempfile

    mip = integer and bool(model.integer.any())
    with tempfile.TemporaryDirectory(prefix="oracle_glpk_") as d:
        src, sol = os.path.join(d, "m.lp"), os.path.join(d, "s.txt")
        with open(src, "w") as f:
            f.write(_glpk_text(model, slack, mip))
        args = ["--tmlim", str(seconds)] if mip else ["--exact", "--nopresol"]
        try:
            subprocess.run(["glpsol", "--lp", src, "-w", sol] + args, capture_output=True, timeout=2 * seconds,
                           check=False)
        except (OSError, subprocess.TimeoutExpired):
            return UNKNOWN, None, None
        if not os.path.exists(sol):
            return UNKNOWN, None, None
        status, obj, x = UNKNOWN, None, np.zeros(model.n)
        with open(sol) as f:
            for line in f:
                w = line.split()
                if w[:2] == ["s", "bas"]:
                    pst, dst, obj = w[4], w[5], float(w[6])
                    status = INFEASIBLE if pst == "n" else UNBOUNDED if (pst, dst) == ("f", "n") else \
                        OPTIMUM if (pst, dst) == ("f", "f") else UNKNOWN
                elif w[:2] == ["s", "mip"]:
                    status, obj = {"o": OPTIMUM, "f": FEASIBLE, "n": INFEASIBLE}.get(w[4], UNKNOWN), float(w[5])
                elif w[:1] == ["j"] and int(w[1]) <= model.n:
                    x[int(w[1]) - 1] = float(w[3] if len(w) > 3 else w[2])
    return status, obj, x if status in (OPTIMUM, FEASIBLE, UNBOUNDED) else None


BY_ROUNDING = "exact simplex: infeasible by rounding only"
# the exact solves of the last models (the same LP is often read alike by several roads)
_EXACT_CACHE = {}


def _exact_solve(model, slack=0.0):
    """exact_lp.solve on the model's min form, integrality dropped; with
    slack, every finite side and bound widened by that much relative to its
    size (exactly)."""
    key = (to_json(model), slack)
    if key in _EXACT_CACHE:
        return _EXACT_CACHE[key]
    s = exact_lp.exact(slack)

    def widen(v, sign):
        v = exact_lp.exact(v)
        return v if v is None or not s else v + sign * s * max(1, abs(v))

    data = (list(_min_cost(model)), [list(r) for r in model.a], [widen(v, -1) for v in model.rlo],
            [widen(v, 1) for v in model.rup], [widen(v, -1) for v in model.lo], [widen(v, 1) for v in model.up])
    res = exact_lp.solve(*data)
    wrong = exact_lp.check(*data, res)
    if wrong:
        raise RuntimeError("the exact simplex's answer fails: %s" % "; ".join(wrong[:3]))
    if len(_EXACT_CACHE) >= 16:
        _EXACT_CACHE.pop(next(iter(_EXACT_CACHE)))
    _EXACT_CACHE[key] = res
    return res


def _glpsol_lp_truth(model):
    """exact_lp_truth by glpsol --exact, for models beyond the exact
    solver's cap (its simplex is not exact on wide-scale models)."""
    status, obj, x = _glpsol(model)
    how = "glpsol --exact"
    if status == UNKNOWN:
        return Truth(UNKNOWN, how="glpsol gave no answer")
    if status == INFEASIBLE:
        if _glpsol(model, EXACT_SLACK)[0] != INFEASIBLE:
            return Truth(UNKNOWN, how=BY_ROUNDING)
        return Truth(INFEASIBLE, how=how)
    if status == UNBOUNDED:
        return Truth(UNBOUNDED, x=x, how=how)
    obj = obj + (-model.offset if model.maximize else model.offset)
    return Truth(OPTIMUM, -obj if model.maximize else obj, x, how)


def exact_lp_truth(model):
    """The truth of an LP (a MIP's relaxation) by the exact rational
    simplex, or by glpsol --exact beyond its cap or budget. An
    infeasibility that sides widened by EXACT_SLACK remove is one of
    rounding size: undecided then."""
    why = _trivially_infeasible(model)
    if why:
        return Truth(INFEASIBLE, how=why)
    res = _exact_solve(model)
    if res.status == exact_lp.UNDECIDED:
        t = _glpsol_lp_truth(model)
        t.how += " (exact simplex: %s)" % res.why
        return t
    how = "exact simplex"
    if res.status == exact_lp.INFEASIBLE:
        wide = _exact_solve(model, EXACT_SLACK)
        if wide.status == exact_lp.UNDECIDED:
            return Truth(UNKNOWN, how="exact simplex: infeasible, its widened sides undecided (%s)" % wide.why)
        if wide.status != exact_lp.INFEASIBLE:
            return Truth(UNKNOWN, how=BY_ROUNDING)
        return Truth(INFEASIBLE, how=how)
    return _exact_truth(model, res, how)


def _exact_truth(model, res, how):
    """The Truth of an optimal or unbounded answer of the exact simplex."""
    x = np.array([_double(v) for v in res.x])
    if res.status == exact_lp.UNBOUNDED:
        return Truth(UNBOUNDED, x=x, how=how)
    offset = exact_lp.exact(model.offset)
    obj = _double(-res.obj + offset if model.maximize else res.obj + offset)
    if not math.isfinite(obj):
        return Truth(UNKNOWN, x=x, how="exact simplex: an optimum beyond the doubles (%r)" % obj)
    return Truth(OPTIMUM, obj, x, how)


def _double(v):
    """The nearest double of a Fraction, infinite beyond their range."""
    try:
        return float(v)
    except OverflowError:
        return INF if v > 0 else -INF


def exact_fits(model):
    """Whether the exact simplex takes the model (its size cap)."""
    return model.n <= exact_lp.MAX_COLUMNS and model.m <= exact_lp.MAX_ROWS


def confirmed_lp(reference, model):
    """An LP's (or a relaxation's) reference verdict from HiGHS set against
    the exact truth of the same doubles: HiGHS calls some models whose
    nearly parallel rows miss by less than a double's rounding infeasible,
    and finds wrong optima on wide-scale ones. Within the exact simplex's
    cap its verdict and optimum hold, with the reference in the text;
    beyond it only an infeasible or unbounded reference is checked (by
    glpsol). Verdicts of rounding size: an exact infeasibility that sides
    widened by EXACT_SLACK remove leaves an unbounded reference open and an
    optimal one too unless the widened model's exact optimum meets it; an
    exact optimum of an unbounded reference along a ray that holds to
    rounding leaves it open; an exact unboundedness along rays that lower
    the cost only by a share of rounding size leaves an optimal reference
    standing. A reference optimum better than the exact one that sides
    widened by ROUNDING_SLACK reach is told in the text."""
    fits = exact_fits(model)
    if reference.status not in (INFEASIBLE, UNBOUNDED) and not fits:
        return reference
    exact = exact_lp_truth(model)
    if exact.status == reference.status and reference.status != OPTIMUM:
        return reference
    if exact.status == UNKNOWN:
        if reference.status == OPTIMUM and exact.how == BY_ROUNDING:
            wide = _exact_solve(model, EXACT_SLACK)
            wide = _exact_truth(model, wide, "") if wide.status == exact_lp.OPTIMAL else None
            if wide is not None and wide.status == OPTIMUM and close(wide.obj, reference.obj):
                return Truth(OPTIMUM, wide.obj, wide.x, "exact simplex on sides widened by %g (%s; %s agrees)"
                             % (EXACT_SLACK, BY_ROUNDING, reference.how))
        if reference.status in (UNBOUNDED, OPTIMUM) and exact.how == BY_ROUNDING:
            return Truth(UNKNOWN, how="%s; %s said %d" % (exact.how, reference.how, reference.status))
        return reference
    if reference.status == UNBOUNDED and exact.status == OPTIMUM and _ray_within_rounding(model):
        # rows parallel but for their rounding: a ray holds to the checks' tolerance, the optimum too
        return Truth(UNKNOWN, how="exact simplex: bounded by rounding only; %s said unbounded" % reference.how)
    if reference.status == OPTIMUM and exact.status == UNBOUNDED and not _ray_within_rounding(model) and \
            not engine_decides_exactly(model):
        # the cost falls along the rays only by a share of rounding size (it lies in the rows' span but for that)
        return Truth(OPTIMUM, reference.obj, reference.x, "%s; exact simplex: unbounded by rounding only"
                     % reference.how)
    note = ""
    if reference.status == OPTIMUM and exact.status == OPTIMUM and not close(exact.obj, reference.obj) and \
            (reference.obj > exact.obj) == model.maximize:
        # HiGHS's better optimum holds the rows to rounding only: the exact one stands, the text tells
        wide = _exact_solve(model, ROUNDING_SLACK)
        reached = wide.status == exact_lp.UNBOUNDED
        if wide.status == exact_lp.OPTIMAL:
            v = _exact_truth(model, wide, "").obj
            reached = close(v, reference.obj) or (v > reference.obj) == model.maximize
        if reached:
            note = "; sides widened by %g reach it" % ROUNDING_SLACK
    said = "%d" % reference.status if reference.obj is None else "%.12g" % reference.obj
    return Truth(exact.status, exact.obj, exact.x, "%s (%s said %s%s)" % (exact.how, reference.how, said, note))


# the engine decides every verdict of an LP at risk exactly when its rows
# times its columns plus twice its rows squared stay within this
ENGINE_EXACT_CAP = 5000


def engine_decides_exactly(model):
    """Whether the engine's LP roads settle any verdict of the model in
    exact arithmetic (an LP at risk of rounding, small enough): its exact
    verdict is the truth then, also an unboundedness of rounding size."""
    return at_risk(model) and model.m * (model.n + 2 * model.m) <= ENGINE_EXACT_CAP


def _ray_within_rounding(model):
    """Whether a direction lowers the min-form cost by a share of 1e-6 of
    its size while it misses every row only by EXACT_SLACK of the row's
    size (the exact simplex on the widened recession cone)."""
    rows = _nonempty_rows(model)
    a = model.a[rows]
    size = EXACT_SLACK * np.abs(a).sum(axis=1)
    cone = _model(model.name, "lp", model.family, _min_cost(model), a, np.where(model.rlo[rows] > -INF, -size, -INF),
                  np.where(model.rup[rows] < INF, size, INF), np.where(model.lo > -INF, 0.0, -1.0),
                  np.where(model.up < INF, 0.0, 1.0))
    bar = -1e-6 * float(np.abs(model.c).sum())
    if exact_fits(cone):
        res = _exact_solve(cone)
        if res.status != exact_lp.UNDECIDED:
            return res.status == exact_lp.OPTIMAL and res.obj < exact_lp.exact(bar)
    status, obj, _ = _glpsol(cone)
    return status == OPTIMUM and obj < bar


GLPSOL_MIP_SECONDS = 5


def _exact_dive(model, relaxed):
    """A MIP point from the exact relaxation's point: its integer columns
    rounded and fixed, the rest solved by the exact simplex (None when it
    finds none that holds)."""
    if relaxed.x is None:
        return None
    fixed = from_json(to_json(model))
    v = np.round(relaxed.x[model.integer])
    v = np.clip(v, np.ceil(model.lo[model.integer] - INT_TOL), np.floor(model.up[model.integer] + INT_TOL))
    fixed.lo[model.integer] = fixed.up[model.integer] = v
    t = exact_lp_truth(fixed)
    if t.status in (OPTIMUM, UNBOUNDED) and t.x is not None and not point_problems(model, t.x):
        return t.x
    return None


def confirmed_mip(reference, model):
    """A MIP's infeasible verdict from milp checked by other means, since
    HiGHS and glpsol's branch and bound both call some feasible models with
    nearly parallel rows infeasible. It stands where the exact simplex
    proves the relaxation infeasible, where the model is built infeasible,
    or where glpsol agrees and the exact relaxation's rounded point leads to
    no point. A point that holds refutes it: the truth is glpsol's optimum
    if its point holds, else undecided with the point (a 20 is still wrong
    there); any other answer leaves the model open."""
    if reference.status == UNBOUNDED and model.integer.any():
        # with rational data an unbounded MIP has an unbounded relaxation
        relaxed = exact_lp_truth(model)
        if relaxed.status == OPTIMUM:
            if _ray_within_rounding(model):
                return Truth(UNKNOWN, how="%s; its exact relaxation is bounded, by rounding only" % reference.how)
            if relaxed.x is not None and not point_problems(model, relaxed.x):
                return Truth(OPTIMUM, relaxed.obj, relaxed.x, "the exact relaxation's optimum, at an integer "
                             "point (%s said 22)" % reference.how)
            return Truth(UNKNOWN, how="%s; its exact relaxation is bounded" % reference.how)
        return reference
    if reference.status != INFEASIBLE or not reference.how.startswith("milp"):
        return reference
    if model.expect == INFEASIBLE:
        return reference
    relaxed = exact_lp_truth(model)
    if relaxed.status == INFEASIBLE:
        return Truth(INFEASIBLE, how=reference.how + "; its relaxation by the exact simplex")
    dive = _exact_dive(model, relaxed)
    status, _, x = _glpsol(model, integer=True, seconds=GLPSOL_MIP_SECONDS)
    holds = x is not None and not point_problems(model, x)
    if dive is None and status in (INFEASIBLE, UNKNOWN):
        return Truth(INFEASIBLE, how=reference.how + ("; glpsol agrees" if status == INFEASIBLE else ""))
    said = "%s said 20" % reference.how
    point = x if holds else dive
    if point is None:
        return Truth(UNKNOWN, how="%s, glpsol %d without a point that holds" % (said, status))
    if recession_improves(model):
        return Truth(UNBOUNDED, x=point, how=said + "; a point that holds + ray")
    if holds and status == OPTIMUM:
        return Truth(OPTIMUM, model.objective(x), x, "glpsol's branch and bound (%s)" % said)
    return Truth(UNKNOWN, x=point, how=said + "; a point holds (%s)" % ("glpsol's" if holds else "exact dive"))


def lp_truth(model):
    """The truth of an LP (or of a MIP's relaxation)."""
    why = _trivially_infeasible(model)
    if why:
        return Truth(INFEASIBLE, how=why)
    return _linear_truth(model, _linprog, "linprog")


def mip_truth(model):
    why = _trivially_infeasible(model)
    if why:
        return Truth(INFEASIBLE, how=why)
    box = brute_force(model)
    if box is not None:
        return box
    return _linear_truth(model, _milp, "milp")


def qp_truth(model):
    why = _trivially_infeasible(model)
    if why:
        return Truth(INFEASIBLE, how=why)
    feas = _linprog(model, np.zeros(model.n))
    if feas.status == 2:
        return Truth(INFEASIBLE, how="linprog")
    if feas.status != 0:
        return Truth(UNKNOWN, how="linprog status %d" % feas.status)
    if model.family == "qp_null_cost" and model.expect == UNBOUNDED:
        return Truth(UNBOUNDED, x=np.asarray(feas.x), how="ray in Q's null space by construction")
    if recession_improves(model):
        return Truth(UNBOUNDED, x=np.asarray(feas.x), how="ray in Q's null space")
    # bounded below and feasible: an optimum exists; its value is known by
    # construction or bounded by a run's Frank-Wolfe gap
    return Truth(OPTIMUM, model.known_obj, None, "QP bounded")


BOX_LIMIT = 20000


def brute_force(model):
    """Enumerates a model whose columns are all integer in small finite boxes
    (None when it is not such a model)."""
    if model.q is not None or not model.integer.all():
        return None
    if not (np.all(np.isfinite(model.lo)) and np.all(np.isfinite(model.up))):
        return None
    lo, up = np.ceil(model.lo - INT_TOL), np.floor(model.up + INT_TOL)
    sizes = np.maximum(up - lo + 1, 0)
    if np.prod(sizes) > BOX_LIMIT:
        return None
    if np.any(sizes == 0):
        return Truth(INFEASIBLE, how="empty integer box")
    grid = np.array(list(itertools.product(*[np.arange(l, u + 1) for l, u in zip(lo, up)])), float)
    act = grid @ model.a.T if model.m else np.zeros((len(grid), 0))
    ok = np.all((act >= model.rlo - 1e-9) & (act <= model.rup + 1e-9), axis=1)
    if not ok.any():
        return Truth(INFEASIBLE, how="enumerated %d points" % len(grid))
    vals = grid[ok] @ _min_cost(model)
    k = int(np.argmin(vals))
    x = grid[ok][k]
    return Truth(OPTIMUM, model.objective(x), x, "enumerated %d points" % len(grid))


def semi_relaxation(model):
    """The LP of a semi model without its choices: each semi column between
    0 and its interval, no integrality."""
    m = from_json(to_json(model))
    m.kind, m.semi = "lp", None
    m.lo = np.where(model.semi, np.minimum(model.lo, 0.0), model.lo)
    m.up = np.where(model.semi, np.maximum(model.up, 0.0), model.up)
    m.integer = np.zeros(model.n, bool)
    m.binary = np.zeros(model.n, bool)
    return m


def semi_truth(model, relax=False):
    """The truth of a model with semi columns: with `relax`, that of its
    relaxation; else each combination of the columns' choices (semi_choices)
    solved as an LP by the exact simplex, the best optimum kept. One
    unbounded combination makes the model unbounded; all infeasible make it
    infeasible; an undecided one leaves it undecided."""
    contradict = [j for j in np.flatnonzero(model.semi) if not model.lo[j] <= model.up[j]]
    if contradict:
        return Truth(INFEASIBLE, how="semi column %d: its lower bound is above its upper one" % contradict[0])
    if relax:
        return exact_lp_truth(semi_relaxation(model))
    choices = semi_choices(model)
    if _semi_count(choices) > 4 * SEMI_CHOICES:
        return Truth(UNKNOWN, how="semi choices: %s" % ("an integer column without a small box" if choices is None
                                                        else "%d combinations" % _semi_count(choices)))
    base = semi_relaxation(model)
    best, undecided = None, None
    for combo in itertools.product(*choices):
        fixed = from_json(to_json(base))
        fixed.lo = np.array([c[0] for c in combo], float)
        fixed.up = np.array([c[1] for c in combo], float)
        t = exact_lp_truth(fixed)
        if t.status == UNBOUNDED:
            return Truth(UNBOUNDED, x=t.x, how="semi choices: an unbounded combination (%s)" % t.how)
        if t.status == UNKNOWN:
            undecided = t
        elif t.status == OPTIMUM and (best is None or (t.obj > best.obj if model.maximize else t.obj < best.obj)):
            best = t
    count = _semi_count(choices)
    if undecided is not None:
        return Truth(UNKNOWN, how="semi choices: a combination undecided (%s)" % undecided.how)
    if best is None:
        return Truth(INFEASIBLE, how="semi choices: %d combinations infeasible" % count)
    return Truth(OPTIMUM, best.obj, best.x, "semi choices: best of %d combinations (%s)" % (count, best.how))


def _truth_here(model, relax, presolve, time_limit):
    SCIPY_OPTIONS["presolve"] = presolve
    SCIPY_OPTIONS["time_limit"] = time_limit
    if model.kind == "semi":
        return semi_truth(model, relax)
    if model.kind == "qp":
        return qp_truth(model)
    if model.kind == "mip" and not relax:
        return mip_truth(model)
    return lp_truth(model)


def in_child(fn, *args, timeout=120.0):
    """fn(*args) in a forked child: ("ok", value), ("crash", signal or
    code), ("error", text) or ("timeout", None)."""
    import os
    import pickle
    import select
    import signal
    import time

    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:  # the child
        import resource

        os.close(r)
        # a child whose parent is gone ends by itself
        cpu = int(timeout) + 5
        resource.setrlimit(resource.RLIMIT_CPU, (cpu, cpu))
        try:
            data = pickle.dumps(("ok", fn(*args)))
        except BaseException as e:  # noqa: B902 - everything goes back to the parent
            data = pickle.dumps(("error", repr(e)))
        with os.fdopen(w, "wb") as f:
            f.write(data)
        os._exit(0)
    os.close(w)
    chunks, deadline = [], time.monotonic() + timeout
    with os.fdopen(r, "rb") as f:
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([f], [], [], left)[0]:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                return "timeout", None
            chunk = os.read(f.fileno(), 1 << 16)
            if not chunk:
                break
            chunks.append(chunk)
    _, code = os.waitpid(pid, 0)
    if not chunks:
        return "crash", code
    return pickle.loads(b"".join(chunks))


def _truth_forked(model, relax=False, timeout=60.0):
    """The model's truth; with `relax`, that of the LP without integrality
    (what a road that drops integrality must answer). scipy runs in a forked
    child; when its presolve takes the child down, again without it."""
    how = ""
    # a MIP's truth takes up to three milp calls, and on free integer
    # columns HiGHS overruns its time limit more the longer it is (5 s end
    # after about 9 s, 8 s after 28 s): each call gets a twelfth of the
    # child's time, so that the child answers before it is killed
    solve_limit = timeout / 12.0
    # a MIP wants the presolve (it proves divisor infeasibilities); small
    # LPs solve as well without it
    for presolve in ((True, False) if model.kind == "mip" and not relax else (False, True)):
        kind, value = in_child(_truth_here, model, relax, presolve, solve_limit, timeout=timeout)
        if kind == "ok":
            if how:
                value.how += " (%s)" % how
            return value
        how = "scipy %s %s with presolve %s" % (kind, value, "on" if presolve else "off")
    return Truth(UNKNOWN, how=how)


class TruthServer:
    """_truth_forked in an interpreter of its own, started by fork and exec:
    forking the caller, whose engine runs may have left threads, could
    leave a child waiting on a lock no thread will free. The server has no
    threads and forks for each truth."""

    def __init__(self):
        self.proc = None

    def _start(self):
        import os
        import subprocess
        import sys

        env = dict(os.environ)
        here = os.path.dirname(os.path.abspath(__file__))
        env["PYTHONPATH"] = os.pathsep.join([here] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
        self.proc = subprocess.Popen([sys.executable, "-P", os.path.abspath(__file__), "serve"], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def truth(self, model, relax=False, timeout=60.0):
        for _ in range(2):  # a server that died is started again once
            if self.proc is None or self.proc.poll() is not None:
                self._start()
            self.proc.stdin.write(json.dumps({"model": json.loads(to_json(model)), "relax": relax,
                                              "timeout": timeout}) + "\n")
            self.proc.stdin.flush()
            line = self.proc.stdout.readline()
            if line:
                d = json.loads(line)
                return Truth(d["status"], d["obj"], None if d["x"] is None else np.array(d["x"], float), d["how"])
            self.proc = None
        return Truth(UNKNOWN, how="the truth server died")


_SERVER = TruthServer()


def truth_of(model, relax=False, timeout=60.0):
    """The model's truth (see _truth_forked), found by the truth server."""
    return _SERVER.truth(model, relax, timeout)


def _serve():
    import os
    import sys

    # the answers keep fd 1; what the solvers print (HiGHS writes some of
    # its solves' notes there) goes to fd 2
    out = os.fdopen(os.dup(1), "w", buffering=1)
    os.dup2(2, 1)
    for line in sys.stdin:
        req = json.loads(line)
        t = _truth_forked(from_json(json.dumps(req["model"])), req["relax"], req["timeout"])
        out.write(json.dumps({"status": t.status, "obj": t.obj, "how": t.how,
                              "x": None if t.x is None else [float(v) for v in t.x]}) + "\n")
        out.flush()


# --------------------------------------------------------------------------- judging a run


def _domain(model, x, relax):
    """The bounds a point's columns are held to: a semi column's are 0 to its
    interval in a relaxation, else 0 where the point is 0 (to the tolerance)."""
    if model.semi is None or not model.semi.any():
        return model.lo, model.up
    if relax:
        return np.where(model.semi, np.minimum(model.lo, 0.0), model.lo), \
            np.where(model.semi, np.maximum(model.up, 0.0), model.up)
    off = model.semi & (np.abs(x) <= FEAS_TOL)
    return np.where(off, 0.0, model.lo), np.where(off, 0.0, model.up)


def point_problems(model, x, relax=False, tol=None):
    """What is wrong with a point (an empty list when it holds), its bounds and rows held to `tol` (FEAS_TOL
    when not given)."""
    tol = FEAS_TOL if tol is None else tol
    if x is None:
        return ["no point"]
    x = np.asarray(x, float)
    if x.shape != (model.n,):
        return ["point has %d values for %d columns" % (x.size, model.n)]
    if not np.all(np.isfinite(x)):
        return ["point holds %s" % [v for v in x if not math.isfinite(v)][:3]]
    out = []
    lo, up = _domain(model, x, relax)
    lo_tol = tol * np.maximum(1.0, np.abs(np.where(np.isfinite(lo), lo, 0.0)))
    up_tol = tol * np.maximum(1.0, np.abs(np.where(np.isfinite(up), up, 0.0)))
    bad = np.flatnonzero((x < lo - lo_tol) | (x > up + up_tol))
    for j in bad[:3]:
        out.append("x%d = %.10g outside [%g, %g]%s" % (j, x[j], model.lo[j], model.up[j],
                                                      " or 0" if model.semi is not None and model.semi[j] else ""))
    if model.m:
        act = model.a @ x
        size = np.maximum(1.0, np.abs(model.a) @ np.abs(x))
        bad = np.flatnonzero((act < model.rlo - tol * size) | (act > model.rup + tol * size))
        for i in bad[:3]:
            out.append("row r%d = %.10g outside [%g, %g]" % (i, act[i], model.rlo[i], model.rup[i]))
    if not relax:
        frac = np.abs(x - np.round(x))
        bad = np.flatnonzero(model.integer & (frac > INT_TOL))
        for j in bad[:3]:
            out.append("integer x%d = %.10g" % (j, x[j]))
    if not out and not exact_fits(model) and at_risk(model):
        # no exact truth to hold the point against: its rows in exact arithmetic
        out = ["%s in exact arithmetic" % t for t in
               exact_lp.point_violations(model.a, model.rlo, model.rup, model.lo, model.up, x, FEAS_TOL)]
    return out


def rounding_miss(model, x):
    """How far a point misses its bounds and rows, each relative to its size
    (the bound's, or the sum of the row's terms' sizes; at least 1)."""
    miss = 0.0
    for v, lo, up in zip(x, *_domain(model, np.asarray(x, float), False)):
        miss = max(miss, (lo - v) / max(1.0, abs(lo)) if v < lo else (v - up) / max(1.0, abs(up)) if v > up else 0.0)
    if model.m:
        act = model.a @ x
        size = np.maximum(1.0, np.abs(model.a) @ np.abs(x))
        over = np.maximum(np.maximum(model.rlo - act, act - model.rup), 0.0) / size
        miss = max(miss, float(np.max(over)))
    return miss


def rows_dependent_but_for_rounding(model):
    """Whether some rows with cells are dependent to the rounding of doubles
    (a singular value of theirs below 1e-12 of the largest), a row written
    twice among them."""
    rows = _nonempty_rows(model)
    if len(rows) < 2:
        return False
    a = model.a[rows]
    a = a / np.abs(a).max(axis=1)[:, None]
    if len(rows) > model.n:
        # more rows than columns are dependent anyway: look for a row twice
        # (up to its scale)
        keys = {tuple(np.round(r * np.sign(r[np.flatnonzero(r)[0]]), 12)) for r in a}
        return len(keys) < len(rows)
    sv = np.linalg.svd(a, compute_uv=False)
    return bool(sv[-1] <= 1e-12 * sv[0])


def at_risk(model):
    """Whether a model's verdicts turn on roundings: cells whose sizes span
    1e7 or more, or a finite bound, border, cost or cell of 1e12 or more."""
    finite = [v for v in np.concatenate([model.lo, model.up, model.rlo, model.rup, model.c]) if math.isfinite(v)]
    if any(abs(v) >= 1e12 for v in finite):
        return True
    cells = np.abs(model.a[model.a != 0]) if model.m else np.zeros(0)
    return cells.size > 0 and (cells.max() >= 1e12 or cells.max() >= 1e7 * cells.min())


def close(a, b, tol=OBJ_TOL):
    return abs(a - b) <= tol * max(1.0, abs(a), abs(b))


def _gap_within(model, x, g, reach):
    box = _model(model.name, "lp", model.family, g, model.a, model.rlo, model.rup, np.maximum(model.lo, x - reach),
                 np.minimum(model.up, x + reach))
    res = _linprog(box, g)
    if res is not None and res.status == 4:
        # HiGHS ends some of these LPs "unknown": the gradient scaled to 1,
        # by the dual simplex
        top = float(np.max(np.abs(g))) or 1.0
        res = _linprog(box, g / top, method="highs-ds")
        return None if res is None or res.status != 0 else float(g @ x - top * res.fun)
    return None if res is None or res.status != 0 else float(g @ x - res.fun)


def frank_wolfe_gap(model, x):
    """The Frank-Wolfe gap of a point for the min form: max over feasible y
    of g.(x - y), 0 at an optimum (None when the LP does not solve).

    y is kept in two wide boxes around x: along a recession direction the
    optimum's gradient is 0, and its rounding error grows the gap with the
    box. The gap is split into that slope and the gap of a box of size 0;
    the slope, per unit of reach, is returned as the second value."""
    g = model.gradient(x)
    g = -g if model.maximize else g
    near = 1e2 * max(1.0, float(np.max(np.abs(x))))
    far = 100.0 * near
    a, b = _gap_within(model, x, g, near), _gap_within(model, x, g, far)
    if a is None or b is None:
        return None, None
    slope = max(0.0, (b - a) / (far - near))
    return a - slope * near, slope


@dataclass
class Verdict:
    category: str  # agree, wrong, bad_point, refused, unknown, crash, open
    detail: str = ""
    settled: str = ""  # how a disagreement with scipy was settled


def judge(model, truth, status, obj, x, relax=False, presolve_only=False):
    """Classifies one run of a road on a model against the truth.

    relax: the road drops integrality (its truth is the relaxation's).
    presolve_only: the road answers 10 for a presolved model; it claims no
    optimum, and 10 is only contradicted by a proof of infeasibility."""
    qp = model.kind == "qp"
    if status == REFUSED:
        return Verdict("refused")
    if presolve_only and status == UNKNOWN and truth.status in (INFEASIBLE, UNBOUNDED):
        # A presolve that finds no finite optimum may not tell which of the two it is.
        return Verdict("open", "0 on a model without a finite optimum (the presolve proved neither verdict)")
    if status == TIMEOUT and x is not None and point_problems(model, x, relax):
        # a run stopped by a limit hands back a point that holds, or none
        return Verdict("bad_point", "102 with a point that misses: " + "; ".join(point_problems(model, x, relax)))
    if status in (UNKNOWN, TIMEOUT, 103):
        return Verdict("unknown", "status %d" % status)
    if status not in (OPTIMUM, FEASIBLE, INFEASIBLE, UNBOUNDED):
        return Verdict("wrong", "status %d is no verdict" % status)
    t = truth.status
    if t == UNKNOWN:
        if status == INFEASIBLE and truth.x is not None and not point_problems(model, truth.x, relax):
            return Verdict("wrong", "20 on a feasible model (%s)" % truth.how)
        if status in (OPTIMUM, FEASIBLE) and x is not None and not point_problems(model, x, relax):
            return Verdict("open", "oracle undecided (%s); the run's point holds" % truth.how)
        return Verdict("open", "oracle undecided (%s)" % truth.how)
    if presolve_only:
        if status == FEASIBLE:
            if t == INFEASIBLE:
                return Verdict("open", "10 on an infeasible model (the presolve proved nothing)")
            return Verdict("agree")
        if status == OPTIMUM:
            return Verdict("wrong", "a presolve answered 30")
    if status == OPTIMUM or (status == FEASIBLE and x is not None):
        problems = point_problems(model, x, relax)
        if t == INFEASIBLE:
            if not problems:
                return Verdict("agree", settled="the run's point holds: scipy's 'infeasible' (%s) was wrong"
                               % truth.how)
            return Verdict("wrong", "%d on an infeasible model (%s)" % (status, truth.how))
        if problems:
            return Verdict("bad_point", "; ".join(problems))
        got = model.objective(np.asarray(x, float))
        if obj is None or not math.isfinite(obj) or not close(obj, got):
            return Verdict("bad_point", "reported objective %r, %.12g at its point" % (obj, got))
        if t == UNBOUNDED:
            if status == FEASIBLE:
                return Verdict("agree")
            return Verdict("wrong", "30 (objective %.10g) on an unbounded model (%s)" % (obj, truth.how))
        if status == FEASIBLE:
            return Verdict("agree")
        if qp:
            gap, slope = frank_wolfe_gap(model, np.asarray(x, float))
            g = float(np.max(np.abs(model.gradient(np.asarray(x, float)))))
            if gap is None or gap > OBJ_TOL * max(1.0, abs(got)) or slope > 1e-6 * max(1.0, g):
                return Verdict("bad_point", "not optimal: Frank-Wolfe gap %r (slope along a ray %r)" % (gap, slope))
            if truth.obj is not None and not close(obj, truth.obj):
                return Verdict("wrong", "objective %.12g, known optimum %.12g" % (obj, truth.obj))
            return Verdict("agree")
        if close(obj, truth.obj):
            return Verdict("agree")
        better = (obj > truth.obj) if model.maximize else (obj < truth.obj)
        size = float(np.max(np.abs(x)))
        linear = relax or not (model.integer.any() or (model.semi is not None and model.semi.any()))
        if better and linear:
            miss = rounding_miss(model, np.asarray(x, float))
            if miss <= EXACT_SLACK:
                # a point holding its rows to their rounding beats an
                # optimum that sits in a sliver only exact sides leave
                return Verdict("open", "objective %.12g beats the optimum %.12g at a point missing its rows by "
                               "%.2g of their size" % (obj, truth.obj, miss))
            # an LP point better than the optimum holds its rows only within
            # the loose tolerance of a huge point
            return Verdict("bad_point", "objective %.12g beats the optimum %.12g (%s); largest |x| %.3g"
                           % (obj, truth.obj, truth.how, size))
        if better:
            # a valid integer point beats scipy's optimum
            return Verdict("agree", settled="the run's point (%.12g) beats scipy's %.12g (%s)" % (obj, truth.obj,
                                                                                                 truth.how))
        if linear and truth.x is not None and rows_dependent_but_for_rounding(model) \
                and float(np.max(np.abs(truth.x))) > 1e6 * max(1.0, size):
            # the exact optimum lies far out along rows that are dependent
            # but for their rounding; the run's holds for the rows as meant
            return Verdict("open", "objective %.12g, exact optimum %.12g at a point of %.3g along rows dependent "
                           "but for their rounding" % (obj, truth.obj, float(np.max(np.abs(truth.x)))))
        return Verdict("wrong", "objective %.12g, optimum %.12g (%s); largest |x| %.3g" % (obj, truth.obj,
                                                                                           truth.how, size))
    if status == FEASIBLE:  # no point handed back
        if t == INFEASIBLE:
            return Verdict("wrong", "10 on an infeasible model (%s)" % truth.how)
        return Verdict("agree")
    if status == INFEASIBLE:
        if t == INFEASIBLE:
            return Verdict("agree")
        if BY_ROUNDING in truth.how and not relax:
            # the exact decision: a point exists only once the sides are widened by their rounding
            return Verdict("agree", settled="20 is the exact verdict; the truth's point needs sides widened (%s)"
                           % truth.how)
        if truth.x is not None and point_problems(model, truth.x, relax):
            return Verdict("open", "20 while scipy's point fails: %s" % point_problems(model, truth.x, relax)[0])
        return Verdict("wrong", "20 on a feasible model (%s)" % ("optimum %.10g" % truth.obj
                                                               if truth.obj is not None else truth.how))
    # UNBOUNDED
    if t == UNBOUNDED:
        return Verdict("agree")
    if t == INFEASIBLE:
        return Verdict("wrong", "22 on an infeasible model (%s)" % truth.how)
    return Verdict("wrong", "22 on a bounded model (optimum %s)" % truth.obj)


# --------------------------------------------------------------------------- files


def _num(v):
    if v == INF:
        return "1e+30"
    if v == -INF:
        return "-1e+30"
    return repr(float(v)) if v != int(v) or abs(v) >= 1e15 else str(int(v))


def _field(text, width):
    return text.ljust(width)


def mps_text(model):
    """Fixed-format MPS (names of at most 8 characters)."""
    n, m = model.n, model.m
    lines = ["NAME          %s" % model.name.upper()[:8]]
    if model.maximize:
        lines += ["OBJSENSE", "    MAX"]
    lines.append("ROWS")
    lines.append(" N  OBJ")
    form = model.variant.get("range_form", 0)
    kinds, rhs, rng = [], [], []
    for i in range(m):
        l, u = model.rlo[i], model.rup[i]
        if l == u:
            kinds.append("E"), rhs.append(l), rng.append(None)
        elif l == -INF and u == INF:
            kinds.append("N"), rhs.append(0.0), rng.append(None)
        elif l == -INF:
            kinds.append("L"), rhs.append(u), rng.append(None)
        elif u == INF:
            kinds.append("G"), rhs.append(l), rng.append(None)
        else:  # the four ways to write a range
            w = u - l
            f = form
            if l + w != u or u - w != l:
                # the width loses a side to rounding (a side of 1e19 beside one of -96): the side
                # that keeps its value is the one written
                f = 1 if abs(u) <= abs(l) else 0
            kinds.append("GLEE"[f]), rhs.append((l, u, l, u)[f]), rng.append((w, w, w, -w)[f])
    for i in range(m):
        lines.append(" %s  R%d" % (kinds[i], i))
    lines.append("COLUMNS")
    in_int = False
    semi = model.semi if model.semi is not None else np.zeros(n, bool)
    for j in range(n):
        if model.integer[j] and not semi[j] and not in_int:
            lines.append("    MARKER                 'MARKER'                 'INTORG'")
            in_int = True
        elif (not model.integer[j] or semi[j]) and in_int:
            lines.append("    MARKER                 'MARKER'                 'INTEND'")
            in_int = False
        cells = [("OBJ", model.c[j])] if model.c[j] else []
        cells += [("R%d" % i, model.a[i, j]) for i in range(m) if model.a[i, j]]
        if not cells:
            cells = [("OBJ", 0.0)]
        for name, v in cells:
            lines.append("    %s  %s  %s" % (_field("X%d" % j, 8), _field(name, 8), _num(v)))
    if in_int:
        lines.append("    MARKER                 'MARKER'                 'INTEND'")
    lines.append("RHS")
    if model.offset:
        lines.append("    RHS       OBJ       %s" % _num(-model.offset))
    for i in range(m):
        if rhs[i] and kinds[i] != "N":
            lines.append("    RHS       %s  %s" % (_field("R%d" % i, 8), _num(rhs[i])))
    if any(r is not None for r in rng):
        lines.append("RANGES")
        for i in range(m):
            if rng[i] is not None:
                lines.append("    RNG       %s  %s" % (_field("R%d" % i, 8), _num(rng[i])))
    lines.append("BOUNDS")
    for j in range(n):
        name = _field("X%d" % j, 8)
        l, u = model.lo[j], model.up[j]
        if semi[j]:
            # the type's record carries the upper bound
            lines.append(" LO BND       %s  %s" % (name, _num(l)))
            lines.append(" %s BND       %s  %s" % ("SI" if model.integer[j] else "SC", name, _num(u)))
        elif model.binary[j] and l == 0 and u == 1:
            lines.append(" BV BND       %s" % name)
        elif l == u:
            lines.append(" FX BND       %s  %s" % (name, _num(l)))
        elif l == -INF and u == INF:
            lines.append(" FR BND       %s" % name)
        else:
            if l == -INF:
                lines.append(" MI BND       %s" % name)
            elif l != 0 or u < 0 or model.integer[j]:
                lines.append(" LO BND       %s  %s" % (name, _num(l)))
            if u < INF:
                lines.append(" UP BND       %s  %s" % (name, _num(u)))
            elif model.integer[j]:
                lines.append(" PL BND       %s" % name)
    if model.q is not None:
        lines.append("QUADOBJ")
        for j in range(n):
            for i in range(j, n):
                if model.q[i, j]:
                    lines.append("    %s  %s  %s" % (_field("X%d" % j, 8), _field("X%d" % i, 8), _num(model.q[i, j])))
    lines.append("ENDATA")
    return "\n".join(lines) + "\n"


def _terms(coefs, names):
    out = []
    for v, name in zip(coefs, names):
        if v:
            out.append(("- " if v < 0 else "+ ") + "%s %s" % (_num(abs(v)), name))
    return " ".join(out) if out else "0 %s" % names[0]


def lp_text(model, split_ranges=None):
    """CPLEX-style LP. Every column appears in the objective (zeros too), so
    the columns are created in their order. A ranged row is written
    "lo <= terms <= hi", or as two rows with `split_ranges` (the library's
    reader knows no other form); None takes the model's own choice."""
    n, m = model.n, model.m
    if split_ranges is None:
        split_ranges = model.variant.get("range_form", 0) % 2 == 1
    names = ["x%d" % j for j in range(n)]
    lines = ["\\ %s" % model.name, "Maximize" if model.maximize else "Minimize"]
    obj = " obj: " + " ".join(("- " if v < 0 else "+ ") + "%s %s" % (_num(abs(v)), nm) for v, nm in zip(model.c, names))
    if model.offset:
        obj += " %s %s" % ("-" if model.offset < 0 else "+", _num(abs(model.offset)))
    if model.q is not None:
        quad = []
        for i in range(n):
            for j in range(i, n):
                v = model.q[i, j] * (1.0 if i == j else 2.0)
                if v:
                    term = "%s ^ 2" % names[i] if i == j else "%s * %s" % (names[i], names[j])
                    quad.append(("- " if v < 0 else "+ ") + "%s %s" % (_num(abs(v)), term))
        if quad:
            obj += " + [ " + " ".join(quad) + " ] / 2"
    lines.append(obj)
    lines.append("Subject To")
    for i in range(m):
        l, u = model.rlo[i], model.rup[i]
        body = _terms(model.a[i], names)
        if l == u:
            lines.append(" r%d: %s = %s" % (i, body, _num(l)))
        elif l == -INF and u == INF:
            lines.append(" r%d: %s >= -1e+30" % (i, body))
        elif l == -INF:
            lines.append(" r%d: %s <= %s" % (i, body, _num(u)))
        elif u == INF:
            lines.append(" r%d: %s >= %s" % (i, body, _num(l)))
        elif split_ranges:
            lines.append(" r%d: %s >= %s" % (i, body, _num(l)))
            lines.append(" r%d_up: %s <= %s" % (i, body, _num(u)))
        else:
            lines.append(" r%d: %s <= %s <= %s" % (i, _num(l), body, _num(u)))
    lines.append("Bounds")
    semi = model.semi if model.semi is not None else np.zeros(n, bool)
    two_sided = model.variant.get("lp_bounds", 0)
    for j in range(n):
        l, u = model.lo[j], model.up[j]
        if model.binary[j] and l == 0 and u == 1:
            continue
        if l == -INF and u == INF:
            lines.append(" %s free" % names[j])
        elif l == u:
            lines.append(" %s = %s" % (names[j], _num(l)))
        elif l == -INF:
            lines.append(" -inf <= %s <= %s" % (names[j], _num(u)))
        elif u == INF:
            lines.append(" %s >= %s" % (names[j], _num(l)))
        elif two_sided or model.integer[j] or semi[j]:
            lines.append(" %s <= %s <= %s" % (_num(l), names[j], _num(u)))
        else:
            lines.append(" %s >= %s" % (names[j], _num(l)))
            lines.append(" %s <= %s" % (names[j], _num(u)))
    bins = [names[j] for j in range(n) if model.binary[j] and model.lo[j] == 0 and model.up[j] == 1 and not semi[j]]
    gens = [names[j] for j in range(n) if model.integer[j] and names[j] not in bins and not semi[j]]
    if gens:
        lines += ["General", " " + " ".join(gens)]
    if bins:
        lines += ["Binary", " " + " ".join(bins)]
    for section, kind in (("Semi-Continuous", False), ("Semi-Integer", True)):
        cols = [names[j] for j in range(n) if semi[j] and model.integer[j] == kind]
        if cols:
            lines += [section, " " + " ".join(cols)]
    lines.append("End")
    return "\n".join(lines) + "\n"


def to_store(model, tsm):
    """The model in an engine LP store."""
    s = tsm.lp_storage()
    n = model.n
    for j in range(n):
        s.add_var("x%d" % j)
        if model.semi is not None and model.semi[j]:
            (s.set_var_as_semi_int if model.integer[j] else s.set_var_as_semi)(j)
        elif model.binary[j]:
            s.set_var_as_binary(j)
        elif model.integer[j]:
            s.set_var_as_integer(j)
        s.set_var_bound_info(j, float(model.lo[j]), float(model.up[j]))
    for i in range(model.m):
        s.add_row_info(tsm.ineq_type.less_equal, "r%d" % i)
        s.set_row_borders(i, float(model.rlo[i]), float(model.rup[i]))
        for j in np.flatnonzero(model.a[i]):
            s.add_cell(i, int(j), float(model.a[i, j]))
    s.update_objective_size(n)
    for j in np.flatnonzero(model.c):
        s.add_objective_item(int(j), float(model.c[j]))
    if model.q is not None:
        s.init_objective_quad(n)
        for i in range(n):
            for j in range(i + 1):
                v = model.q[i, j] * (0.5 if i == j else 1.0)
                if v:
                    s.set_objective_quad_item(i, j, float(v))
    if model.offset:
        s.set_objective_offset(float(model.offset))
    s.set_maximization(bool(model.maximize))
    s.create_ineq_type_by_borders()
    s.set_model_name(model.name)
    return s


def to_json(model):
    d = {k: getattr(model, k) for k in model.__dataclass_fields__}
    for k, v in d.items():
        if isinstance(v, np.ndarray):
            d[k] = v.tolist()
    return json.dumps(d)


def from_json(text):
    d = json.loads(text)
    for k in ("c", "a", "rlo", "rup", "lo", "up", "q"):
        if d[k] is not None:
            d[k] = np.array(d[k], float)
    d["a"] = d["a"].reshape(-1, len(d["c"]))
    for k in ("integer", "binary"):
        d[k] = np.array(d[k], bool)
    if d.get("semi") is not None:
        d["semi"] = np.array(d["semi"], bool)
    return Model(**d)


def describe(model):
    """The model's data as Python text (for reproducers)."""
    def arr(v):
        return "[" + ", ".join(_num(x).replace("1e+30", "inf") for x in v) + "]"
    rows = []
    for i in range(model.m):
        cells = {int(j): float(model.a[i, j]) for j in np.flatnonzero(model.a[i])}
        rows.append("(%r, %s, %s)" % (cells, _num(model.rlo[i]).replace("1e+30", "inf"),
                                      _num(model.rup[i]).replace("1e+30", "inf")))
    out = ["%s %s [%s] %s%s" % (model.name, model.family, model.size_text(), "max" if model.maximize else "min",
                                (" (" + model.note + ")") if model.note else ""),
           "  cost %s offset %s" % (arr(model.c), _num(model.offset)),
           "  rows " + ", ".join(rows),
           "  lo %s up %s" % (arr(model.lo), arr(model.up))]
    if model.integer.any():
        out.append("  integer %s binary %s" % (list(np.flatnonzero(model.integer)), list(np.flatnonzero(model.binary))))
    if model.semi is not None and model.semi.any():
        out.append("  semi %s (semi-integer where integer)" % list(np.flatnonzero(model.semi)))
    if model.q is not None:
        out.append("  Q %s" % np.array2string(model.q, precision=4, max_line_width=200).replace("\n", ""))
    return "\n".join(out)


# --------------------------------------------------------------------------- dependent rows scaled; small unbounded LPs


def _scale_rows_and_columns(rng, model, low=-6.0, high=6.0):
    """Rows and columns scaled by 10^U(low, high) each (a column's bounds by
    the inverse): the doubles of the scaled cells break what held exactly
    before, such as a row that repeats another."""
    r = 10.0 ** rng.uniform(low, high, size=model.m)
    s = 10.0 ** rng.uniform(low, high, size=model.n)
    model.a = (model.a * r[:, None]) * s[None, :]
    model.rlo, model.rup = model.rlo * r, model.rup * r
    model.lo, model.up = model.lo / s, model.up / s
    model.c = model.c * s
    model.expect = model.known_obj = None
    model.note = (model.note + "; " if model.note else "") + "rows and columns scaled 10^U(%g,%g)" % (low, high)
    return model


def lp_scaled_dependent(rng, name):
    """A small LP (3-6 columns, 1-3 rows) with one or two more rows that
    repeat one of them (times -3..3 or 1/2) or add two, as an equality or a
    range around the same value or with the image of its sides; then rows
    and columns scaled by 10^U(-6,6). The verdict turns on the roundings of
    the scaling: it is decided in exact arithmetic on the numbers as given."""
    n, k = int(rng.integers(3, 7)), int(rng.integers(1, 4))
    lo, up, x0 = _columns(rng, n, (60, 25, 5, 5, 5), np.zeros(n, bool), False)
    a = _matrix(rng, k, n, 0.8, False)
    act = a @ x0
    rlo, rup = _rows(rng, act, (25, 25, 30, 20), _int_slack(rng, 4))
    for _ in range(int(rng.integers(1, 3))):
        if k >= 2 and rng.random() < 0.3:
            i, j = rng.choice(k, size=2, replace=False)
            row, value, sides = a[i] + a[j], act[i] + act[j], None
        else:
            i = int(rng.integers(k))
            f = float(rng.choice([-3.0, -2.0, -1.0, 0.5, 2.0, 3.0]))
            row, value = f * a[i], f * act[i]
            sides = (f * rlo[i], f * rup[i]) if f > 0 else (f * rup[i], f * rlo[i])
        how = int(rng.integers(3)) if sides is not None else int(rng.integers(1, 3))
        if how == 0:
            lo_r, up_r = sides
        elif how == 1:
            lo_r = up_r = value
        else:
            lo_r, up_r = value - float(rng.integers(0, 3)), value + float(rng.integers(1, 4))
        a = np.vstack([a, row])
        rlo, rup = np.append(rlo, lo_r), np.append(rup, up_r)
    model = _model(name, "lp", "lp_scaled_dependent", _cost(rng, n, False), a, rlo, rup, lo, up)
    return _scale_rows_and_columns(rng, model)


def lp_small_unbounded(rng, name):
    """A small unbounded LP (8-18 columns, 3-6 rows, most rows tight at the
    point the model is built on, in a share a row twice and the whole scaled
    by 10^U(-3,3)): a ray column, a free pair or a free column of no row on
    a degenerate base, for the primal's second phase."""
    n, m = int(rng.integers(8, 19)), int(rng.integers(3, 7))
    a = _matrix(rng, m, n, rng.uniform(0.25, 0.6), False)
    lo, up, x0 = _columns(rng, n, (35, 25, 10, 15, 15), np.zeros(n, bool), False)
    rlo, rup = _rows(rng, a @ x0, (30, 30, 30, 10), lambda: 0.0 if rng.random() < 0.7 else float(rng.integers(1, 4)))
    model = _model(name, "lp", "lp_small_unbounded", _cost(rng, n, False), a, rlo, rup, lo, up)
    if rng.random() < 0.4:
        i = int(rng.integers(m))
        _append_rows(model, model.a[i] * 2.0, [model.rlo[i] * 2.0], [model.rup[i] * 2.0])
    model = lp_unbounded(rng, name, base=model, family="lp_small_unbounded")
    if rng.random() < 0.3:
        _scale_rows_and_columns(rng, model, -3.0, 3.0)
        model.expect = UNBOUNDED
    return model


SEPARATE_FAMILIES.update({
    "lp_scaled_dependent": ("lp", lp_scaled_dependent, "sd"),
    "lp_small_unbounded": ("lp", lp_small_unbounded, "su"),
})


if __name__ == "__main__":
    import sys

    if sys.argv[1:] == ["serve"]:
        _serve()
