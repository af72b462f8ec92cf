"""Dense LPs at risk that end optimal (cells of every place spanning 1.3e8,
ranged rows, boxed columns): every VORN and LINH road decides them in
exact arithmetic by confirming its floating-point optimum from its own
basis, and answers the exact optimum. The small ones are checked against
the oracle's exact LP solver (exact_lp); the one at the size up to which
models are decided exactly (20 x 210), where the exact simplex alone takes
seconds, is decided in milliseconds (timed), its optimum the one the
exact simplex alone and exact_lp find. The library's readers are not among
the roads: they take some numbers a rounding off, another model."""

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


def dense_at_risk(rows, cols, seed):
    """Cells +-m 2^k (m in [1, 2), k in -13..13) everywhere, columns in
    [0, 10], each row's range around its activity at a point of the box."""
    rng = random.Random(seed)
    a = [[rng.choice((-1, 1)) * math.ldexp(rng.uniform(1, 2), rng.randint(-13, 13)) for _ in range(cols)]
         for _ in range(rows)]
    x0 = [rng.uniform(0, 10) for _ in range(cols)]
    rlo, rup = [], []
    for row in a:
        act = sum(v * x for v, x in zip(row, x0))
        size = 10 * sum(abs(v) for v in row)
        rup.append(act + rng.uniform(0, 0.05) * size)
        rlo.append(act - rng.uniform(0.05, 0.2) * size)
    c = [round(rng.uniform(-5, 5), 3) for _ in range(cols)]
    return om._model("dense_%dx%d_s%d" % (rows, cols, seed), "lp", "dense_at_risk", c, a, rlo, rup, [0.0] * cols,
                     [10.0] * cols)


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
