"""LINH's MIP verdicts where the library's answer does not stand: a
relaxation the dual simplex ends optimal at a far point although it is
unbounded (every MIP road answers 22, never an optimum at that point), and an
optimum of the preprocessed search carried back to a worse point of the
model (the search without the preprocessing finds the optimum), and a
search complete at its optimum whose root multipliers miss by their
rounding beside a bound of 3e11 (30, not 10). Each case
runs on its roads in a child interpreter and must give the verdict named
with it."""

import math

import pytest

import oracle_models as om
from test_linh_library_limits import assert_verdicts

I = math.inf
ALL_ROADS = ["linh", "linh_plps", "linh_pmip2", "linh_pmip8", "linh_mps_own", "linh_mps_lib", "linh_lp_own",
             "linh_lp_lib"]

# name: (cost, dense rows, row lo, row up, col lo, col up, integer, maximise, roads, status, objective)
CASES = {
    # y = z = t gains t and keeps the row; 30 at about 7.7e15 was reported
    "free_pair_max": ([0, 2, -1], [[-6, 5, -5]], [38], [I], [-I] * 3, [I] * 3, [1, 1, 1], True, ALL_ROADS, 22, None),
    "free_pair_min": ([0, -2, 1], [[-6, 5, -5]], [38], [I], [-I] * 3, [I] * 3, [1, 1, 1], False,
                      ["linh", "linh_pmip2", "castorel"], 22, None),
    # as generated; the search ended at x8 = -12345678900, a stand-in bound of the probing
    "free_pair_in_a_model": ([2, 4, 4, 9, 6, 0, -1, 2, -1],
                             [[5, 4, 0, -2, 7, 0, -7, 0, 0], [-9, -9, 1, -4, -2, 0, 1, 4, -4], [5, 0, 0, 2, 0, 6, 0, 0, 0],
                              [0, 0, -9, 0, 0, -6, 0, 5, -5], [6, 3, 6, 6, 3, 0, 0, 0, 0]],
                             [-I, -51, 38, 38, -19], [27, I, 38, I, I], [5, -1, -5, -4, -3, -I, -I, -I, -I],
                             [8, -1, 0, -4, 4, I, I, I, I], [1, 1, 0, 0, 0, 1, 1, 1, 1], True, ALL_ROADS, 22, None),
    # the pair held by y <= 10 and y - z <= 3: 2 y - z <= y + 3 = 13 (z still improves without a bound)
    "free_pair_held": ([0, 2, -1], [[-6, 5, -5], [0, 1, -1]], [38, -I], [I, 3], [-I] * 3, [I, 10, I], [1, 1, 1], True,
                       ALL_ROADS, 30, 13.0),
    # x0 = 5, x2 = 5, x1 = 40; the preprocessed search proved 80, its point carried back was (5, 35, 6) at 89
    "carried_back_point": ([7, 0, 9], [[7, 1, 5]], [100], [I], [5, -5, 5], [8, I, 12], [1, 1, 0], False,
                           ALL_ROADS + ["castorel"], 30, 80.0),
    # as generated, with rows without cells: (5, 0, 46, 5, -2) at 78; 87 was reported
    "carried_back_point_in_a_model": ([7, 0, 0, 9, 1], [[7, -8, 1, 5, 3], [0, -7, 0, 0, 4], [0] * 5, [0] * 5],
                                      [100, -8, -7, -I], [I, -8, I, I], [5, 0, -5, 5, -4], [8, I, I, 12, -2],
                                      [1, 1, 1, 0, 1], False, ALL_ROADS, 30, 78.0),
    # the bound 3e11 puts the model near the library's limits; the root's multiplier 7/6, rounded, left a
    # reduced cost of -9e-16 on that column, and its search, complete at the optimum -54, answered 10
    "completed_search_at_optimum": ([-9, 6, -7, 2], [[0, -6, 0, 1], [1, -1, -6, 4], [4, -1, 5, 2], [3, -3, 2, -5]],
                                    [24.5, -3.5, -I, 15.5], [I, I, 25, I], [0, -4, -2, -4], [2, -2, 3e11, 1],
                                    [1, 1, 1, 1], False, ALL_ROADS + ["castorel"], 30, -54.0),
}


def case_model(name):
    cost, a, rlo, rup, lo, up, ints, maximize = CASES[name][:8]
    return om._model(name, "mip", "verdicts", cost, a, rlo, rup, lo, up, [bool(k) for k in ints], maximize=maximize)


@pytest.mark.parametrize("name", list(CASES))
def test_mip_verdicts_on_every_road(name, tmp_path):
    roads, status, objective = CASES[name][8:]
    assert_verdicts(case_model(name), roads, status, objective, str(tmp_path))
