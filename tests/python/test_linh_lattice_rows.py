"""MIPs whose rows' cells share a factor, and the same rows scaled, on every
LINH MIP road with both gaps 0, judged against enumeration (oracle_lattice):
models whose optimum the search's probing cut off before, ranged rows with
one side far away, a row scaled out of its lattice, a row-scaled MIP with
continuous columns whose search completed at its optimum, and a seeded share
of the generated families (bench/bench_oracle.py --lattice-mips runs the full
count)."""

import numpy as np
import pytest

import norlet.tesmire as tsm
import oracle_lattice as ol
import oracle_models as om
import oracle_roads as orr

INF = om.INF


def model(name, c, a, rlo, rup, lo, up, maximize=False, integer=None):
    n = len(c)
    m = om._model(name, "mip", "fixture", np.array(c, float), np.array(a, float), np.array(rlo, float),
                  np.array(rup, float), np.array(lo, float), np.array(up, float),
                  np.ones(n, bool) if integer is None else np.array(integer, bool))
    m.maximize = maximize
    m.variant = {"range_form": 0, "lp_bounds": 0}
    return m


# (model, optimum or None for infeasible): a row whose range holds one or two
# multiples of its cells' factor
CUT_OFF_BEFORE = [
    (model("two_columns", [-5, 3], [[-2, 2]], [0], [1], [-1, -2], [1, 5], maximize=True), 2.0),
    (model("three_a", [1, -3, -4], [[-3, 3, 3]], [4], [6], [0, 0, -1], [6, 6, 1], maximize=True), -5.0),
    (model("three_b", [3, 1, -2], [[3, -3, -3]], [4], [6], [-1, -1, 0], [3, 1, 3]), 2.0),
    (model("four_a", [4, -3, 2, 1], [[-4, 4, 4, 4]], [5], [8], [0, -1, -1, -1], [3, 2, 6, 1]), -7.0),
    (model("four_b", [2, -3, 4, -2], [[-4, -4, 4, 4]], [-2], [1], [-1, -2, -2, -1], [4, 2, 6, 1]), -12.0),
    # a range of two lattice values: the search's probing fixed x1 past its optimum 1
    (model("range_of_two", [5, -2, 4, 3], [[-1, -2, 2, 0]], [1], [2], [4, -2, 4, 4], [6, 3, 6, 6]), 46.0),
    # the first one with its row scaled by 1.234567e5
    (model("two_columns_scaled", [-5, 3], [[-2 * 1.234567e5, 2 * 1.234567e5]], [0], [1.234567e5], [-1, -2], [1, 5],
           maximize=True), 2.0),
    # 6 x0 - 6 x2 + 6 x3 = 41 has no integer point; the presolve road's
    # presolved model had one, which failed its check (101)
    (model("equality_off_lattice", [0, -5, 2, 1], [[15, 5, -5, -10], [6, 0, -6, 6], [-15, 5, 0, -5]], [3, 41, -109],
           [7, 41, -103], [5, -5, 2, 5], [6, 2, 6, 6], maximize=True), None),
    # 0.6 x + y is a multiple of 0.2 at every integer point: none reaches 133.3
    (model("scaled_off_lattice", [1, 1], [[0.6, 1.0]], [133.3], [133.3], [0, 0], [300, 300]), None),
]
# ranged rows whose far side (-5e8, -1e6, -1e9) widened the near one onto
# the next lattice value: 101 on A and B, 30 at 1 on C (its row's terms of
# 5e8 cancel to 1 > 0.6), 0 on A's parallel road
FAR_SIDE = [
    (model("far_side_5e8", [1, 1], [[1, 1]], [-5e8], [0.6], [-10, -10], [10, 10], maximize=True), 0.0),
    (model("far_side_1e6", [1, 1], [[1, 1]], [-1e6], [0.9995], [-10, -10], [10, 10], maximize=True), 0.0),
    # the objective is the row's activity, a whole number <= 0.6: 0 at (500499, 501000)
    (model("far_side_1e9_large_terms", [1000, -999], [[1000, -999], [1, 0]], [-1e9, 5e5], [0.6, INF], [0, 0],
           [1e6, 1e6], maximize=True), 0.0),
    # the far side binds, itself off the lattice: 1000 x0 + x1 >= -1e9 + 0.4 keeps x0 = -1e6 only with x1 >= 1
    (model("far_side_binds", [1000, 1], [[1000, 1]], [-999999999.6], [0.6], [-1e6, -3], [0, 3]), -999999999.0),
]
# a range of that row that holds multiples of 0.2
ON_LATTICE = model("scaled_on_lattice", [1, 1], [[0.6, 1.0]], [133.1], [133.3], [0, 0], [300, 300])


