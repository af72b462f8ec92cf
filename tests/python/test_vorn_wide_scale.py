"""Small dense LPs whose cells span 1e-8..1e8 (ranged rows, boxed columns) on
VORN's roads and LINH: the dual that went round two bases for ever, and the
optima both methods claimed short of the optimum just beyond the exact
decisions' cap (rows x (columns + 2 rows) > 5000), where no exact check runs,
and an infeasible one whose primal phase one ended without a proof."""

import gzip
import os
import shutil
import time
from fractions import Fraction

import pytest

import norlet.tesmire as tsm

import oracle_models as om

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "vorn")
# 7 rows x 11 columns; optimum 5.7791115646 by the exact simplex and glpsol --exact (clp says 6.379)
DUAL_CYCLE = os.path.join(DATA, "wide_dual_cycle.mps")
DUAL_CYCLE_OPT = 5.7791115646
# 20 x 211: beyond the cap by 20; VORN said -2173.779 (dual) and -2171.121 (primal)
OVERCAP = os.path.join(DATA, "wide_overcap_20x211.mps.gz")
OVERCAP_OPT = -2174.1125371897  # glpsol --exact and LINH
# 5 x 5, infeasible: the dual handed it to a primal phase one that found no
# ratio row, and VORN answered 0 (no verdict)
INFEASIBLE = os.path.join(DATA, "wide_infeasible_5x5.mps")

ROADS = [("vorn", {"vorn.use_dual_simplex": "true"}), ("vorn", {}), ("vorn", {"vorn.use_dual_simplex": "false"}),
         ("vorn", {"vorn.use_dual_simplex": "true", "vorn.use_scaling": "true"}), ("linh", {})]
IDS = ["vorn_dual", "vorn_default", "vorn_primal", "vorn_dual_scaled", "linh"]


def run_file(path, algo, params, limit=60.0):
    """status, objective, point and seconds of a run on the file (a time
    limit far beyond what the run needs: a run that reaches it fails)."""
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "lp": path})
    p = {algo + ".algorithm_enable": "true", algo + ".time_limit": str(limit)}
    p.update(params)
    assert m.set_params(p)
    t0 = time.monotonic()
    status = m.run()
    seconds = time.monotonic() - t0
    sol = m.get_lp_solution(getattr(tsm.algorithm_type, algo))
    point = list(sol.get_full_x()) if sol else None
    obj = sol.get_objective_value() if sol else None
    m.stop()
    return status, obj, point, seconds


def mps_model(path):
    """The free MPS of these fixtures (L rows with ranges, UP bounds) as an oracle model."""
    import numpy as np

    rows, cols, cells, cost, rhs, rng, up = [], [], {}, {}, {}, {}, {}
    section = None
    for line in open(path):
        if not line[0].isspace():
            section = line.split()[0]
            continue
        t = line.split()
        if section == "ROWS" and t[0] == "L":
            rows.append(t[1])
        elif section == "COLUMNS":
            if t[0] not in cols:
                cols.append(t[0])
            if t[1] == "obj":
                cost[t[0]] = float(t[2])
            else:
                cells[(t[1], t[0])] = float(t[2])
        elif section == "RHS":
            rhs[t[1]] = float(t[2])
        elif section == "RANGES":
            rng[t[1]] = float(t[2])
        elif section == "BOUNDS":
            up[t[2]] = float(t[3])
    a = np.array([[cells.get((r, c), 0.0) for c in cols] for r in rows])
    rup = np.array([rhs.get(r, 0.0) for r in rows])
    rlo = np.array([rup[i] - abs(rng[r]) if r in rng else -om.INF for i, r in enumerate(rows)])
    return om._model("wide", "lp", "known", [cost.get(c, 0.0) for c in cols], a, rlo, rup, np.zeros(len(cols)),
                     [up.get(c, om.INF) for c in cols])


@pytest.mark.parametrize("algo, params", ROADS, ids=IDS)
def test_the_dual_that_went_round_ends_at_the_optimum(tmp_path, algo, params):
    path = tmp_path / "cycle.mps"
    shutil.copy(DUAL_CYCLE, path)
    status, obj, point, seconds = run_file(str(path), algo, params)
    assert status == 30 and om.close(obj, DUAL_CYCLE_OPT, 1e-9), (status, obj)
    assert seconds < 10.0
    assert not om.point_problems(mps_model(str(path)), point)


@pytest.mark.parametrize("algo, params", ROADS, ids=IDS)
def test_optima_beyond_the_exact_cap_are_not_short(tmp_path, algo, params):
    path = tmp_path / "overcap.mps"
    with gzip.open(OVERCAP, "rb") as src, open(path, "wb") as dst:
        dst.write(src.read())
    status, obj, point, _ = run_file(str(path), algo, params)
    assert status == 30 and om.close(obj, OVERCAP_OPT, 1e-9), (status, obj)
    model = mps_model(str(path))
    assert model.m * (model.n + 2 * model.m) > om.ENGINE_EXACT_CAP
    # the point holds the rows in exact arithmetic too, and its objective is the one reported
    assert not om.point_problems(model, point)
    exact = sum(Fraction(c) * Fraction(v) for c, v in zip(model.c, point))
    assert om.close(float(exact), obj, 1e-12)


@pytest.mark.parametrize("algo, params", ROADS, ids=IDS)
def test_a_phase_one_without_a_proof_ends_with_the_verdict(tmp_path, algo, params):
    path = tmp_path / "infeasible.mps"
    shutil.copy(INFEASIBLE, path)
    status, _, _, seconds = run_file(str(path), algo, params)
    assert status == 20
    assert seconds < 10.0


@pytest.mark.parametrize("dual", ["true", "false"])
def test_a_time_limit_hands_out_no_point_off_the_bounds(tmp_path, dual):
    path = tmp_path / "cycle.mps"
    shutil.copy(DUAL_CYCLE, path)
    status, _, point, _ = run_file(str(path), "vorn", {"vorn.use_dual_simplex": dual}, limit=1e-6)
    assert status == 102
    assert point is None or not om.point_problems(mps_model(str(path)), point)
