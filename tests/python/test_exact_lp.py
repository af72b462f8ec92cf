"""The oracle's exact rational LP solver (exact_lp): models with known
answers, then random models against scipy's HiGHS (well scaled) and against
an exact enumeration of vertices (tiny, any scale)."""

import itertools
import math
import random
from fractions import Fraction as F

import numpy as np
import pytest

import exact_lp as el
import oracle_models as om

I = math.inf
E = F(1, 2 ** 40)


def case(name, c, rows, lo, up, status, obj=None, x=None):
    """rows as (cells, left, right)."""
    return pytest.param(c, [r[0] for r in rows], [r[1] for r in rows], [r[2] for r in rows], lo, up, status, obj, x,
                        id=name)


KNOWN = [
    case("box corner", [-1, -1], [([1, 1], -I, 4)], [0, 0], [3, 3], el.OPTIMAL, -4),
    # parallel but for 2^-40: they meet at x0 = x1 = -2^40 only
    case("rows parallel but for 2^-40 meet far out", [1, 0], [([1, -1], 0, 0), ([1, -(1 + E)], 1, 1)], [-I, -I],
         [I, I], el.OPTIMAL, -2 ** 40, [-2 ** 40, -2 ** 40]),
    # x0 <= x1 and x0 >= 1 + (1 + 2^-40) x1: points only from x1 = -2^40 down
    case("rows parallel but for 2^-40, bounded", [-1, 0], [([1, -1], -I, 0), ([-1, 1 + E], -I, -1)],
         [-I, -I], [I, I], el.OPTIMAL, 2 ** 40, [-2 ** 40, -2 ** 40]),
    case("rows parallel but for 2^-40, unbounded", [1, 0], [([1, -1], -I, 0), ([-1, 1 + E], -I, -1)],
         [-I, -I], [I, I], el.UNBOUNDED),
    case("parallel rows that miss", [1, 0], [([1, -1], 1, 1), ([2, -2], 3, 3)], [-I, -I], [I, I], el.INFEASIBLE),
    # a vertex at 1e300 / 1e-300: rounding anywhere loses it
    case("huge and tiny cells", [-1, -1], [([1e-300, 0], -I, 1e-290), ([0, 1e300], -I, 3e300)], [0, 0], [I, I],
         el.OPTIMAL, -(F(1e-290) / F(1e-300) + F(3e300) / F(1e300))),
    case("costs of 1e19 and 1e-19", [1e19, 1e-19], [([1, 1], 1, I)], [0, 0], [I, I], el.OPTIMAL, F(1e-19), [0, 1]),
    # Beale's example: the largest reduced cost with the first ratio tie cycles on it
    case("Beale's cycling example", [F(-3, 4), 150, F(-1, 50), 6],
         [([F(1, 4), -60, F(-1, 25), 9], -I, 0), ([F(1, 2), -90, F(-1, 50), 3], -I, 0), ([0, 0, 1, 0], -I, 1)],
         [0] * 4, [I] * 4, el.OPTIMAL, F(-1, 20), [F(1, 25), 0, 1, 0]),
    case("empty row that holds", [1], [([0], -I, 3)], [-2], [I], el.OPTIMAL, -2, [-2]),
    case("empty row 0 >= 1", [1], [([0], 1, I)], [-2], [I], el.INFEASIBLE),
    case("no rows, free column", [1], [], [-I], [I], el.UNBOUNDED),
    case("free columns along an equality", [1, 1], [([1, -1], 3, 3), ([1, 1], -1, I)], [-I, -I], [I, I],
         el.OPTIMAL, -1),
    case("free column falls without end", [1, 0], [([1, -1], 3, 3)], [-I, -I], [I, I], el.UNBOUNDED),
    case("upper bound only", [1], [], [-I], [5.5], el.UNBOUNDED),
    case("upper bound only, cost up", [-1], [], [-I], [5.5], el.OPTIMAL, -5.5, [5.5]),
    case("bounds the wrong way round", [1], [], [2], [1], el.INFEASIBLE),
    case("fixed column in a range row", [1, 2], [([1, 1], 2, 3)], [1.5, 0], [1.5, 9], el.OPTIMAL, 2.5, [1.5, 0.5]),
    case("range row held at its top", [-1], [([2], -1, 3)], [-I], [I], el.OPTIMAL, F(-3, 2), [F(3, 2)]),
    # the second row repeats the first: an artificial stays basic at 0 after phase 1
    case("row written twice", [1, 2], [([1, 1], 2, 2), ([2, 2], 4, 4)], [0, 0], [I, I], el.OPTIMAL, 2, [2, 0]),
    case("degenerate vertex of many rows", [-1, -1],
         [([1, 0], -I, 1), ([0, 1], -I, 1), ([1, 1], -I, 2), ([2, 1], -I, 3), ([1, 2], -I, 3)], [0, 0], [I, I],
         el.OPTIMAL, -2, [1, 1]),
    case("cells near 2^53 and 2^63", [-1, 0], [([2 ** 53 + 1, -(2 ** 63)], -I, 1), ([0, 1], -I, 1)], [0, 0],
         [I, I], el.OPTIMAL, -F(1 + 2 ** 63, 2 ** 53 + 1)),
]


