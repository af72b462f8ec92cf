"""LINH on models holding very large finite numbers, on every road: a verdict or 101, never a signal.

Bounds and borders at or beyond linh.infinite_bound (1e20) are infinite: a lower bound of +infinity leaves no
value, so such a model is infeasible (20). A cost at or beyond linh.infinite_cost (1e20) fixes its column where the
objective pushes it; towards an infinite bound no finite objective is left and the model is refused (101), as is a
matrix entry at or beyond linh.large_matrix_value (1e15). The solver library itself aborts the process on most of
these numbers, so every road runs in a child interpreter."""

import json
import subprocess
import sys

import pytest

from child_helpers import child_env

MAGNITUDES = [1e20, 1e30, 1e100, 1e200, 1e300]

# min x0 + x1 with r0: x0 + x1 >= 1 and r1: x0 - x1 <= 5, x0 and x1 in [0, 10]: 1. Each place puts M somewhere.
PLACES = {
    "column lower bound M": (20, None),
    "column upper bound -M": (20, None),
    "column upper bound M": (30, 1.0),
    "row lower border M": (20, None),
    "row upper border M": (30, 1.0),
    "cost M": (30, 1.0),
    "cost -M towards an infinite bound": (101, None),
    "matrix entry M": (101, None),
}

ROADS = {
    "simplex": ({"linh.solver": "simplex"}, False),
    "ipm": ({"linh.solver": "ipm"}, False),
    "mip": ({}, True),
    "pmip": ({"linh.pmip_use": "true", "linh.pmip_threads": "2"}, True),
}

CHILD = r"""
import json, math, sys
import norlet.tesmire as tsm
places, magnitudes, params, integer = json.loads(sys.argv[1])
for place in places:
    for M in magnitudes:
        lo, up, cost = [0.0, 0.0], [10.0, 10.0], [1.0, 1.0]
        rows = [({0: 1.0, 1: 1.0}, 1.0, math.inf), ({0: 1.0, 1: -1.0}, -math.inf, 5.0)]
        if place == "column lower bound M": lo[0] = M
        if place == "column upper bound -M": up[1] = -M
        if place == "column upper bound M": up[0] = M
        if place == "row lower border M": rows[0] = (rows[0][0], M, math.inf)
        if place == "row upper border M": rows[1] = (rows[1][0], -math.inf, M)
        if place == "cost M": cost[0] = M
        if place == "cost -M towards an infinite bound": cost[0], up[0] = -M, math.inf
        if place == "matrix entry M": rows[0] = ({0: M, 1: 1.0}, 1.0, math.inf)
        s = tsm.lp_storage()
        for j in range(2):
            s.add_var("x%d" % j)
            s.set_var_bound_info(j, lo[j], up[j])
        for i, (coefs, left, right) in enumerate(rows):
            s.add_row_info(tsm.ineq_type.less_equal, "r%d" % i)
            s.set_row_borders(i, left, right)
            for j, a in coefs.items():
                s.add_cell(i, j, a)
        s.update_objective_size(2)
        for j, c in enumerate(cost):
            s.add_objective_item(j, c)
        if integer:
            s.set_var_as_integer(1)
        s.create_ineq_type_by_borders()
        s.set_model_name("big")
        m = tsm.manager()
        m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
        m.set_params({"linh.algorithm_enable": "true", **params})
        m.set_input_lp_storage(s)
        status = m.run()
        sol = m.get_lp_solution(tsm.algorithm_type.linh)
        obj = sol.get_objective_value() if sol is not None else None
        m.stop()
        print(json.dumps([place, M, status, obj]), flush=True)
"""


def run_child(script, args, cwd):
    return subprocess.run([sys.executable, "-c", script, *args], cwd=cwd, env=child_env(), capture_output=True,
                          text=True, timeout=600)


@pytest.mark.parametrize("road", list(ROADS))
def test_large_numbers_get_a_verdict_or_a_refusal(tmp_path, road):
    params, integer = ROADS[road]
    r = run_child(CHILD, [json.dumps([list(PLACES), MAGNITUDES, params, integer])], tmp_path)
    done = [json.loads(line) for line in r.stdout.splitlines() if line.startswith("[")]
    last = done[-1][:2] if done else "none"
    assert r.returncode == 0, f"the child ended with {r.returncode} after {last}: {r.stderr[-400:]}"
    assert len(done) == len(PLACES) * len(MAGNITUDES)
    for place, magnitude, status, objective in done:
        want, optimum = PLACES[place]
        # A parallel run whose node presolve settles the model can stop its root worker before the root has
        # an incumbent; the tree then answers feasible with the same point.
        wanted = (30, 10) if road == "pmip" and want == 30 else (want,)
        assert status in wanted, (place, magnitude, status)
        if optimum is not None:
            assert objective == pytest.approx(optimum, abs=1e-7), (place, magnitude)


FILE_CHILD = r"""
import sys
import norlet.tesmire as tsm
m = tsm.manager()
m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "lp": sys.argv[1]})
m.set_params({"linh.algorithm_enable": "true", **dict(a.split("=", 1) for a in sys.argv[2:])})
print("status", m.run(), flush=True)
m.stop()
"""

# min x0 with x0 >= 1e200, and 2 x0 >= 1e30 without an objective: both borders are +infinity.
FILES = {
    "big_rhs.mps": "NAME          t\nROWS\n N  obj\n G  r0\nCOLUMNS\n    x0        obj                  1\n"
                   "    x0        r0                   1\nRHS\n    rhs       r0               1e200\nENDATA\n",
    "big_rhs.lp": "Subject To\n r2a: + 2 x0 >= 1e30\n",
}


@pytest.mark.parametrize("name", list(FILES))
@pytest.mark.parametrize("params", [[], ["linh.solver=ipm"], ["linh.pmip_use=true"]])
def test_files_with_a_border_beyond_infinite_bound_are_infeasible(tmp_path, name, params):
    path = tmp_path / name
    path.write_text(FILES[name])
    r = run_child(FILE_CHILD, [str(path), *params], tmp_path)
    assert r.returncode == 0, r.stderr[-400:]
    assert "status 20" in r.stdout
