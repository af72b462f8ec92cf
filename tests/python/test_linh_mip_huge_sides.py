"""LINH's MIP with a free row beside its upper half and a row side of
-3e19 its terms never reach: searched without CBC's preprocessing (as near
the library's limits, or with linh.presolve off), the free row led the
mixed-integer rounding cuts past the optimum and every road answered 30 at 58
where (0, 1, 6, 0, 4, 3, 17) gives 64. Huge sides, reachable or not, huge
bounds elsewhere and free rows must leave the optimum where it is, on every
road and on small models with such rows added (checked by enumeration)."""

import itertools
import math
import os

import numpy as np
import pytest

import norlet.tesmire as tsm
import oracle_models as om
from test_linh_library_limits import run_roads
from test_linh_mip_verdicts import ALL_ROADS

I = math.inf
FIXTURE = os.path.join(os.path.dirname(__file__), "..", "data", "mip_huge_side_split.lp")

# tests/data/mip_huge_side_split.lp, its maximum as the minimum of the negated costs
SPLIT = dict(c=[-7, 2, -8, 0, 4, 0, -2],
             a=[[5, -7, 0, 0, -5, 9, 0], [-7, -9, 5, 0, 0, 1, -1], [8, 9, 0, -1, 0, 0, -8], [8, 9, 0, -1, 0, 0, -8],
                [0, 0, 0, -9, 0, 5, 0], [0, 0, 0, -9, 0, 5, 0], [0, 0, 0, 0, 0, 1, 0]],
             rlo=[-I, 7, -1e20, -I, 11, -I, -3e19], rup=[3, I, I, -36, I, 18, I],
             lo=[0, 1, -2, -4, 2, 3, 4], up=[0, I, 6, I, 7, 4, I], integer=[0, 0, 1, 1, 1, 1, 0])


def split_model(last=None, extra=None, **change):
    """The fixture's model; `last`: (cells {column: value}, lo, up) in place
    of its last row; `extra`: (lo, up) of a continuous column x7 without cost."""
    d = dict(SPLIT, **change)
    c, a, lo, up, integer = list(d["c"]), [list(r) for r in d["a"]], list(d["lo"]), list(d["up"]), list(d["integer"])
    rlo, rup = list(d["rlo"]), list(d["rup"])
    if extra is not None:
        c, lo, up, integer = c + [0], lo + [extra[0]], up + [extra[1]], integer + [0]
        a = [r + [0] for r in a]
    if last is not None:
        cells, rlo[-1], rup[-1] = last
        a[-1] = [cells.get(j, 0) for j in range(len(c))]
    return om._model("mip_huge_side_split", "mip", "limits", c, a, rlo, rup, lo, up, integer)


@pytest.mark.parametrize("change", [
    pytest.param({}, id="free_row_and_huge_side"),
    pytest.param({"rlo": [-I, 7, -1e20, -I, 11, -I, -I]}, id="free_row"),
    pytest.param({"rlo": [-I, 7, -I, -I, 11, -I, -3e19]}, id="huge_side"),
    pytest.param({"rlo": [-I, 7, -1e25, -I, 11, -I, -1e12]}, id="sides_past_the_limits"),
    # x1 and x6 have no upper bound: the sides stay, the model is near the limits
    pytest.param({"last": ({1: 1, 6: -1}, -3e19, I)}, id="reachable_lower_side"),
    pytest.param({"last": ({1: -1, 6: 1}, -I, 1e10)}, id="reachable_upper_side"),
    pytest.param({"last": ({1: 1, 6: -1}, -1e15, 1e15)}, id="reachable_range"),
    pytest.param({"last": ({5: 1, 7: 1}, -3e19, I), "extra": (-6e19, 6e19)}, id="reachable_within_bounds"),
    pytest.param({"last": ({5: 1, 7: -1}, 1e12, 1e12), "extra": (-I, I)}, id="huge_equality"),
    pytest.param({"last": ({5: 1}, -I, I), "extra": (-1e12, I)}, id="huge_bound_elsewhere"),
])
def test_split_rows_with_huge_sides_keep_the_optimum(change, tmp_path):
    roads = ALL_ROADS + ["castorel", "linh+linh.presolve=off"]
    got = run_roads(split_model(**change), roads, str(tmp_path))
    wrong = {r: v for r, v in got.items() if v[0] != 30 or v[1] is None or abs(v[1] + 64) > 1e-6}
    assert not wrong, wrong


@pytest.mark.parametrize("reader", ["true", "false"])
def test_the_fixture_file_answers_its_maximum(reader):
    m = tsm.manager()
    try:
        assert m.init({"c": "(no)", "lp": FIXTURE, "log_console_enable": "false", "log_file_enable": "false"})
        assert m.set_params({"linh.algorithm_enable": "true", "linh.time_limit": "20", "linh.use_bh_reader": reader})
        assert int(m.run()) == 30
        sol = m.get_lp_solution(tsm.algorithm_type.linh)
        assert sol.get_objective_value() == pytest.approx(64.0)
    finally:
        m.stop()


def brute_force(c, a, rlo, rup, box):
    best = None
    for x in itertools.product(*box):
        act = a @ np.array(x, float)
        if np.all(act >= rlo - 1e-9) and np.all(act <= rup + 1e-9):
            v = float(np.dot(c, x))
            best = v if best is None else min(best, v)
    return best


def huge_side_family(count=24, seed=284):
    """Small integer models in boxes, each with a free row (side -1e20) beside
    its upper half and a row whose side of -3e19 or 2e15 lies past its reach."""
    rng = np.random.default_rng(seed)
    out = []
    for k in range(count):
        n = int(rng.integers(2, 5))
        lo = rng.integers(-3, 1, n)
        up = lo + rng.integers(1, 5, n)
        a = rng.integers(-9, 10, (3, n)).astype(float)
        x0 = np.array([rng.integers(l, u + 1) for l, u in zip(lo, up)], float)
        act = a @ x0
        slack = rng.integers(0, 6, 3)
        rlo = [act[0] - slack[0], -1e20, -I, -3e19 if k % 2 else -I]
        rup = [I, I, act[1] + slack[1], I if k % 2 else 2e15]
        rows = np.vstack([a[0], a[1], a[1], a[2]])
        c = rng.integers(-9, 10, n).astype(float)
        box = [range(int(l), int(u) + 1) for l, u in zip(lo, up)]
        out.append((om._model("huge_side_%d" % k, "mip", "limits", c, rows, rlo, rup, lo, up, [1] * n),
                    brute_force(c, rows, np.array(rlo), np.array(rup), box)))
    return out


FAMILY = huge_side_family()


@pytest.mark.parametrize("k", range(len(FAMILY)))
def test_small_models_with_huge_sides_match_enumeration(k, tmp_path):
    model, best = FAMILY[k]
    got = run_roads(model, ALL_ROADS, str(tmp_path))
    wrong = {r: v for r, v in got.items() if v[0] != 30 or v[1] is None or abs(v[1] - best) > 1e-6}
    assert not wrong, (best, wrong)
