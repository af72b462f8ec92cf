"""Small LPs and MIPs (2-4 columns, cells of 1e-7 to 1e9) whose answers a
component handed over unchecked, against their exact verdicts (rational
simplex and enumeration of the integer columns):

- VORN took a relaxation's point as integral to its check tolerance (1e-4):
  an integer column at -4e-11 beside a cell of 7.12e8, or at -3.0000067 in an
  equality of 4.6e7, held rows no whole value meets (30 on infeasible MIPs);
- LINH's barrier ended "optimal" at a point of 9e12 on an unbounded LP whose
  ray (a cost of 3e-7) gains below the recession LP's threshold;
- the library's dual simplex called an LP optimal with a cost of 9e-7 on a
  free column reaching 6e6 taken for 0 (the objective 19 off, MIPs too);
- CBC's root LP lost a cell of 1.35e-7 beside 7 and the recession LP took a
  ray from it: a bounded MIP answered 22;
- a time limit that passed before the exact decision of a model at risk
  left the library's 30 on an infeasible LP as the answer;
- CBC's preprocessing declared a continuous column integer beside an
  inequality with a fractional side (-7 x0 + 6 x1 >= 23.53), and a search
  without it held a continuous column at the wrong end of its range (a cell
  of 9.64e6 beside 221): worse points answered as optima;
- the search took a relaxation's optimum whose integer column sat within
  its integer tolerance of a whole value beside a cell of 7.8e7 as integral
  (x1 = 3.99999965, where x1 = 4 misses the row by 27) and answered the worse
  point x1 = 4 as the optimum; so with linh.mip_feasibility_tolerance 1e-4
  at x1 = 1.99994.
"""

import math
from dataclasses import replace

import numpy as np
import pytest

import oracle_models as om
import oracle_roads as orr

INF = math.inf
VORN = ["vorn_dual", "vorn_primal", "vorn_mps", "vorn_lp"]
LINH_LP = ["linh", "linh_simplex", "linh_ipm", "linh_plps", "linh_mps_own", "linh_mps_lib", "linh_lp_own",
           "linh_lp_lib"]
LINH_MIP = ["linh", "linh_pmip2", "linh_plps", "linh_mps_own", "linh_mps_lib", "linh_lp_own", "linh_lp_lib",
            "linh_castorel"]


def _m(name, c, a, rlo, rup, lo, up, integer=(), binary=(), offset=0.0):
    n = len(c)
    kind = "mip" if integer else "lp"
    return om._model(name, kind, "checked", c, a, rlo, rup, lo, up, [j in integer for j in range(n)],
                     [j in binary for j in range(n)], offset=offset)