@pytest.mark.parametrize("c,a,rlo,rup,lo,up,status,obj,x", KNOWN)
def test_models_with_known_answers(c, a, rlo, rup, lo, up, status, obj, x):
    res = el.solve(c, a, rlo, rup, lo, up)
    assert res.status == status, res
    assert not el.check(c, a, rlo, rup, lo, up, res)
    if obj is not None:
        assert res.obj == F(obj)
    if x is not None:
        assert res.x == [F(v) for v in x]
    if status == el.UNBOUNDED:
        assert res.x is not None and res.ray is not None


def test_size_cap_and_time_budget_answer_undecided():
    n = el.MAX_COLUMNS + 1
    assert el.solve([1] * n, [], [], [], [0] * n, [1] * n).status == el.UNDECIDED
    # phase 1 needs pivots; none are allowed
    res = el.solve([1, 1], [[1, 1]], [1], [1], [0, 0], [I, I], seconds=-1.0)
    assert res.status == el.UNDECIDED and "budget" in res.why
    with pytest.raises(ValueError):
        el.solve([math.nan], [], [], [], [0], [1])


def _random_model(rng, n, m, values):
    c = [rng.choice(values) for _ in range(n)]
    a = [[rng.choice(values) if rng.random() < 0.7 else 0 for _ in range(n)] for _ in range(m)]
    rlo, rup = [], []
    for _ in range(m):
        kind = rng.randrange(4)
        v = rng.choice(values) * 3
        rlo.append(v if kind in (0, 2, 3) else -I)
        rup.append(v if kind == 3 else v + rng.randrange(0, 6) if kind in (1, 2) else I)
    lo, up = [], []
    for _ in range(n):
        kind = rng.randrange(4)
        v = rng.randrange(-3, 3)
        lo.append(v if kind in (0, 1) else -I)
        up.append(v + rng.randrange(0, 5) if kind in (0, 2) else I)
    return c, a, rlo, rup, lo, up


def test_random_integer_models_agree_with_highs():
    rng = random.Random(7)
    seen = set()
    for _ in range(150):
        n, m = rng.randrange(1, 8), rng.randrange(0, 7)
        c, a, rlo, rup, lo, up = _random_model(rng, n, m, list(range(-5, 6)))
        res = el.solve(c, a, rlo, rup, lo, up)
        assert not el.check(c, a, rlo, rup, lo, up, res)
        model = om._model("random", "lp", "random", c, a, rlo, rup, lo, up)
        if om._trivially_infeasible(model):  # bounds the wrong way round, an empty row excluding 0
            assert res.status == el.INFEASIBLE
            continue
        ref = om._linprog(model, np.array(c, float))
        want = {0: el.OPTIMAL, 2: el.INFEASIBLE, 3: el.UNBOUNDED}[ref.status]
        seen.add(want)
        assert res.status == want, (c, a, rlo, rup, lo, up)
        if want == el.OPTIMAL:
            assert math.isclose(float(res.obj), ref.fun, rel_tol=1e-9, abs_tol=1e-9)
    assert seen == {el.OPTIMAL, el.INFEASIBLE, el.UNBOUNDED}


