"""LINH's MIPs with general integers without an upper bound beside continuous columns whose lower bounds lie below
0, against scipy's milp: a 7-column model whose optimum -5 the search cut off (it answered 5), in forms that keep
that optimum, on the LINH roads; and a seeded slice of such MIPs."""

import math

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

import oracle_models as om
import oracle_roads as orr

I = math.inf
A = [[0, 5, 1, 5, -5, -5, 5], [4, 5, 1, 0, -4, 5, -3], [3, -3, -4, 0, 0, -3, -4], [2, -2, 2, -5, -4, 3, 4],
     [0, 0, -3, 1, 3, 0, 1], [3, 0, -2, 1, -4, -1, 2]]
ROW_LO = [-53, 48, -20, 1, 2, -13]
ROW_UP = [-53, I, -20, 24, 8, -13]
COST = [-1, 4, 6, 4, -4, 0, -5]
INTEGER = [True, True, True, True, True, False, True]
BINARY = [False] * 6 + [True]
# x = (5, 1, 2, 0, 4, 8, 0) holds every row with the objective -5


def model(name, lo, up, shift=0.0):
    """The model with column bounds lo, up; `shift` moves the continuous column x5 up by that much (its cells
    move the row sides with it)."""
    a = np.array(A, float)
    rlo = np.array(ROW_LO, float) + shift * a[:, 5]
    rup = np.array(ROW_UP, float) + shift * a[:, 5]
    return om._model(name, "mip", "known", COST, a, rlo, rup, lo, up, INTEGER, BINARY)


LO = [0, 0, 0, 0, 0, -3, 0]
UP = [I, 2.5, I, I, I, I, 1]
FORMS = [
    model("given", LO, UP),
    # x5 from 0: the same search cut the optimum off
    model("shifted", [0, 0, 0, 0, 0, 0, 0], UP, shift=3.0),
    # the integers' missing upper bounds at 1e9
    model("far_bounds", LO, [1e9, 2.5, 1e9, 1e9, 1e9, I, 1]),
    # bounds that hold the optimum with room: the search found it before too
    model("boxed", LO, [1000, 2.5, 1000, 1000, 1000, 1000, 1]),
]
LINH_ROADS = ["linh", "linh_pmip2", "linh_plps", "linh_mps_own", "linh_lp_own", "linh_castorel"]


def scipy_optimum(m):
    res = milp(m.c, constraints=LinearConstraint(m.a, m.rlo, m.rup), bounds=Bounds(m.lo, m.up),
               integrality=m.integer.astype(int))
    assert res.status == 0
    return res.fun


@pytest.mark.parametrize("road", LINH_ROADS)
@pytest.mark.parametrize("form", FORMS, ids=[f.name for f in FORMS])
def test_negative_bounded_continuous_column_keeps_the_optimum(form, road, tmp_path):
    assert scipy_optimum(form) == pytest.approx(-5.0, abs=1e-9)
    status, obj, x, _, _ = orr.run_road(orr.ROAD_BY_NAME[road], form, str(tmp_path))
    assert status == 30
    assert obj == pytest.approx(-5.0, abs=1e-9)
    assert om.point_problems(form, x) == []


@pytest.mark.parametrize("params", [{"linh.mip_heuristic_run_local_mip": "true"}, {"linh.presolve": "off"}],
                         ids=["local_mip", "no_preprocessing"])
def test_negative_bounded_continuous_column_keeps_the_optimum_with_other_settings(params, tmp_path):
    road = orr.Road("linh_settings", "linh", params)
    status, obj, x, _, _ = orr.run_road(road, FORMS[0], str(tmp_path))
    assert (status, obj) == (30, pytest.approx(-5.0, abs=1e-9))


SLICE = 24


def test_seeded_mips_with_negative_bounded_continuous_columns_agree_with_scipy(tmp_path):
    failures = []
    for i in range(SLICE):
        m = om.make_model("mip", i, 0, family="mip_negative_continuous")
        truth = om.truth_of(m)
        o = orr.judge_run(orr.ROAD_BY_NAME["linh"], m, truth, *orr.run_road(orr.ROAD_BY_NAME["linh"], m,
                                                                              str(tmp_path)))
        if o.category in ("wrong", "bad_point", "unknown"):
            failures.append("%s: %d (%s) %s\n%s" % (m.name, o.status, o.category, o.detail, om.describe(m)))
    assert not failures, "\n".join(failures)