MODELS = {
    # x0 binary at -4e-11 holds row 0 (7.12e8 x0 ... <= -61.2002) that x0 = 0 misses by 0.028
    "integral_by_tolerance": _m("integral_by_tolerance", [-90800.0, -44900.0, 6.692, -5.0],
                                [[712000000.0, 7.0, 7.78e-05, 4.0], [1.59e-06, 9.0, 0.0, -567000000.0]],
                                [-INF, 816480000.0], [-61.2002, 816480000.0], [0.0, -7.916, -4.0, -2.0],
                                [1.0, -7.916, -2.0, 0.0], integer=(0, 2), binary=(0,)),
    # the relaxation's optimum leaves x3 at -3.0000067: x3 = -3 misses row 0 by 308
    "near_integral": _m("near_integral", [603.0, 7.86, 6.0, -73000000.0],
                        [[-1810.0, 9.0, 0.0, 46200000.0], [299000.0, 0.0476, 3.0, 0.0]],
                        [-138600000.0, -62787.3], [-138600000.0, -62787.3], [-1.0, -8.0, 1.0, -4.0],
                        [INF, 1.0, 10.0, -3.0], integer=(3,)),
    # an unbounded LP: x2 down, x1 along by 7 / 925000, gains 3e-7 per unit
    "slow_ray": _m("slow_ray", [-1.725, 0.0, 3e-07], [[1.583, -925000.0, 7.0]], [925004.0], [925005.0],
                   [5.0, -INF, -INF], [5.0, 2.0, INF]),
    # x0's cost of -9.02e-7 reaches 6.19e6 before row 1 binds
    "free_small_cost": _m("free_small_cost", [-9.02e-07, 0.0, 0.0, 1.0],
                          [[-9.0, 1.86, -4.88e-06, 0.0], [2.121, -4.0, -9.0, 0.0]],
                          [-678291792.914619, -INF], [-404228205.08538103, 1177129696.3508286],
                          [-INF, -291000000.0, 0.0, 2.0], [INF, -290999993.0, 1.0, 3.0]),
    # x2 (cost -9) is held by 1.35e-7 x2 in row 0 with x0 >= -5
    "small_cell_bound": _m("small_cell_bound", [0.000158, 0.0, -9.0, 0.0], [[7.0, 0.0, 1.35e-07, 5.0]],
                           [-33.006191832031135], [-14.993808167968865], [-5.0, -4.0, 9.0, 2.0],
                           [INF, -2.0, INF, 2.0], integer=(1,)),
    # x0 = -3 - (26.52 + 0.00919 x3) / 3.06e8 is below its lower bound -3 for every x3 in [-4, 3]
    "at_risk_infeasible": _m("at_risk_infeasible", [0.0, 0.0, 0.252, -4.0], [[-306000000.0, 0.0, -6.63, -0.00919]],
                             [918000000.0], [918000000.0], [-3.0, -5.0, 4.0, -4.0],
                             [-0.7919999999999998, INF, 4.0, 3.0], offset=1.0),
    "made_integer": _m("made_integer", [9.0, -7.0], [[-7.0, 6.0]], [23.53044435539552], [INF], [-INF, -INF],
                       [-1.0, INF], integer=(1,)),
    "continuous_short": _m("continuous_short", [-9.0, 1.0], [[-3.76, 9.0], [221.0, 0.0], [9640000.0, 0.0]],
                           [-3.6283549023458805, -532.7198681519476, -INF], [INF, -350.2801318480524,
                                                                             -15715581.576108946],
                           [-INF, -1.0], [INF, -1.0], integer=(1,)),
    "continuous_short_free": _m("continuous_short_free", [8.0, 0.0, 7.733, 9.0],
                                [[-7.0, 2.0, -9.356, 1380000.0], [4.0, 0.0, 951000.0, 3.787]],
                                [-6027818.608930876, -2160180.0715077235], [INF, -1643859.9284922762],
                                [-3.0, 0.0, -INF, -INF], [-2.0, 6.0, INF, INF], integer=(0, 3)),
    "large_integer_cell": _m("large_integer_cell", [4.454, -1.0, 7.0], [[0.0, 78000000.0, -9.0]], [-INF],
                             [312000000.0], [-1.0, 3.0, -3.0], [1.0, 5.0, 5.0], integer=(0, 1)),
    "loose_integrality": _m("loose_integrality", [-5.42e-05, -9.0, 7.539, 2.0],
                            [[-7.0, -3.0, 9.92e-05, 0.0], [2.95e-05, 0.0, 1.0, 0.0]],
                            [-12.9996, 2.198207562041768], [INF, 6.901852437958232], [1.0, 0.0, -INF, 3.0],
                            [77200001.0, 2.0, 5.0, 4.0], integer=(1, 3)),
}
for name in ("made_integer", "continuous_short"):
    MODELS[name].maximize = True
MODELS["free_small_cost_mip"] = _m("free_small_cost_mip", MODELS["free_small_cost"].c, MODELS["free_small_cost"].a,
                                   MODELS["free_small_cost"].rlo, MODELS["free_small_cost"].rup,
                                   MODELS["free_small_cost"].lo, MODELS["free_small_cost"].up, integer=(2, 3),
                                   binary=(2,))

