"""Small LPs whose rows repeat one another, scaled by 10^U(-6,6), and small
unbounded LPs: every LP road answers the exact decision of the numbers as
given (oracle_models' lp_scaled_dependent and lp_small_unbounded, judged by
oracle_roads; the library reader road's loaded model is compared number for
number with the engine reader's). bench/bench_oracle.py runs the full counts
(--family NAME=COUNT)."""

import itertools
import os
from fractions import Fraction

import numpy as np
import pytest

import exact_lp
import oracle_models as om
import oracle_roads as orr

INF = om.INF
LP_ROADS = [r.name for r in orr.roads_for("lp")]

# 5 columns, 4 rows, scaled by rows and columns; unscaled, r2 = -r1 and
# r3 = 3 r1 repeat r1. Rows r1 and r2 are dependent but for 8e-17 of their
# size: the floating solves and a rational simplex that does not keep the
# numbers exactly end elsewhere (-23.524, or -38 on numbers a rounding off).
SCALED = om._model(
    "scaled_dependent_rows", "lp", "fixture",
    [0.17105373216214612, 0.0003496740845957859, -15019.783599580602, 43.95292350954061, -21510.43342448385],
    [[-58893.68673298697, -481.57022326310926, 0.0, 0.0, -14812055973.049046],
     [-1.0787253146572627e-06, -2.2051684120842212e-09, 0.1894401318783631, -9.239422537707177e-05,
      -0.1356523986407086],
     [24.112360285527235, 0.049291339064692956, -4234487.362373804, 2065.255000808058, 3032189.441720829],
     [-1274.87803198536, -2.606150729194149, 223887452.3723114, -109194.96058452863, -160319092.04625222]],
    [-INF, -8.828894999429751e-05, 1973.4912517277749, -104343.19217821097],
    [-6197388.082645768, -8.828894999429751e-05, 1973.4912517277749, -101858.83045968214],
    [0.0] * 5, [116.92232462394622, 28598.058708181758, 0.0006657885537231862, 0.6825484542225746,
                0.0013946720369591929])
SCALED_OPTIMUM = 7.596465540416845


def vertex_optimum(model):
    """min c.x over every vertex of a model with boxed columns, in Fractions:
    each choice of m basic variables among columns and row activities, the
    others at a bound."""
    n, m = model.n, model.m
    a = [[Fraction(v) for v in row] for row in model.a]
    lo = [Fraction(v) for v in model.lo] + [None if v == -INF else Fraction(v) for v in model.rlo]
    up = [Fraction(v) for v in model.up] + [None if v == INF else Fraction(v) for v in model.rup]
    column = [[a[i][j] for i in range(m)] for j in range(n)] + \
             [[Fraction(-1 if i == k else 0) for i in range(m)] for k in range(m)]
    best = None
    for basis in itertools.combinations(range(n + m), m):
        rest = [v for v in range(n + m) if v not in basis]
        for values in itertools.product(*[sorted({b for b in (lo[v], up[v]) if b is not None}) for v in rest]):
            rhs = [-sum(column[v][i] * x for v, x in zip(rest, values)) for i in range(m)]
            x = _solve([[column[v][i] for v in basis] for i in range(m)], rhs)
            if x is None:
                break
            point = {**dict(zip(rest, values)), **dict(zip(basis, x))}
            if all((lo[v] is None or point[v] >= lo[v]) and (up[v] is None or point[v] <= up[v]) for v in point):
                obj = sum(Fraction(model.c[j]) * point[j] for j in range(n))
                best = obj if best is None else min(best, obj)
    return best


def _solve(rows, rhs):
    """Gauss-Jordan in Fractions; None for a singular system."""
    k = len(rhs)
    t = [row[:] + [b] for row, b in zip(rows, rhs)]
    for col in range(k):
        p = next((r for r in range(col, k) if t[r][col] != 0), None)
        if p is None:
            return None
        t[col], t[p] = t[p], t[col]
        for r in range(k):
            if r != col and t[r][col] != 0:
                f = t[r][col] / t[col][col]
                t[r] = [u - f * w for u, w in zip(t[r], t[col])]
    return [t[i][k] / t[i][i] for i in range(k)]


def test_the_exact_optimum_of_the_scaled_model_is_its_best_vertex():
    res = exact_lp.solve(list(SCALED.c), [list(r) for r in SCALED.a], list(SCALED.rlo), list(SCALED.rup),
                         list(SCALED.lo), list(SCALED.up))
    assert res.status == exact_lp.OPTIMAL and float(res.obj) == SCALED_OPTIMUM
    assert vertex_optimum(SCALED) == res.obj


@pytest.mark.parametrize("road", LP_ROADS)
def test_every_road_answers_the_exact_optimum_of_the_scaled_model(road, tmp_path):
    r = orr.ROAD_BY_NAME[road]
    status, obj, x, _, _ = orr.run_road(r, SCALED, str(tmp_path))
    if r.presolve_only:
        assert status == om.FEASIBLE
        return
    assert status == om.OPTIMUM and obj == pytest.approx(SCALED_OPTIMUM, rel=1e-9)
    assert orr.LOADED_DIFFERENCES == {}
    assert om.rounding_miss(SCALED, x) <= 1e-9


# the seeded share (family, index, seed): models of both families, and ones
# that went wrong before: sd51 on the presolve, sd113 on VORN and LINH (22,
# where the widened model is bounded), seed 7's sd175 on LINH (an
# unboundedness found after the exact decision) and sd415, sd440 on VORN
# (101 after no verdict held, the exact one being infeasible)
CASES = [("lp_scaled_dependent", i, 0) for i in list(range(24)) + [51, 113]] + \
        [("lp_scaled_dependent", i, 7) for i in (175, 415, 440)] + [("lp_small_unbounded", i, 0) for i in range(16)]


@pytest.fixture(scope="module")
def judged(tmp_path_factory):
    # in a folder of its own: the presolve's road reads the run's log files
    folder, back = str(tmp_path_factory.mktemp("scaled")), os.getcwd()
    os.chdir(folder)
    try:
        out = []
        for family, index, seed in CASES:
            model = om.make_model("lp", index, seed, family)
            out += orr.run_model(model, orr.roads_for("lp"), folder)
    finally:
        os.chdir(back)
    return out


@pytest.mark.parametrize("road", LP_ROADS)
def test_seeded_scaled_dependent_and_unbounded_lps_agree_with_the_exact_decision(road, judged):
    failures = ["%s %s: %d (%s) %s" % (o.model, o.family, o.status, o.category, o.detail)
                for o in judged if o.road == road and (o.category in ("wrong", "bad_point", "crash", "hang") or
                                                       (o.category == "refused" and not o.expected_refusal))]
    assert not failures, "\n".join(failures)
    # the unbounded family is decided: each model is unbounded or, scaled, open by its rounding
    unbounded = [o for o in judged if o.road == road and o.family == "lp_small_unbounded"]
    assert sum(o.category == "agree" for o in unbounded) >= len(unbounded) // 2
