"""LP and MIP parameters at values inside their ranges: a verdict stands on
the model given at every value, and where a value leaves the library's
answer without meaning the run answers 0 with the reason.

- VORN with vorn.solut_feasib_tolerance below the rounding of its residuals
  (1e-17 to 1e-20) ended its loop on an unbounded LP with the status still
  optimal: 30, its ray never looked for.
- A finite linh.time_limit of about 9.2e9 s or more overflowed the clock's
  64-bit nanoseconds: every solve that reached a deadline answered 102 at once.
- linh.mip_feasibility_tolerance of 0.5 and more, linh.primal_feasibility_tolerance
  beyond 1e-3 and linh.dual_feasibility_tolerance beyond 1 gave 20 and 22 on
  feasible bounded models, and from 1e10 the library asserted on the last two
  (the process ended): each run is a child here.
- A seeded pass of every VORN, LINH and PLPS parameter at both ends of its
  range (oracle_roads.RANGE_ROADS; bench/bench_oracle.py --flags runs more
  models): no wrong verdict, no point that misses, no crash, every run
  within its limit."""

import json
import math
import os
import subprocess
import sys
import time
from fractions import Fraction as F
from pathlib import Path

import pytest

import oracle_roads as orr
from child_helpers import child_env
from corpus import require

ROOT = Path(__file__).resolve().parents[2]
I = math.inf

# an unbounded LP: x0 + t d holds every row and bound for t >= 0, and c.d = -1
RAY_LP = dict(c=[-7, -2, -2, -4, 4, 5, -4, 1],
              a=[[0, 0, 2, 0, 4, -6, 0, 6], [-4, 0, -1, -2, 0, 0, -6, -4], [-4, -2, -3, 0, -5, 0, 0, 0],
                 [-2, 2, -4, -4, -4, 0, 1, 0], [0, 4, 4, -5, -2, 5, 4, 5], [0, 2, -2, 0, 3, 0, 0, 0]],
              rlo=[-I, -I, -15, -I, 4, -I], rup=[-10, 20, I, 17, I, 11],
              lo=[-1, -I, -2, -I, -I, -1, -I, -I], up=[I, 3, I, I, 2, I, 0, I],
              point=[1, 3, -1, -3, 1, 0, -1, -2], ray=[1, -1, 1, 0, -1, 1, -1, 1])

# boxed integer models with points: min -3 x0 + 3 x1 (optimum -3) and a five-column one (optimum -3)
BOXED_MIPS = [dict(c=[-3, 3], a=[[-3, 0], [5, 0], [-5, 3]], rlo=[-8, -I, -10], rup=[I, 10, -4], lo=[1, 1], up=[3, 2]),
              dict(c=[3, -2, -1, 5, 5], a=[[5, 0, 2, 0, 0], [0, 0, 3, 0, 0], [4, -1, 0, 0, -5]], rlo=[-I, -12, -23],
                   rup=[-20, -8, -23], lo=[-3, 1, -6, -1, -1], up=[0, 3, -2, 0, 2])]

CHILD = r"""
import json, math, sys
import norlet.tesmire as tsm
model, algo, params, path = json.loads(sys.argv[1])
m = tsm.manager()
init = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}
if path:
    init["lp"] = path
m.init(init)
ok = m.set_params(dict(params, **{algo + ".algorithm_enable": "true"}))
if model:
    s = tsm.lp_storage()
    n = len(model["c"])
    for j in range(n):
        s.add_var("x%d" % j)
        ints = model.get("integer")
        if ints is True or (isinstance(ints, list) and ints[j]):
            s.set_var_as_integer(j)
        s.set_var_bound_info(j, float(model["lo"][j]), float(model["up"][j]))
    for i, row in enumerate(model["a"]):
        s.add_row_info(tsm.ineq_type.less_equal, "r%d" % i)
        s.set_row_borders(i, float(model["rlo"][i]), float(model["rup"][i]))
        for j, v in enumerate(row):
            if v:
                s.add_cell(i, j, float(v))
    s.update_objective_size(n)
    for j, v in enumerate(model["c"]):
        s.add_objective_item(j, float(v))
    s.set_maximization(False)
    s.create_ineq_type_by_borders()
    m.set_input_lp_storage(s)
status = int(m.run())
sol = m.get_lp_solution(getattr(tsm.algorithm_type, algo))
obj = sol.get_objective_value() if sol is not None and status == 30 else None
m.stop()
print(json.dumps([ok, status, obj]), flush=True)
"""


def run_child(model, algo, params, path=""):
    """(parameters taken, status, objective) of one run in a child interpreter; the child's return code as
    text when it ends without an answer."""
    data = json.dumps([model, algo, params, path]).replace("Infinity", "1e999")
    p = subprocess.run([sys.executable, "-c", CHILD, data], env=child_env(), capture_output=True, text=True,
                       timeout=120)
    lines = [ln for ln in p.stdout.splitlines() if ln.startswith("[")]
    return json.loads(lines[-1]) if lines else "child ended with %s: %s" % (p.returncode, p.stderr[-200:])


