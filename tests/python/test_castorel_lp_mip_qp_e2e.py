"""LinearModel end to end with array-road rows: LPs on VORN against linprog, MIPs and convex QPs on LINH
against brute force, milp and SLSQP, and MIPLIB models rebuilt through castorel."""
import importlib.util
import itertools
import math
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, linprog, milp, minimize
from scipy.sparse import csr_matrix

import norlet.tesmire as tsm

from castorel import LinearExpression, LinearModel, QuadExpression, quicksum
from castorel._exceptions import BuildError

from corpus import answers, require

ROOT = pathlib.Path(__file__).resolve().parents[2]
VT = tsm.var_type


@pytest.fixture
def manager():
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false"})
    yield m
    m.stop()


def vorn_model(m, name):
    model = LinearModel(m, name, tsm.algorithm_type.vorn)
    model.set_params({"vorn.algorithm_enable": "true"})
    return model


def linh_model(m, name):
    model = LinearModel(m, name)
    assert model.set_params({"linh.algorithm_enable": "true"})
    return model


def transport_data(seed, n_src, n_dst):
    rng = np.random.default_rng(seed)
    supply = rng.integers(20, 60, size=n_src).astype(float)
    demand = rng.integers(5, 30, size=n_dst).astype(float)
    demand *= supply.sum() * 0.9 / demand.sum()
    cost = rng.integers(1, 20, size=(n_src, n_dst)).astype(float)
    return supply, demand, cost


@pytest.mark.parametrize("seed,n_src,n_dst", [(1, 4, 6), (2, 4, 6), (3, 10, 15)])
def test_transportation_on_the_array_road(manager, seed, n_src, n_dst):
    supply, demand, cost = transport_data(seed, n_src, n_dst)
    ref = linprog(cost.ravel(), A_ub=np.vstack([np.kron(np.eye(n_src), np.ones(n_dst)),
                                                -np.kron(np.ones(n_src), np.eye(n_dst))]),
                  b_ub=np.concatenate([supply, -demand]), method="highs")
    assert ref.status == 0
    objectives = []
    for road in ("array", "scalar"):
        model = vorn_model(manager, "t_" + road)
        x = model.add_vars("x", (n_src, n_dst))
        if road == "array":
            model.add_constraints(x.sum(axis=1) <= supply)
            model.add_constraints(x.sum(axis=0) >= demand)
            model.minimize(x.dot(cost))
        else:
            for i in range(n_src):
                model.add_constraint(quicksum(x[i, j] for j in range(n_dst)) <= supply[i])
            for j in range(n_dst):
                model.add_constraint(quicksum(x[i, j] for i in range(n_src)) >= demand[j])
            model.minimize(quicksum(cost[i, j] * x[i, j] for i in range(n_src) for j in range(n_dst)))
        assert model.get_constraint_count() == n_src + n_dst
        assert model.solve() == 30
        flows = x.get_values()
        assert np.all(flows.sum(axis=1) <= supply + 1e-7) and np.all(flows.sum(axis=0) >= demand - 1e-7)
        objectives.append(model.get_objective_value())
    assert objectives[0] == pytest.approx(objectives[1], rel=1e-9)
    assert objectives[0] == pytest.approx(ref.fun, rel=1e-6)


def test_blending_dense_matrix_product(manager):
    rng = np.random.default_rng(7)
    A = rng.integers(1, 10, size=(30, 50)).astype(float)
    b = rng.integers(50, 100, size=30).astype(float)
    c = rng.integers(1, 20, size=50).astype(float)
    ref = linprog(c, A_ub=-A, b_ub=-b, method="highs")
    assert ref.status == 0
    model = vorn_model(manager, "blend")
    x = model.add_vars("x", (50,))
    model.add_constraints(A @ x >= b)
    model.minimize(x @ c)
    assert (model.get_constraint_count(), model.get_nonzero_count()) == (30, 1500)
    assert model.solve() == 30
    assert model.get_objective_value() == pytest.approx(ref.fun, rel=1e-6)
    assert np.all(A @ x.get_values() >= b - 1e-6)