def _best_vertex(c, a, rlo, rup, lo, up):
    """The least cost over the vertices (None when there is none), by
    solving every square subsystem of the tight sides exactly."""
    n = len(c)
    sides = []  # (cells, value, sign): sign * (cells . x - value) >= 0
    for row, l, u in zip(a, rlo, rup):
        sides += [(row, l, 1)] if l > -I else []
        sides += [(row, u, -1)] if u < I else []
    for j in range(n):
        e = [F(int(k == j)) for k in range(n)]
        sides += [(e, lo[j], 1), (e, up[j], -1)]
    sides = [([F(v) for v in s], F(b), g) for s, b, g in sides]
    best = None
    for pick in itertools.combinations(sides, n):
        rows = [list(s) + [b] for s, b, _ in pick]
        for col in range(n):
            p = next((i for i in range(col, n) if rows[i][col] != 0), None)
            if p is None:
                break
            rows[col], rows[p] = rows[p], rows[col]
            for i in range(n):
                if i != col and rows[i][col]:
                    f = rows[i][col] / rows[col][col]
                    rows[i] = [u - f * v for u, v in zip(rows[i], rows[col])]
        else:
            x = [rows[i][n] / rows[i][i] for i in range(n)]
            if all(g * (sum(u * v for u, v in zip(s, x)) - b) >= 0 for s, b, g in sides):
                val = sum(F(u) * v for u, v in zip(c, x))
                best = val if best is None or val < best else best
    return best


def test_tiny_random_models_of_any_scale_agree_with_their_vertices():
    rng = random.Random(11)
    # cells of very different sizes, and sides nearly parallel
    values = [F(k) for k in range(-3, 4)] + [F(1, 2 ** 40), F(-3, 2 ** 45), F(2 ** 50), F(1e19), 1 + F(1, 2 ** 40)]
    outcomes = set()
    for _ in range(120):
        n, m = rng.randrange(1, 4), rng.randrange(1, 4)
        c, a, rlo, rup, _, _ = _random_model(rng, n, m, values)
        # finite boxes: the model is bounded, its optimum at a vertex
        lo = [F(rng.randrange(-4, 1)) * rng.choice([1, 2 ** 30]) for _ in range(n)]
        up = [v + rng.choice([0, 1, F(1, 2 ** 40), 2 ** 40]) for v in lo]
        res = el.solve(c, a, rlo, rup, lo, up)
        assert not el.check(c, a, rlo, rup, lo, up, res)
        best = _best_vertex(c, a, rlo, rup, lo, up)
        outcomes.add(res.status)
        if best is None:
            assert res.status == el.INFEASIBLE
        else:
            assert res.status == el.OPTIMAL and res.obj == best
    assert outcomes == {el.OPTIMAL, el.INFEASIBLE}


def test_exact_truth_of_a_vertex_beyond_the_doubles_is_undecided():
    # rows parallel but for 2^-52 meet at 1e300 * 2^52
    case = om._model("far vertex", "lp", "known", [1.0, 0.0], [[1.0, -1.0], [1.0, -(1 + 2.0 ** -52)]],
                     [0.0, 1e300], [0.0, 1e300], [-I, -I], [I, I])
    t = om.exact_lp_truth(case)
    assert t.status == om.UNKNOWN and "beyond the doubles" in t.how
    assert t.x is not None and np.all(np.isinf(t.x))
