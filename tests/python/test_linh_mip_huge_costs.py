"""LINH's MIP with costs of 1e9 and more: the library's dual ended the
relaxation "optimal" with x0 at its lower bound although its cost still
improved upwards, and the search proved that point optimal (30 at -3e11
where (7, -2) gives -7e11). Every road must answer the best integer point
of a small box, as an optimum or as a feasible point; costs spanning 1e15
and more, where a column of a small cost reaches far, their optimum."""

import itertools
import json
import math
import subprocess
import sys

import numpy as np
import pytest

import norlet.tesmire as tsm
import oracle_lattice as ol
import oracle_models as om
import oracle_roads as orr
from child_helpers import child_env
from test_linh_library_limits import run_roads
from test_linh_mip_verdicts import ALL_ROADS

I = math.inf
# 13 <= 3 x0 + x1 <= 20, -3e9 <= 6 x0 <= 3e9, x0 >= 3, x1 >= -2, both integer
ROWS = [[3, 1], [6, 0]]
ROW_LO, ROW_UP = [13, -3e9], [20, 3e9]
COL_LO, COL_UP = [3, -2], [I, I]
# every integer point of the model lies in it (x0 <= 22/3, x1 <= 20 - 9)
BOX = (range(3, 11), range(-2, 15))


def best_in_box(cost, maximize):
    sense = -1.0 if maximize else 1.0
    values = [sense * (cost[0] * x0 + cost[1] * x1) for x0, x1 in itertools.product(*BOX)
              if all(lo <= a0 * x0 + a1 * x1 <= up for (a0, a1), lo, up in zip(ROWS, ROW_LO, ROW_UP))]
    return sense * min(values)


@pytest.mark.parametrize("maximize", [False, True], ids=["min", "max"])
# x1's cost of 1 beside x0's moves it off -2 (to -1 at x0 = 7)
@pytest.mark.parametrize("small", [0.0, 1.0])
@pytest.mark.parametrize("scale", [1e9, 1e10, 1e11, 1e12, 1e13, 1e16])
def test_huge_costs_give_the_best_point_on_every_road(scale, small, maximize, tmp_path):
    cost = [scale, small] if maximize else [-scale, -small]
    truth = best_in_box(cost, maximize)
    model = om._model("huge_cost", "mip", "verdicts", cost, ROWS, ROW_LO, ROW_UP, COL_LO, COL_UP, [True, True],
                      maximize=maximize)
    got = run_roads(model, ALL_ROADS, str(tmp_path))
    wrong = ["%s: %s %s" % (road, *got[road]) for road in ALL_ROADS
             if got[road][0] not in (om.OPTIMUM, om.FEASIBLE) or got[road][1] is None
             or not math.isclose(got[road][1], truth, rel_tol=1e-12)]
    assert not wrong, "truth %s\n%s" % (truth, "\n".join(wrong))


def wide_cost_model(name, cost, rows, row_lo, row_up, col_lo, col_up, integer, maximize, offset):
    model = om._model(name, "mip", "verdicts", cost, rows, row_lo, row_up, col_lo, col_up, integer,
                      maximize=maximize)
    model.offset = offset
    model.variant = {"range_form": 0, "lp_bounds": 0}
    return model


# (model, optimum): a cost of 1e15 and more beside costs of about 1 on columns
# that reach 1e15 and beyond. Scaled for the search, the small costs fell
# below its dual tolerance and their columns stayed anywhere: 30 at 1.5e15
# (x0 at -13.7, not at -1.25e15) and 30 at -2.99e18 (x1 at -3e18, not at 0).
WIDE_COSTS = [
    (wide_cost_model("small_cost_far_column", [0.547, 7.566, 0, 1.5e15, 2.098, -1.323],
                     [[-2, 3, -1, 9, 2, 8], [8, 0, 0, 0, 0, 0]], [15.49, -1e16], [I, I],
                     [-I, -4, 3, 1, 5, -2], [I, -4, I, I, 5, 2], [False, True, True, False, True, True], False, -8.0),
     -0.547 * 1.25e15 + 7.566 * -4 + 1.5e15 + 2.098 * 5 - 1.323 * 2 - 8),
    (wide_cost_model("small_cost_far_bound", [-2, 1, 1e16], [[-2, -7, -4]], [-8], [I], [-3, -3e18, 0], [5, 0, 1],
                     [False, False, True], True, 0.0), 1e16 + 6),
]


