"""LINH's MIP with costs of 1e9 and more: the library's dual ended the
relaxation "optimal" with x0 at its lower bound although its cost still
improved upwards, and the search proved that point optimal (30 at -3e11
where (7, -2) gives -7e11). Every road must answer the best integer point
of a small box, as an optimum or as a feasible point."""

import itertools
import math

import pytest

import oracle_models as om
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
