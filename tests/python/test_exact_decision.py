"""Dense LPs at risk that end optimal (cells of every place spanning 1.3e8,
ranged rows, boxed columns): every VORN and LINH road decides them in
exact arithmetic by confirming its floating-point optimum from its own
basis, and answers the exact optimum. The small ones are checked against
the oracle's exact LP solver (exact_lp); the one at the size up to which
models are decided exactly (20 x 210), where the exact simplex alone takes
seconds, is decided in milliseconds (timed), its optimum the one the
exact simplex alone and exact_lp find. Made infeasible (by 1e-6 of a row's
size) or unbounded, the same models are decided by proving the verdict from
the floating-point solve's basis, at the cap in milliseconds too. The
library's readers are not among the roads: they take some numbers a
rounding off, another model."""

import math
import random

import pytest

import exact_lp as el
import oracle_models as om
import oracle_roads as orr

ROADS = [orr.ROAD_BY_NAME[r] for r in ("vorn_dual", "vorn_primal", "vorn_mps", "vorn_lp", "linh", "linh_simplex",
                                       "linh_ipm", "linh_plps", "linh_mps_own", "linh_lp_own")]
# the barrier's point without its crossover has no basis: the library's crossover gives one
ROADS.append(orr.Road("linh_ipm_no_crossover", "linh", {"linh.solver": "ipm", "linh.run_crossover": "false"}))


def dense_at_risk(rows, cols, seed, kind="optimal"):
    """Cells +-m 2^k (m in [1, 2), k in -13..13) everywhere, columns in
    [0, 10], each row's range around its activity at a point of the box.
    infeasible: the last row is the rounded sum of the first two, its sides
    above the sum of theirs by 1e-6 of its size; unbounded: the last two
    columns have no upper bound, the second the first negated, and their
    sum lowers the cost by 0.5 a unit."""
    rng = random.Random(seed)
    a = [[rng.choice((-1, 1)) * math.ldexp(rng.uniform(1, 2), rng.randint(-13, 13)) for _ in range(cols)]
         for _ in range(rows)]
    x0 = [rng.uniform(0, 10) for _ in range(cols)]
    up = [10.0] * cols
    if kind == "unbounded":
        for row in a:
            row[-1] = -row[-2]
        up[-2] = up[-1] = om.INF
    rlo, rup = [], []
    for row in a:
        act = sum(v * x for v, x in zip(row, x0))
        size = 10 * sum(abs(v) for v in row)
        rup.append(act + rng.uniform(0, 0.05) * size)
        rlo.append(act - rng.uniform(0.05, 0.2) * size)
    c = [round(rng.uniform(-5, 5), 3) for _ in range(cols)]
    if kind == "infeasible":
        a[-1] = [u + v for u, v in zip(a[0], a[1])]
        size = 10 * sum(abs(v) for v in a[-1])
        rlo[-1] = rup[0] + rup[1] + 1e-6 * size
        rup[-1] = rlo[-1] + 0.1 * size
    if kind == "unbounded":
        c[-2], c[-1] = -1.0, 0.5
    name = "dense_%dx%d_s%d" % (rows, cols, seed) + ("" if kind == "optimal" else "_" + kind)
    return om._model(name, "lp", "dense_at_risk", c, a, rlo, rup, [0.0] * cols, up)


def _answer(road, model, folder):
    status, obj, x, seconds, _ = orr.run_road(road, model, folder)
    assert status == om.OPTIMUM, road.name
    assert om.point_problems(model, x) == [], road.name
    return obj, seconds


SMALL = [dense_at_risk(rows, cols, seed) for rows, cols, seed in ((10, 60, 1), (10, 60, 2), (6, 90, 3), (16, 30, 4))]


@pytest.mark.parametrize("model", SMALL, ids=lambda m: m.name)
def test_small_at_risk_optima_are_the_exact_ones(model, tmp_path):
    truth = el.solve(model.c, model.a, model.rlo, model.rup, model.lo, model.up, max_columns=100)
    assert truth.status == el.OPTIMAL
    # max -c'x has the same points and the optimum negated
    flipped = om._model(model.name + "_max", "lp", model.family, -model.c, model.a, model.rlo, model.rup, model.lo,
                        model.up, maximize=True)
    for road in ROADS:
        for m, want in ((model, float(truth.obj)), (flipped, -float(truth.obj))):
            obj, _ = _answer(road, m, str(tmp_path))
            assert obj == pytest.approx(want, rel=1e-12), (road.name, m.name)


AT_CAP = dense_at_risk(20, 210, 7)
# the exact simplex alone (399 pivots, 2.8 s) and exact_lp (52 s) agree on it
AT_CAP_OPTIMUM = -2642.529449179504


@pytest.mark.timed
@pytest.mark.parametrize("road", ROADS, ids=lambda r: r.name)
def test_at_risk_optimum_at_the_cap_is_decided_in_milliseconds(road, tmp_path):
    obj, seconds = _answer(road, AT_CAP, str(tmp_path))
    assert obj == pytest.approx(AT_CAP_OPTIMUM, rel=1e-12)
    # a float solve takes a few milliseconds, the check of its basis about as much
    assert seconds < 0.5


CODES = {el.INFEASIBLE: om.INFEASIBLE, el.UNBOUNDED: om.UNBOUNDED}
SMALL_NO_OPTIMUM = [dense_at_risk(rows, cols, seed, kind) for rows, cols, seed in ((10, 60, 1), (16, 30, 4))
                    for kind in (el.INFEASIBLE, el.UNBOUNDED)]


@pytest.mark.parametrize("model", SMALL_NO_OPTIMUM, ids=lambda m: m.name)
def test_small_at_risk_models_without_an_optimum_get_the_exact_verdict(model, tmp_path):
    truth = el.solve(model.c, model.a, model.rlo, model.rup, model.lo, model.up, max_columns=100)
    assert model.name.endswith(truth.status)
    for road in ROADS:
        status, _, _, _, _ = orr.run_road(road, model, str(tmp_path))
        assert status == CODES[truth.status], road.name


# infeasible and unbounded by construction (the rounding of the summed row
# is below 1e-15 of its size; the ray's cells cancel exactly); the exact
# simplex alone takes 1.5 to 4 s on such models
AT_CAP_NO_OPTIMUM = [dense_at_risk(20, 210, 7, kind) for kind in (el.INFEASIBLE, el.UNBOUNDED)]


@pytest.mark.timed
@pytest.mark.parametrize("road", ROADS, ids=lambda r: r.name)
@pytest.mark.parametrize("model", AT_CAP_NO_OPTIMUM, ids=lambda m: m.name)
def test_at_risk_infeasibility_and_unboundedness_at_the_cap_are_decided_in_milliseconds(model, road, tmp_path):
    status, _, _, seconds, _ = orr.run_road(road, model, str(tmp_path))
    assert status == (om.INFEASIBLE if model.name.endswith(el.INFEASIBLE) else om.UNBOUNDED)
    assert seconds < 0.5