@pytest.mark.parametrize("case", WIDE_COSTS, ids=lambda c: c[0].name)
def test_costs_spanning_1e15_and_more_answer_no_worse_optimum(case, tmp_path):
    """Every LINH MIP road answers the optimum, as 30 or as a feasible point
    (10) whose value is the optimum's."""
    model, optimum = case
    truth = om.Truth(om.OPTIMUM, optimum)
    wrong = []
    for road in ol.ROADS + [orr.ROAD_BY_NAME["linh"], orr.ROAD_BY_NAME["linh_castorel"]]:
        status, obj, x, seconds, expected = orr.run_road(road, model, str(tmp_path), tsm)
        verdict = orr.judge_run(road, model, truth, status, obj, x, seconds, expected)
        if verdict.category != "agree" or status not in (om.OPTIMUM, om.FEASIBLE) or \
                not math.isclose(obj, optimum, rel_tol=1e-9):
            wrong.append("%s: %s %s %s" % (road.name, status, obj, verdict.detail))
    assert not wrong, "optimum %r\n%s" % (optimum, "\n".join(wrong))


# rows of a small side whose other side is 1e17 and more: the search held
# 5 x1 <= 0 at x1 = 1 (beside -3e18) and 5 x0 >= 6 at x0 = 1 (beside 1.5e17)
# and answered 30 at those points
FAR_OTHER_SIDE = [
    wide_cost_model("upper_side_beside_3e18", [4, -8, 0, 1.5e19],
                    [[0, -2, 0, -6], [-6, 0, 3, 0], [0, 1, 0, -6], [0, 5, 0, 0], [-1, 0, 0, 0]],
                    [-I, -3, 22, -3e18, -I], [28, -3, I, 0, 1], [-3, -3e24, -1, -5], [2, 1, -1, 1],
                    [False, True, True, True], False, 0.0),
    wide_cost_model("lower_side_beside_1e17", [-9.193, 0.664, 5.436], [[0, -9, 8], [5, 0, 0]], [7, 6], [I, 1.5e17],
                    [1, -1, -1.5e23], [8, -1, 0], [True, True, True], True, 0.0),
]


@pytest.mark.parametrize("model", FAR_OTHER_SIDE, ids=lambda m: m.name)
def test_points_meet_small_sides_beside_huge_ones(model, tmp_path):
    """A point answered (30 or 10) meets each row's small side to its own
    tolerance, whatever the size of the other side."""
    wrong = []
    for road in ol.ROADS + [orr.ROAD_BY_NAME["linh"], orr.ROAD_BY_NAME["linh_castorel"]]:
        status, obj, x, _, _ = orr.run_road(road, model, str(tmp_path), tsm)
        if status not in (om.OPTIMUM, om.FEASIBLE):
            continue
        act = model.a @ np.asarray(x, float)
        misses = [i for i in range(model.m)
                  if (abs(model.rlo[i]) < 1e3 and act[i] < model.rlo[i] - 1e-6) or
                  (abs(model.rup[i]) < 1e3 and act[i] > model.rup[i] + 1e-6)]
        if misses:
            wrong.append("%s: %s %s at %s misses rows %s" % (road.name, status, obj, list(x), misses))
    assert not wrong, "\n".join(wrong)


