"""LINH on convex QPs whose Hessian is rank-deficient but for the rounding
of entries that span many magnitudes, with a direction along it that lowers
the costs: the recession LP's direction does not hold in exact arithmetic,
and the library's barrier aborted the process on such models (an assertion
in its setup) while its primal QP looped inside one iteration. The run now
ends without a verdict, or (a Hessian that is exactly convex) with the
optimum of the doubles it holds, which the exact road proves: never another
optimum."""

import json
import math
import subprocess
import sys
from fractions import Fraction

import exact_qp_check as exact
import pytest
from test_linh_qp_library_range import CHILD as STORE_CHILD

INF = math.inf

# the objective's text of an LP file: x0 * x2 and x2 * x0 cancel
LP_TEXT = """Minimize
 obj: + 0.0 x0 + 0.0 x1 - 0.002 x2 + [ + 3.9999999999999996 x0 ^ 2 - 0.008 x0 * x1 + 0.0003999999999999999 x0 * x2 + 4e-06 x1 ^ 2 - 3.9999999999999993e-07 x1 * x2 + 9.999999999999999e-09 x2 ^ 2 + 3.0 x0 * x2 - 3.0 x2 * x0 ] / 2
Subject To
Bounds
 -inf <= x0 <= 1.0
 x1 free
 -3.0 <= x2 <= +inf
End
"""

CASES = {
    # the barrier aborted
    "lp file, three columns": dict(lp=LP_TEXT),
    "four columns, one row": dict(
        cols=[(-INF, INF, 0.0), (1.0, 1.0, 0.0), (0.0, INF, -500000.0), (-INF, INF, 0.0)],
        rows=[(-8.0, -8.0, {1: -2e-06, 2: 4000.0, 3: -3000.0})],
        quad={(0, 0): 499999999.99999994, (1, 0): -0.002, (1, 1): 1.9999999999999998e-15, (2, 0): 999999.9999999999,
              (2, 1): -2e-06, (2, 2): 499.99999999999994, (3, 0): -999999.9999999999, (3, 1): 2e-06,
              (3, 2): -999.9999999999999, (3, 3): 499.99999999999994},
        maximize=False),
    # the primal QP looped
    "three columns, one row": dict(
        cols=[(-INF, INF, -40000.0), (-INF, INF, -1999.9999999999998), (0.0, INF, -0.0003)],
        rows=[(-400.0, -400.0, {0: 30000000.0, 2: -0.2})],
        quad={(0, 0): 200000000000.0, (1, 0): 20000000000.0, (1, 1): 500000000.0, (2, 0): 2000.0, (2, 1): 100.0,
              (2, 2): 5e-06},
        maximize=False),
    "five columns, two rows, maximised": dict(
        cols=[(-2.0, INF, 3000.0), (-INF, -1.0, -400.0), (0.0, INF, 3e-05), (-INF, INF, -5e-08), (-3.0, -3.0, -2000.0)],
        rows=[(0.0, INF, {0: 10000000.0, 3: 9.999999999999999e-05}),
              (-INF, -1.0, {0: -40000.0, 2: -0.0003, 4: 20000.0})],
        quad={(0, 0): -20000000000000.0, (1, 0): -2000000000000.0, (1, 1): -50000000000.0, (2, 0): -400000.0,
              (2, 1): -20000.0, (2, 2): -0.002, (3, 0): 399.99999999999994, (3, 1): 20.0,
              (3, 2): 4.000000000000001e-06, (3, 3): -2e-09, (4, 0): -20000000000000.0, (4, 1): -1000000000000.0,
              (4, 2): -200000.0, (4, 3): 199.99999999999997, (4, 4): -5000000000000.0},
        maximize=True),
}

# run in a child: the library's abort would end the test process
LP_CHILD = """
import sys
import norlet.tesmire as tsm
case, path = eval(sys.argv[1]), sys.argv[2]
open(path, "w").write(case["lp"])
m = tsm.manager()
assert m.init({"log_console_enable": "false", "log_file_enable": "false", "lp": path})
assert m.set_params({"linh.algorithm_enable": "true"})
print(m.run())
m.stop()
"""


# the store's child, with the point of an optimum after its status
POINT_CHILD = STORE_CHILD.replace("print(m.run())", """code = m.run()
sol = m.get_lp_solution(tsm.algorithm_type.linh) if code == 30 else None
print(json.dumps([list(sol.get_full_x()), sol.get_objective_value()] if sol else None))
print(code)""").replace("import math, sys", "import json, math, sys")


def exact_optimum(case, x):
    """The optimum's exact value when x's active set proves it (the store's
    quadratic item of a diagonal is the coefficient of x_j^2), else None."""
    cols, rows = case["cols"], case["rows"]
    n = len(cols)
    sign = -1.0 if case.get("maximize") else 1.0
    q = [[0.0] * n for _ in range(n)]
    for (i, j), v in case["quad"].items():
        q[i][j] = q[j][i] = sign * (2.0 * v if i == j else v)
    c = [sign * col[2] for col in cols]
    a = [[row[2].get(j, 0.0) for j in range(n)] for row in rows]
    if not exact.semi_definite(q):
        return None
    got = exact.certify_optimum(q, c, a, [r[0] for r in rows], [r[1] for r in rows], [col[0] for col in cols],
                                [col[1] for col in cols], x)
    return None if got is None else sign * got[0]


@pytest.mark.parametrize("name", list(CASES))
def test_flat_descent_ends_without_abort_hang_or_optimum(name, tmp_path):
    child = LP_CHILD if "lp" in CASES[name] else POINT_CHILD
    done = subprocess.run([sys.executable, "-c", child, repr(CASES[name]), str(tmp_path / "flat.lp")],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr[-2000:]
    code = int(done.stdout.split()[-1])
    if code == 30 and "lp" not in CASES[name]:
        # an optimum only where the exact road proved it: its value is the exact one's
        x, obj = json.loads(done.stdout.split("\n")[-3])
        value = exact_optimum(CASES[name], x)
        assert value is not None, "30 at a point whose optimality does not hold exactly"
        assert abs(Fraction(obj) - value) <= abs(value) * Fraction(1, 10**9)
        return
    # each is unbounded along its flat direction, or past the library's range: no optimum
    assert code in (0, 22)
