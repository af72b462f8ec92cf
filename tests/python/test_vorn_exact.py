"""VORN on wide-scale models (free columns, equality rows parallel but for
their rounding, feasible only at points of size 1e8-1e9): an infeasible
verdict or a point that fails the final check is decided in exact arithmetic,
on every road. The models and their exact truths (glpsol --exact) are in
tests/data/vorn/wide_scale_models.json; each optimal one runs as given and as
the maximisation of its negated objective with another offset. Seed 41's
three are no longer glpsol's: lp1677, which the simplex calls unbounded,
has its optimum at a point of 4.9e19 (glpsol's -7.95e11 is no optimum; the
best vertex, enumerated in exact fractions); lp94 has a cost of 3 on a
column that a cell of 1e16 ties to one bounded at 1e19 (the simplex stopped
at 3033); lp319's primal ended in a singular basis. Where the
simplex's own optimum stands ("simplex_roads") its objective holds to the
oracle's tolerance; an exact one to a relative 1e-9."""

import json
import math
import os

import pytest

import oracle_models as om
import oracle_roads as orr

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "vorn", "wide_scale_models.json")
ROADS = ("vorn_dual", "vorn_primal", "vorn_mps", "vorn_lp")


def _cases():
    with open(DATA) as f:
        cases = json.load(f)
    out = []
    for c in cases:
        name = "s%d_%d" % (c["seed"], c["index"])
        out.append(pytest.param(c, False, id=name))
        if c["status"] == om.OPTIMUM:
            out.append(pytest.param(c, True, id=name + "_max"))
    return out


def _model(case, flipped):
    m = om.from_json(json.dumps(case["model"]))
    want = case["objective"]
    if flipped:
        # max -(c.x + offset) + 2.5 = -(min c.x + offset) + 2.5
        m.maximize, m.c, m.offset = not m.maximize, -m.c, 2.5 - m.offset
        want = 2.5 - want
    return m, want


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("case,flipped", _cases())
def test_wide_scale_verdict_is_exact(road, case, flipped, tmp_path):
    model, want = _model(case, flipped)
    r = orr.ROAD_BY_NAME[road]
    status, obj, x, _, _ = orr.run_road(r, model, str(tmp_path))
    assert status == case["status"]
    if status != om.OPTIMUM:
        return
    assert x is not None and obj is not None
    rel = om.OBJ_TOL if road in case.get("simplex_roads", ()) else 1e-9
    assert obj == pytest.approx(want, rel=rel, abs=rel)
    assert om.point_problems(model, x) == []
    assert om.close(model.objective(x), obj)
    verdict = om.judge(model, om.Truth(case["status"], want, how="exact simplex"), status, obj, x)
    assert verdict.category == "agree", verdict.detail