# unbounded models with points: the search without the costs ended at points
# that miss a small side beside a border of 1e15 and more, and the run
# answered 20
FEASIBLE_BESIDE_FAR_SIDES = [
    wide_cost_model("free_integer_beside_1_5e15", [0, 0.882, 2.605, 4.173, 0, 9.33],
                    [[0, 0, -1, -8, 9, 3], [-9, -6, 0, 0, 0, 0], [0, -1, 0, 0, -5, 0], [4, 0, 0, 0, 0, 0]],
                    [14.82, -1.5e15, -4, -3e16], [I, 51, -2, I], [-5, -4, -4, -I, 0, -2], [-4, 4, -1, I, 3, -1],
                    [True, True, True, True, True, False], False, 0.0),
    wide_cost_model("free_integer_beside_1e15", [-1, -3, 8, -6, 9],
                    [[0, 8, 7, 0, -6], [-3, 0, 0, 0, -1], [0, 2, 0, -2, 0], [0, -3, 0, 6, -2]],
                    [25, -I, -1e15, -I], [25, -2, 3, 11], [0, 5, -3, 3, -I], [I, 7, 0, I, I],
                    [False, True, True, True, True], False, 0.0),
]


@pytest.mark.parametrize("model", FEASIBLE_BESIDE_FAR_SIDES, ids=lambda m: m.name)
def test_models_with_points_are_not_called_infeasible(model, tmp_path):
    got = {road.name: orr.run_road(road, model, str(tmp_path), tsm)[0]
           for road in ol.ROADS + [orr.ROAD_BY_NAME["linh"], orr.ROAD_BY_NAME["linh_castorel"]]}
    assert om.INFEASIBLE not in got.values(), got


# Searches near the library's limits that ran past every time limit:
# - max 8.776 x0 + 3e19 x4 + ...: the free integer x0 reaches about 3e18
#   under the side -1e19 of r4; the library's rounding heuristic, which never
#   looks at the clock, went on moving it;
# - min -2e18 x1 - 5 x0 - x2 with x1 up to about 6e15: the library's fast
#   depth-first search took thousands of nodes without a pivot, deaf to the
#   clock and to stops (19 s and more at a limit of 0.5 s on the parallel road)
PAST_THE_TIME_LIMIT = [
    wide_cost_model(
        "rounding_beside_1e19", [8.776, -7.171, -5.908, 1.226, 3e19, -2.364],
        [[0, 0, -5, 0, -8, 4], [1, 4, 0, 0, 0, -5], [0, 0, 4, 7, 3, 0], [0, 0, -5, 7, 7, 4], [-3, -5, -6, -1, 8, 0]],
        [39.1, -15, 41.77, 49.75, -1e19], [42.1, I, 42.77, I, -18.63], [-I, 0, -2, 3, -4, 0], [I, I, I, 8, -1, I],
        [True, True, False, False, True, True], True, 0.0),
    wide_cost_model("fast_search_beside_2e18", [-5, -2e18, -1], [[8, 2, 3], [1, 0, 0]], [-1e20, -1e25], [-13, I],
                    [-1.5e15, 2, 3], [-4, I, 7], [True, True, True], False, 0.0),
]

TIMED_CHILD = r"""
import json, sys
import oracle_models as om, oracle_roads as orr
import norlet.tesmire as tsm
model = om.from_json(sys.argv[1])
for road in json.loads(sys.argv[2]):
    status, obj, x, seconds, _ = orr.run_road(orr.ROAD_BY_NAME[road], model, ".", tsm, 0.5)
    problems = om.point_problems(model, x) if x is not None else []
    print(json.dumps([road, status, seconds, problems]), flush=True)
"""


@pytest.mark.parametrize("model", PAST_THE_TIME_LIMIT, ids=lambda m: m.name)
def test_search_near_the_limits_ends_within_its_time_limit(model, tmp_path):
    out = subprocess.run([sys.executable, "-c", TIMED_CHILD, om.to_json(model), json.dumps(ALL_ROADS)],
                         cwd=str(tmp_path), env=child_env(), capture_output=True, text=True, timeout=120)
    got = {road: (status, seconds, problems) for road, status, seconds, problems in map(json.loads, out.stdout.splitlines())}
    # run() alone, at a limit of 0.5 s
    wrong = ["%s: %s" % (road, got.get(road)) for road in ALL_ROADS
             if road not in got or got[road][0] not in (om.OPTIMUM, om.FEASIBLE, om.TIMEOUT) or got[road][1] > 3.0
             or got[road][2]]
    assert not wrong, "\n".join(wrong) + out.stderr[-300:]