# VORN, which solves LPs, refuses a MIP or proves its relaxation has no point
NO_MIP = (om.REFUSED, om.INFEASIBLE)
# the optimum, or a point at it not proven optimal
AT_OPTIMUM = (om.OPTIMUM, om.FEASIBLE)
# (model, roads, settings, status or statuses, objective): the exact verdicts
CASES = [
    ("integral_by_tolerance", VORN, {}, NO_MIP, None),
    ("integral_by_tolerance", ["linh"], {}, om.INFEASIBLE, None),
    ("near_integral", VORN, {}, NO_MIP, None),
    ("near_integral", ["linh"], {}, om.INFEASIBLE, None),
    ("slow_ray", ["linh_ipm"], {}, om.UNBOUNDED, None),
    ("slow_ray", ["linh_ipm"], {"linh.run_crossover": "false"}, om.UNBOUNDED, None),
    ("slow_ray", ["linh", "vorn_dual"], {}, om.UNBOUNDED, None),
    ("free_small_cost", LINH_LP + ["vorn_dual"], {}, om.OPTIMUM, -3.5836961256234985),
    ("free_small_cost_mip", LINH_MIP, {}, om.OPTIMUM, -3.5836961256234985),
    ("small_cell_bound", LINH_MIP, {}, om.OPTIMUM, -667079455.4695323),
    ("small_cell_bound", ["linh"], {"linh.presolve": "off"}, om.OPTIMUM, -667079455.4695323),
    ("at_risk_infeasible", ["linh"], {}, om.INFEASIBLE, None),
    # the limit passed before the exact decision: no verdict
    ("at_risk_infeasible", ["linh", "linh_plps"], {"linh.time_limit": "0"}, om.TIMEOUT, None),
    ("made_integer", LINH_MIP, {}, om.OPTIMUM, -28.82485702836567),
    ("continuous_short", ["linh"], {"linh.presolve": "off"}, AT_OPTIMUM, 20.69447426863135),
    ("continuous_short_free", ["linh"], {"linh.presolve": "off"}, AT_OPTIMUM, -77.56515516044823),
    ("continuous_short_free", ["linh", "linh_pmip2"], {}, AT_OPTIMUM, -77.56515516044823),
    ("large_integer_cell", LINH_MIP, {}, om.OPTIMUM, -28.454),
    ("large_integer_cell", ["linh"], {"linh.presolve": "off"}, om.OPTIMUM, -28.454),
    ("loose_integrality", ["linh"], {"linh.mip_feasibility_tolerance": "1e-4"}, om.OPTIMUM, 13.571891673850779),
]


def _case_id(case):
    name, roads, settings, _, _ = case
    return "%s-%s%s" % (name, roads[0], "".join("-%s=%s" % kv for kv in settings.items()))


@pytest.mark.parametrize("case", CASES, ids=_case_id)
def test_exact_verdicts_on_every_road(case, tmp_path):
    name, roads, settings, status, objective = case
    model = MODELS[name]
    wrong = []
    for road_name in roads:
        base = orr.ROAD_BY_NAME[road_name]
        road = replace(base, params=dict(base.params, **settings))
        got, obj, x, _, _ = orr.run_road(road, model, str(tmp_path))
        if got not in (status if isinstance(status, tuple) else (status,)):
            wrong.append("%s: %s (objective %s), not %s" % (road_name, got, obj, status))
            continue
        if got in (om.OPTIMUM, om.FEASIBLE, om.TIMEOUT) and x is not None:
            problems = om.point_problems(model, x)
            if problems:
                wrong.append("%s: point %s misses %s" % (road_name, list(x), problems))
                continue
            if not om.close(obj, model.objective(np.asarray(x))):
                wrong.append("%s: objective %r, %r at its point" % (road_name, obj, model.objective(x)))
        if got in (om.OPTIMUM, om.FEASIBLE) and objective is not None and not om.close(obj, objective, 1e-9):
            wrong.append("%s: objective %.15g, optimum %.15g" % (road_name, obj, objective))
    assert not wrong, "; ".join(wrong)


def test_vorn_hands_back_whole_values(tmp_path):
    # the relaxation's point leaves x2 at 2.9999935 (x0 at 5): rounded, it
    # misses the equality by 2 of 924050; VORN refuses, LINH finds x = (3, -5, 3, 4)
    model = _m("whole_values", [0.0, 0.0, 0.0, -5.34], [[0.0, -6.0, -2.0, 3.43], [-1.0, 9.0, -308000.0, 0.0]],
               [28.57073370859962, -924048.0], [40.00926629140038, -924048.0], [3.0, -5.0, 2.0, 3.0],
               [5.0, -5.0, 3.0, 4.0], integer=(0, 2))
    for road in VORN:
        status, obj, x, _, _ = orr.run_road(orr.ROAD_BY_NAME[road], model, str(tmp_path))
        assert status == om.REFUSED or (status == om.OPTIMUM and np.all(x[[0, 2]] == np.round(x[[0, 2]]))), \
            (road, status, x)
    status, obj, x, _, _ = orr.run_road(orr.ROAD_BY_NAME["linh"], model, str(tmp_path))
    assert status == om.OPTIMUM and om.close(obj, -21.36, 1e-9) and not om.point_problems(model, x)