@pytest.mark.parametrize("case", CUT_OFF_BEFORE + FAR_SIDE, ids=lambda c: c[0].name)
def test_small_mips_answer_their_optimum_on_every_road(case, tmp_path):
    m, optimum = case
    truth = (om.OPTIMUM, optimum) if optimum is not None else (om.INFEASIBLE, None)
    if np.prod(m.up - m.lo + 1) <= 20000:
        assert ol.enumerate_truth(m) == truth
    failures = []
    for road in ol.ROADS:
        status, obj, x, _, _ = orr.run_road(road, m, str(tmp_path), tsm)
        verdict = ol.judge(road, m, truth, status, obj, x)
        if verdict != "agree":
            failures.append("%s: %s" % (road.name, verdict))
    assert not failures, failures


def test_scaled_row_keeps_its_lattice_points(tmp_path):
    """133.1 <= 0.6 x + y <= 133.3 over integers: the sides move onto the
    multiples of 0.2 (133.2) and no point is lost."""
    m = ON_LATTICE
    x = np.arange(0, 301, dtype=float)
    y = np.ceil(133.1 - 0.6 * x - 1e-9)
    ok = (y >= 0) & (y <= 300) & (0.6 * x + y <= 133.3 + 1e-9)
    best = float((x + y)[ok].min())
    truth = (om.OPTIMUM, best)
    for road in ol.ROADS:
        status, obj, point, _, _ = orr.run_road(road, m, str(tmp_path), tsm)
        assert ol.judge(road, m, truth, status, obj, point) == "agree", (road.name, status, obj, point)


def test_row_scaled_mip_whose_search_completed_answers_its_optimum(tmp_path):
    """Rows scaled by factors 6e-5 to 1.5e6 put the model near the library's
    limits; its search completes at the optimum 620, which the twin with
    unscaled rows answers: 30 there too."""
    s = [1.2765004865616048, 0.35617885382516773, 26.184899475176554, 45364.51116412949, 5.7385041275766476e-05]
    a = np.zeros((5, 8))
    a[0, [2, 5]] = s[0]
    a[1, [3, 6]] = s[1]
    a[2, [4, 7]] = s[2]
    a[3, [2, 3, 4]] = s[3]
    a[3, 0] = -34 * s[3]
    a[4, [5, 6, 7]] = s[4]
    a[4, 1] = -31 * s[4]
    rlo = [7 * s[0], 25 * s[1], 9 * s[2], -INF, -INF]
    rup = [INF, INF, INF, 0, 0]
    scaled = model("row_scaled", [192, 167, 4, 14, 12, 26, 5, 19], a, rlo, rup, [0] * 8, [1, 1] + [INF] * 6,
                   integer=[True, True] + [False] * 6)
    twin = model("unscaled", scaled.c, a / np.array(s)[:, None], np.array(rlo) / s, np.array(rup) / s, scaled.lo,
                 scaled.up, integer=scaled.integer)
    for road in (ol.ROADS[0], ol.ROADS[2], ol.ROAD_BY_NAME["linh_lp_own"]):
        answers = [orr.run_road(road, m, str(tmp_path), tsm)[:2] for m in (scaled, twin)]
        assert answers[0][0] == answers[1][0] == om.OPTIMUM, (road.name, answers)
        assert answers[0][1] == pytest.approx(620.0) and answers[1][1] == pytest.approx(620.0), road.name


# models of each generated family in the share
SHARE = {"mip_lattice_rows": 60, "mip_row_scaled": 60, "mip_far_side": 40}


@pytest.mark.parametrize("family", list(ol.FAMILIES))
def test_seeded_share_of_the_enumerated_families(family, tmp_path):
    wrong, runs = ol.run_share(SHARE[family], 0, str(tmp_path), tsm, (family,))
    assert runs == SHARE[family] * len(ol.ROADS)
    assert not wrong, wrong[:10]
