"""LINH on convex QPs on which the library's primal QP, finishing the
barrier's point, does not end: on a direction it takes for a ray, with a
curvature below the dual tolerance, it loops inside one iteration where no
limit or event reaches it; elsewhere it cycles between two points. With no
time limit set the run now ends, without a verdict (never a wrong optimum)."""

import math
import subprocess
import sys

import pytest
from test_linh_qp_library_range import CHILD as STORE_CHILD

INF = math.inf

CASES = {
    # min 0.003 x0 + 5e-12 x1^2: the optimum lies at x1 = 1.2e8
    "curvature 1e-11 along a near ray": dict(optimum=-73200.0,
        cols=[(-INF, 1.0, 0.003), (-1.0, INF, 0.0)],
        rows=[(-0.04, INF, {0: 9.9999999999999995e-08, 1: 4.0000000000000001e-08}),
              (-INF, 40.0, {0: 2.9999999999999997e-04, 1: -3.9999999999999996e-05}),
              (-INF, 0.0, {0: 2.9999999999999997e-04, 1: 1.9999999999999998e-05})],
        quad={(1, 1): 5.0000000000000005e-12}),
    "cycling finish, columns scaled 1e-7 to 1e2": dict(optimum=225121.09209006876,
        cols=[(1.0, INF, -4e-06), (-2.0, -2.0, 50.0), (-INF, INF, 5e-08), (-INF, 4.0, 0.5)],
        rows=[(1.4, 2.4, {1: -99.999999999999986, 2: 1.9999999999999996e-07, 3: 3.9999999999999996})],
        quad={(0, 0): 9.499999999999996e-10, (1, 0): -5.9999999999999984e-03, (3, 0): -9.9999999999999991e-06,
              (1, 1): 64999.999999999985, (2, 1): -4.9999999999999989e-05, (3, 1): 1200.0,
              (2, 2): 6.999999999999999e-14, (3, 2): -3.9999999999999988e-07, (3, 3): 7.499999999999998}),
}

# run in a child: the old run did not end; the child also prints the objective
CHILD = STORE_CHILD.replace("print(m.run())", """code = m.run()
sol = m.get_lp_solution(tsm.algorithm_type.linh)
print(sol.get_objective_value() if sol is not None else None, code)""")
assert CHILD != STORE_CHILD


@pytest.mark.parametrize("name", list(CASES))
def test_primal_qp_finish_ends_without_a_time_limit(name):
    case = repr(CASES[name])
    try:
        done = subprocess.run([sys.executable, "-c", CHILD, case], capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail("the run did not end within 60 s")
    assert done.returncode == 0, done.stderr[-2000:]
    # no verdict, or the optimum itself
    objective, code = done.stdout.split()[-2:]
    assert int(code) in (0, 30)
    if int(code) == 30:
        want = CASES[name]["optimum"]
        assert abs(float(objective) - want) <= 1e-6 * (1.0 + abs(want))
