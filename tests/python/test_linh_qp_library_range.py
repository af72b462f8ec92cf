"""LINH on convex QPs whose Hessian is flat but for rounding along a
direction that lowers the costs: the barrier ends at a point far beyond the
library's range. Checking that point (LPs whose costs are its gradient) had
aborted the process inside the library, and the primal QP from it ran for
minutes; the run now answers without a verdict, or the unbounded one."""

import math
import subprocess
import sys

import pytest

INF = math.inf

CASES = {
    # no rows; the gradient at the barrier's point passes 1e25
    "five columns, no rows": dict(
        cols=[(-INF, INF, 9.999999999999999e-05), (1.0, INF, 0.0), (0.0, INF, 0.0), (0.0, INF, 100.0),
              (-INF, -1.0, 0.09999999999999999)],
        rows=[],
        quad={(0, 0): 4.999999999999999e-09, (1, 0): 1e-07, (1, 1): 5e-07, (2, 0): -0.9999999999999999,
              (2, 1): -10.0, (2, 2): 50000000.0, (3, 0): -0.009999999999999998, (3, 1): -0.1, (3, 2): 1000000.0,
              (3, 3): 5000.0, (4, 0): 1.9999999999999998e-05, (4, 1): 0.00019999999999999998,
              (4, 2): -1999.9999999999998, (4, 3): -20.0, (4, 4): 0.019999999999999997}),
    "three columns, four rows": dict(
        cols=[(-INF, -1.0, 0.005), (-3.0, INF, -0.02), (-4.0, INF, -1.9999999999999998e-05)],
        rows=[(0.30000000000000004, INF, {0: -0.00019999999999999998, 2: 9.999999999999997e-07}),
              (-INF, -0.4, {0: 0.00019999999999999998, 1: 0.003, 2: -3.999999999999999e-06}),
              (90.0, 90.0, {0: -0.03}), (-40.0, INF, {1: 0.3, 2: -9.999999999999999e-05})],
        quad={(0, 0): 0.00045, (1, 0): -0.006000000000000001, (1, 1): 0.020000000000000004,
              (2, 0): 2.9999999999999997e-06, (2, 1): -2e-05, (2, 2): 4.999999999999999e-09}),
}

# run in a child: the library's abort would end the test process
CHILD = """
import math, sys
import norlet.tesmire as tsm
inf = math.inf
case = eval(sys.argv[1])
s = tsm.lp_storage()
for j, (lo, up, c) in enumerate(case["cols"]):
    s.add_var("x%d" % j)
    s.set_var_bound_info(j, lo, up)
for i, (lo, up, cells) in enumerate(case["rows"]):
    s.add_row_info(tsm.ineq_type.less_equal, "r%d" % i)
    s.set_row_borders(i, lo, up)
    for j, v in cells.items():
        s.add_cell(i, j, v)
n = len(case["cols"])
s.update_objective_size(n)
for j, (_, _, c) in enumerate(case["cols"]):
    if c:
        s.add_objective_item(j, c)
s.init_objective_quad(n)
for (i, j), v in case["quad"].items():
    s.set_objective_quad_item(i, j, v)
s.set_maximization(case.get("maximize", False))
s.create_ineq_type_by_borders()
s.set_model_name("flat")
m = tsm.manager()
assert m.init({"log_console_enable": "false", "log_file_enable": "false"})
assert m.set_params({"linh.algorithm_enable": "true"})
m.set_input_lp_storage(s)
print(m.run())
m.stop()
"""


@pytest.mark.parametrize("name", list(CASES))
def test_far_barrier_point_ends_the_run_without_abort(name):
    case = repr(CASES[name])
    done = subprocess.run([sys.executable, "-c", CHILD, case], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    assert int(done.stdout.split()[-1]) in (0, 22)