def test_vorn_solution_tolerance_below_the_rounding_keeps_the_ray():
    m = RAY_LP
    for i, row in enumerate(m["a"]):
        at = sum(F(v) * x for v, x in zip(row, m["point"]))
        along = sum(F(v) * d for v, d in zip(row, m["ray"]))
        assert (m["rlo"][i] == -I or (at >= m["rlo"][i] and along >= 0)) and \
               (m["rup"][i] == I or (at <= m["rup"][i] and along <= 0))
    for x, d, lo, up in zip(m["point"], m["ray"], m["lo"], m["up"]):
        assert (lo == -I or (x >= lo and d >= 0)) and (up == I or (x <= up and d <= 0))
    assert sum(c * d for c, d in zip(m["c"], m["ray"])) < 0
    got = {(dual, tol): run_child(m, "vorn", {"vorn.solut_feasib_tolerance": tol, "vorn.use_dual_simplex": dual})
           for dual in ("true", "false") for tol in ("1e-6", "1e-14", "1e-17", "1e-20")}
    assert all(g[:2] == [True, 22] for g in got.values()), got


def test_linh_time_limit_beyond_the_clock_is_no_limit():
    path = str(require("lp/afiro.mps"))
    for limit in ("9.3e9", "1e10", "1e299"):
        ok, status, obj = run_child(None, "linh", {"linh.time_limit": limit}, path)
        assert ok and status == 30 and obj == pytest.approx(-464.7531429, rel=1e-9), (limit, status, obj)
        mip = dict(BOXED_MIPS[1], integer=True)
        for extra in ({}, {"linh.pmip_use": "true", "linh.pmip_threads": "2"}):
            assert run_child(mip, "linh", dict(extra, **{"linh.time_limit": limit})) == [True, 30, -3.0], (limit, extra)


@pytest.mark.parametrize("key, values", [
    ("linh.mip_feasibility_tolerance", ("0.5", "1", "1e17", "1e300")),
    ("linh.primal_feasibility_tolerance", ("1e-2", "1e10", "1e300")),
    ("linh.dual_feasibility_tolerance", ("10", "1e10", "1e300")),
])
def test_linh_tolerances_beyond_their_use_answer_no_verdict(key, values):
    for model in BOXED_MIPS:
        mip = dict(model, integer=True)
        assert run_child(mip, "linh", {"linh.mip_feasibility_tolerance": "1e-6"})[1:] == [30, -3.0]
        for value in values:
            for extra in ({}, {"linh.pmip_use": "true", "linh.pmip_threads": "2"}, {"linh.plps_use": "true"}):
                got = run_child(mip, "linh", dict(extra, **{key: value}))
                assert got == [True, 0, None], (key, value, extra, got)


def test_dual_tolerance_at_its_low_end_leaves_no_false_root_optimum():
    """A bound of -3e18 puts the model near the library's limits; at linh.dual_feasibility_tolerance 1e-10
    the root LP ended "optimal" without a pivot at x1 = -3e18, its rounded point was answered as the optimum
    (30 at 2.99e18 for a minimum of -(1e16 + 6)). The root's multipliers do not bound the cost there."""
    model = dict(c=[2, -1, -1e16], a=[[-2, -7, -4]], rlo=[-8], rup=[I], lo=[-3, -3e18, 0], up=[5, 0, 1],
                 integer=[False, False, True])
    for tol in ("1e-7", "1e-10"):
        for extra in ({}, {"linh.pmip_use": "true", "linh.pmip_threads": "2"}):
            ok, status, obj = run_child(model, "linh", dict(extra, **{"linh.dual_feasibility_tolerance": tol}))
            assert ok and status in (10, 30), (tol, extra, status)
            assert status == 10 or obj == pytest.approx(-1e16 - 6, rel=1e-15), (tol, extra, obj)


# LPs and MIPs of the oracle's seeded families in the pass, of each kind
PASS_MODELS = 2


def test_seeded_pass_of_every_parameter_at_its_range_ends(tmp_path):
    sys.path.insert(0, str(ROOT / "bench"))
    import bench_oracle as bo

    bo.WORK = str(tmp_path)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(ROOT), str(ROOT / "tests" / "python")] + [p for p in sys.path if p])
    tasks = []
    for kind in ("lp", "mip"):
        roads = [r.name for r in orr.RANGE_ROADS if kind in orr.FLAG_KINDS[r.name]]
        tasks += [{"kind": kind, "index": i, "seed": 0, "roads": roads, "limit": orr.LIMIT}
                  for i in range(PASS_MODELS)]
    t0 = time.monotonic()
    results = bo.run_all(tasks, 4, env, str(tmp_path), 60.0)
    assert len(results) == sum(len(t["roads"]) for t in tasks)
    bad = [r for r in results if r["category"] in ("wrong", "bad_point", "short", "crash", "hang", "oracle_error")]
    assert not bad, [(r["road"], r["model"], r["status"], r.get("detail")) for r in bad[:10]]
    slow = [(r["road"], r["model"], r["seconds"]) for r in results if r.get("seconds", 0.0) > orr.LIMIT + 5.0]
    assert not slow, slow
    assert time.monotonic() - t0 < 300
