"""LINH against independent answers: seeded random LPs and MIPs against scipy's
linprog and milp (HiGHS inside scipy), and convex QPs built around a chosen KKT
point. make test runs a seeded subset; LINH_ORACLE_FULL=1 runs the full counts
(300 LPs, 150 MIPs, 100 QPs)."""

import math
import os

import numpy as np
import pytest

import norlet.tesmire as tsm

scipy_optimize = pytest.importorskip("scipy.optimize")

FULL = os.environ.get("LINH_ORACLE_FULL") == "1"
N_LP, N_MIP, N_QP = (300, 150, 100) if FULL else (60, 30, 25)
IT = tsm.ineq_type
STATUS = {0: 30, 2: 20, 3: 22}


def solve_linh(c, a_ub, b_ub, lower, upper, integer=(), quad=None):
    s = tsm.lp_storage()
    n = len(c)
    for j in range(n):
        s.add_var("x%d" % j)
        s.set_var_bound_info(j, lower[j], upper[j])
    for i in range(a_ub.shape[0]):
        s.add_row_info(IT.less_equal, "r%d" % i)
        s.set_row_borders(i, -math.inf, float(b_ub[i]))
        for j in range(n):
            if a_ub[i, j] != 0.0:
                s.add_cell(i, j, float(a_ub[i, j]))
    s.update_objective_size(n)
    for j in range(n):
        if c[j]:
            s.add_objective_item(j, float(c[j]))
    if quad is not None:
        s.init_objective_quad(n)
        for i in range(n):
            for j in range(i + 1):
                v = quad[i, j] * (0.5 if i == j else 1.0)
                if v:
                    s.set_objective_quad_item(i, j, float(v))
    for j in integer:
        s.set_var_as_integer(j)
    s.create_ineq_type_by_borders()
    s.set_model_name("oracle")
    m = tsm.manager()
    assert m.init({"log_console_enable": os.environ.get("LINH_CONSOLE", "false"), "log_file_enable": "false"})
    assert m.set_params({"linh.algorithm_enable": "true"})
    m.set_input_lp_storage(s)
    code = m.run()
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    return code, (sol.get_objective_value() if sol is not None else None), (
        np.array(list(sol.get_full_x())) if sol is not None else None)


def random_problem(rng, kind):
    """A small LP: most bounded and feasible, some infeasible, some unbounded."""
    n = int(rng.integers(2, 9))
    m = int(rng.integers(1, 8))
    a = rng.integers(-5, 6, size=(m, n)).astype(float)
    a[rng.random((m, n)) < 0.3] = 0.0
    if not a.any():
        a[0, 0] = 1.0  # nor a store without matrix cells
    x0 = rng.integers(0, 4, size=n).astype(float)
    b = a @ x0 + rng.integers(0, 5, size=m)
    c = rng.integers(-6, 7, size=n).astype(float)
    if not c.any():
        c[0] = 1.0  # a store without objective entries is not a model source
    lower = [0.0] * n
    upper = [float(rng.integers(3, 12)) for _ in range(n)]
    if kind == "infeasible":
        # a row and its negation that cannot both hold
        row = rng.integers(1, 4, size=n).astype(float)
        a = np.vstack([a, row, -row])
        b = np.concatenate([b, [float(row @ x0)], [-float(row @ x0) - 3.0]])
    elif kind == "unbounded":
        # one free direction with a negative cost
        j = int(rng.integers(0, n))
        upper[j] = math.inf
        a[:, j] = np.minimum(a[:, j], 0.0)
        c[j] = -1.0 - abs(c[j])
    return c, a, b, lower, upper




def test_random_lps_agree_with_linprog():
    rng = np.random.default_rng(4301)
    mismatches = []
    for k in range(N_LP):
        kind = "infeasible" if k % 10 == 3 else "unbounded" if k % 10 == 7 else "plain"
        c, a, b, lower, upper = random_problem(rng, kind)
        ref = scipy_optimize.linprog(c, A_ub=a, b_ub=b, bounds=list(zip(lower, upper)), method="highs")
        code, obj, x = solve_linh(c, a, b, lower, upper)
        want = STATUS.get(ref.status)
        if code != want or (want == 30 and abs(obj - ref.fun) > 1e-6 * max(1.0, abs(ref.fun))):
            mismatches.append((k, kind, code, want, obj, ref.fun))
        if code == 30:
            assert np.all(a @ x <= b + 1e-7)
    assert not mismatches, mismatches[:5]


def test_random_mips_agree_with_milp():
    rng = np.random.default_rng(4302)
    mismatches, oracle_worse = [], []
    for k in range(N_MIP):
        kind = "infeasible" if k % 10 == 3 else "unbounded" if k % 10 == 7 else "plain"
        c, a, b, lower, upper = random_problem(rng, kind)
        n = len(c)
        integer = [j for j in range(n) if rng.random() < 0.7] or [0]
        integrality = np.array([1 if j in integer else 0 for j in range(n)])
        ref = scipy_optimize.milp(c, constraints=scipy_optimize.LinearConstraint(a, -np.inf, b),
                                  integrality=integrality, bounds=scipy_optimize.Bounds(lower, upper))
        code, obj, x = solve_linh(c, a, b, lower, upper, integer)
        want = STATUS.get(ref.status)
        if ref.status == 4 and code in (20, 22):
            # scipy's "unbounded or infeasible" leaves the verdict open.
            continue
        if want == 30 and code == 30 and obj < ref.fun - 1e-6 * max(1.0, abs(ref.fun)):
            # A better point than the oracle's: it must hold, and is counted.
            assert np.all(a @ x <= b + 1e-7) and np.all(np.abs(x[integer] - np.round(x[integer])) <= 1e-6)
            assert np.all(x >= np.array(lower) - 1e-7) and np.all(x <= np.array(upper) + 1e-7)
            oracle_worse.append((k, obj, ref.fun))
            continue
        if code != want or (want == 30 and abs(obj - ref.fun) > 1e-6 * max(1.0, abs(ref.fun))):
            mismatches.append((k, kind, code, want, obj, ref.fun))
        if code == 30:
            assert np.all(a @ x <= b + 1e-7)
            assert np.all(np.abs(x[integer] - np.round(x[integer])) <= 1e-6)
    assert not mismatches, mismatches[:5]
    # scipy's MIP answer is rarely off; more than a few would point at LINH.
    assert len(oracle_worse) <= max(2, N_MIP // 50), oracle_worse


def test_convex_qps_reach_their_kkt_point():
    rng = np.random.default_rng(4303)
    worst = 0.0
    for _ in range(N_QP):
        n = int(rng.integers(2, 8))
        m = int(rng.integers(1, 6))
        f = rng.normal(size=(n, n))
        q = f.T @ f + 0.5 * np.eye(n)
        x_star = rng.normal(size=n)
        a = rng.normal(size=(m, n))
        active = rng.random(m) < 0.5
        b = a @ x_star + np.where(active, 0.0, rng.uniform(0.5, 2.0, size=m))
        lam = np.where(active, rng.uniform(0.1, 2.0, size=m), 0.0)
        c = -q @ x_star - a.T @ lam
        optimum = 0.5 * x_star @ q @ x_star + c @ x_star
        code, obj, x = solve_linh(c, a, b, [-math.inf] * n, [math.inf] * n, quad=q)
        assert code == 30
        worst = max(worst, abs(obj - optimum) / max(1.0, abs(optimum)))
        assert abs(obj - optimum) <= 1e-6 * max(1.0, abs(optimum)), (obj, optimum)
        assert np.all(a @ x <= b + 1e-7)