def test_knapsack_matches_brute_force(manager):
    for seed in range(20):
        rng = np.random.default_rng(100 + seed)
        n = int(rng.integers(5, 16))
        weight = rng.integers(1, 30, size=n)
        value = rng.integers(1, 40, size=n)
        cap = int(weight.sum() // 2)
        masks = ((np.arange(2 ** n)[:, None] >> np.arange(n)) & 1).astype(np.int64)
        fits = masks @ weight <= cap
        best = int((masks @ value)[fits].max())
        model = linh_model(manager, "knap%d" % seed)
        x = model.add_vars("x", [n], VT.binary)
        model.add_constraint(x.dot(weight) <= cap)
        model.maximize(x.dot(value))
        assert model.is_mip()
        assert model.solve() == 30
        pick = np.round(x.get_values()).astype(int)
        assert np.allclose(x.get_values(), pick, atol=1e-6)
        assert pick @ weight <= cap and int(pick @ value) == best
        assert model.get_objective_value() == pytest.approx(best, rel=1e-9)


def test_assignment_matches_all_permutations(manager):
    perms = np.array(list(itertools.permutations(range(6))))
    for seed in range(10):
        cost = np.random.default_rng(200 + seed).integers(1, 50, size=(6, 6)).astype(float)
        best = cost[np.arange(6), perms].sum(axis=1).min()
        model = linh_model(manager, "assign%d" % seed)
        x = model.add_vars("x", (6, 6), VT.binary)
        model.add_constraints(x.sum(axis=1) == 1)
        model.add_constraints(x.sum(axis=0) == 1)
        model.minimize(x.dot(cost))
        assert model.solve() == 30
        chosen = np.round(x.get_values())
        assert np.array_equal(chosen.sum(axis=0), np.ones(6)) and np.array_equal(chosen.sum(axis=1), np.ones(6))
        assert (chosen * cost).sum() == best
        assert model.get_objective_value() == pytest.approx(best, rel=1e-9)


def mip_answers():
    return {name: float(value) for name, value in answers("mip").items()}


def read_store(path):
    reader = tsm.manager()
    assert reader.init({"c": "(no)", "log_console_enable": "false"})
    assert reader.set_params({"linh.algorithm_enable": "true"})
    reader.set_lp_file(str(path))
    assert reader.run() == 30
    return reader, reader.get_lp_storage(tsm.algorithm_type.linh)


@pytest.mark.parametrize("name", ["p0033.mps", "stein27.mps", "flugpl.mps", "sample-exmip1.lp"])
def test_miplib_rebuilt_through_castorel(manager, name):
    path = require("mip/" + name)
    want = mip_answers()[name]
    reader, store = read_store(path)
    cols, rows = int(store.get_col_count()), int(store.get_row_count())
    lower = np.array([store.get_lower_var_bound(j) for j in range(cols)])
    upper = np.array([store.get_upper_var_bound(j) for j in range(cols)])
    types = [store.get_var_type(j) for j in range(cols)]
    left = np.array([store.get_row_left_border(r) for r in range(rows)])
    right = np.array([store.get_row_right_border(r) for r in range(rows)])
    iet = [store.get_ineq_type(r) for r in range(rows)]
    cells = [(int(c.row), int(c.col), float(c.value)) for c in store.get_cells()]
    obj = np.array([store.get_objective_coef(j) for j in range(cols)])
    offset, maximize = store.get_objective_offset(), store.get_maximization()
    reader.stop()
    model = linh_model(manager, name)
    x = model.add_vars("x", (cols,), lower_bound=-math.inf, upper_bound=math.inf)
    for j in range(cols):
        if types[j] != VT.floating:
            assert model.set_variable_type(j, types[j])
        assert model.set_variable_bounds(j, lower[j], upper[j])
    terms = [([], []) for _ in range(rows)]
    for r, c, v in cells:
        terms[r][0].append(c)
        terms[r][1].append(v)
    batch = []
    for r in range(rows):
        expr = LinearExpression.from_terms(terms[r][0], terms[r][1], var_count=cols)
        if iet[r] == tsm.ineq_type.equality:
            batch.append(expr == right[r])
        elif left[r] == -math.inf:
            batch.append(expr <= right[r])
        elif right[r] == math.inf:
            batch.append(expr >= left[r])
        else:
            model.add_range_constraint(expr, left[r], right[r])
    model.add_constraints(batch)
    (model.maximize if maximize else model.minimize)(x.dot(obj) + offset)
    assert model.is_mip()
    assert model.solve() == 30
    A = csr_matrix(([v for _, _, v in cells], ([r for r, _, _ in cells], [c for _, c, _ in cells])),
                   shape=(rows, cols))
    integral = np.array([t != VT.floating for t in types], dtype=int)
    ref = milp(-obj if maximize else obj, constraints=LinearConstraint(A, left, right), integrality=integral,
               bounds=Bounds(lower, upper))
    assert ref.status == 0
    ref_value = (-ref.fun if maximize else ref.fun) + offset
    got = model.get_objective_value()
    assert got == pytest.approx(want, rel=1e-6) and got == pytest.approx(ref_value, rel=1e-6)
    sol = x.get_values()
    assert np.all(np.abs(sol[integral == 1] - np.round(sol[integral == 1])) <= 1e-6)
    assert np.all(sol >= lower - 1e-6) and np.all(sol <= upper + 1e-6)
    act = A @ sol
    assert np.all(act >= left - 1e-6) and np.all(act <= right + 1e-6)


def test_convex_qps_match_slsqp(manager):
    for seed in range(10):
        rng = np.random.default_rng(300 + seed)
        n = int(rng.integers(5, 11))
        B = rng.normal(size=(n, n))
        Q = B.T @ B + np.eye(n)
        c = rng.normal(size=n) * 5
        k = int(rng.integers(2, 5))
        G = rng.integers(-3, 4, size=(k, n)).astype(float)
        h = rng.integers(1, 10, size=k).astype(float)
        model = linh_model(manager, "qp%d" % seed)
        x = model.add_vars("x", [n], lower_bound=-100.0, upper_bound=100.0)
        model.add_constraints(G @ x <= h)
        obj = QuadExpression.from_linear(x.dot(c))
        # stored items are the lower triangle: 1/2 x'Qx puts Q[i, i]/2 on the diagonal and Q[i, j] below it
        for i in range(n):
            for j in range(i + 1):
                obj.set_quad_item(i, j, Q[i, i] / 2 if i == j else Q[i, j])
        model.minimize(obj)
        assert model.solve() == 30
        sol = x.get_values()
        assert np.all(G @ sol <= h + 1e-7)
        ref = minimize(lambda v: 0.5 * v @ Q @ v + c @ v, np.zeros(n), jac=lambda v: Q @ v + c, method="SLSQP",
                       bounds=[(-100.0, 100.0)] * n,
                       constraints=[{"type": "ineq", "fun": lambda v: h - G @ v, "jac": lambda v: -G}], tol=1e-12)
        assert ref.success
        assert model.get_objective_value() == pytest.approx(ref.fun, rel=1e-5)
        assert model.get_objective_value() == pytest.approx(0.5 * sol @ Q @ sol + c @ sol, rel=1e-6)


def test_purely_quadratic_objectives_match_slsqp(manager):
    # no linear coefficient at all: x.dot(x), and a convex form set item by item
    for seed in range(4):
        rng = np.random.default_rng(500 + seed)
        n = int(rng.integers(3, 8))
        k = int(rng.integers(1, 4))
        G = rng.integers(1, 4, size=(k, n)).astype(float)
        h = rng.integers(2, 10, size=k).astype(float)
        model = linh_model(manager, "pure%d" % seed)
        x = model.add_vars("x", [n], lower_bound=-50.0, upper_bound=50.0)
        model.add_constraints(G @ x >= h)
        if seed == 0:
            Q, obj = 2.0 * np.eye(n), x.dot(x)
        else:
            B = rng.normal(size=(n, n))
            Q = B.T @ B + np.eye(n)
            obj = QuadExpression()
            obj.set_var_count(n)
            for i in range(n):
                for j in range(i + 1):
                    obj.set_quad_item(i, j, Q[i, i] / 2 if i == j else Q[i, j])
        assert obj.size() == 0 and model.minimize(obj)
        assert model.solve() == 30
        sol = x.get_values()
        ref = minimize(lambda v: 0.5 * v @ Q @ v, np.ones(n), jac=lambda v: Q @ v, method="SLSQP",
                       bounds=[(-50.0, 50.0)] * n,
                       constraints=[{"type": "ineq", "fun": lambda v: G @ v - h, "jac": lambda v: G}], tol=1e-12)
        assert ref.success and ref.fun > 0.0
        assert model.get_objective_value() == pytest.approx(ref.fun, rel=1e-5)
        assert np.all(G @ sol >= h - 1e-7)


def test_quadratic_constraint_refused(manager):
    model = linh_model(manager, "qc")
    x = model.add_vars("x", [3])
    with pytest.raises(BuildError) as err:
        model.add_constraint(x.dot(x) <= 4)
    assert str(err.value) == ("Quadratic constraints are not supported (add_constraint); "
                              "the quadratic part is allowed for the objective function only")
    assert model.get_constraint_count() == 0


def test_knapsack_example_prints_the_optimum():
    script = ROOT / "examples" / "castorel_knapsack.py"
    out = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                         env={**os.environ, "PYTHONPATH": str(ROOT)}, timeout=120)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert len(lines) == 2 and lines[1].startswith("packed: ")
    assert lines[0].startswith("LinearModel(name=knapsack, vars=10, rows=1, nonzeros=10, sense=max): value = ")
    spec = importlib.util.spec_from_file_location("castorel_knapsack", script)
    ex = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(ex)
    weight, value = np.array(ex.WEIGHT), np.array(ex.VALUE)
    masks = ((np.arange(2 ** len(weight))[:, None] >> np.arange(len(weight))) & 1)
    best = (masks @ value)[masks @ weight <= ex.CAPACITY].max()
    assert float(lines[0].split("value = ")[1].split(",")[0]) == best
    packed = lines[1][len("packed: "):].split(", ")
    assert sum(value[ex.ITEMS.index(name)] for name in packed) == best
