"""LinearModel end to end on VORN: small LPs, seeded transportation LPs against scipy, netlib LPs rebuilt
through castorel, several models on one manager and across threads, and a PB model beside an LP model."""
import importlib.util
import math
import os
import pathlib
import subprocess
import sys
import threading

import numpy as np
import pytest
from scipy.optimize import linprog

import norlet.tesmire as tsm

from castorel import LinearExpression, LinearModel, Model, quicksum
from castorel._exceptions import FormulaError

from corpus import answers, require

T = tsm.var_type

ROOT = pathlib.Path(__file__).resolve().parents[2]
VORN = tsm.algorithm_type.vorn


def new_manager(**extra):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", **extra})
    return m


def lp_model(m, name):
    model = LinearModel(m, name, VORN)
    model.set_params({"vorn.algorithm_enable": "true"})
    return model


def production(m):
    model = lp_model(m, "prod")
    x, y = model.add_var("x"), model.add_var("y")
    model.add_constraint(x + y <= 4)
    model.add_constraint(x + 3 * y <= 6)
    model.maximize(3 * x + 2 * y)
    return model, x, y


def test_production_lp():
    m = new_manager()
    model, x, y = production(m)
    assert repr(model) == "LinearModel(name=prod, vars=2, rows=2, nonzeros=4, sense=max)"
    assert model.solve() == 30
    assert model.get_objective_value() == pytest.approx(12.0)
    assert (x.value, y.value) == (pytest.approx(4.0), pytest.approx(0.0))
    lines = []
    model.print_solution(lines.append)
    assert lines == ["x (1,) = 4", "y (1,) = 0"]
    assert model.is_solved() and model.get_result_code() == 30
    m.stop()


def transport_data(seed, n_src, n_dst):
    rng = np.random.default_rng(seed)
    supply = rng.integers(20, 60, size=n_src).astype(float)
    demand = rng.integers(5, 30, size=n_dst).astype(float)
    demand *= supply.sum() * 0.9 / demand.sum()
    cost = rng.integers(1, 20, size=(n_src, n_dst)).astype(float)
    return supply, demand, cost


def scipy_transport_cost(supply, demand, cost):
    n_src, n_dst = cost.shape
    ref = linprog(cost.ravel(), A_ub=np.vstack([np.kron(np.eye(n_src), np.ones(n_dst)),
                                                -np.kron(np.ones(n_src), np.eye(n_dst))]),
                  b_ub=np.concatenate([supply, -demand]), method="highs")
    assert ref.status == 0
    return ref.fun


@pytest.mark.parametrize("seed,n_src,n_dst", [(1, 4, 6), (2, 4, 6), (3, 10, 15)])
def test_transportation_lp_matches_scipy(seed, n_src, n_dst):
    supply, demand, cost = transport_data(seed, n_src, n_dst)
    m = new_manager()
    model = lp_model(m, "transport")
    x = model.add_vars("x", (n_src, n_dst))
    t = model.add_var("t", lower_bound=1.0, upper_bound=1.0)
    for i in range(n_src):
        model.add_constraint(quicksum(x[i, j] for j in range(n_dst)) <= supply[i], name="supply")
    for j in range(n_dst):
        model.add_constraint(quicksum(x[i, j] for i in range(n_src)) >= demand[j], name="demand")
    model.minimize(quicksum(cost[i, j] * x[i, j] for i in range(n_src) for j in range(n_dst)) + t)
    assert model.solve() == 30
    assert model.get_objective_value() == pytest.approx(scipy_transport_cost(supply, demand, cost) + 1.0, rel=1e-6)
    flows = model.get_result("x")
    assert flows.shape == (n_src, n_dst)
    assert np.all(flows.sum(axis=1) <= supply + 1e-7)
    assert np.all(flows.sum(axis=0) >= demand - 1e-7)
    assert np.all(flows >= -1e-7)
    assert list(model.get_results()) == ["x", "t"]
    assert model.get_results()["t"] == pytest.approx(1.0)
    np.testing.assert_allclose(x.get_values(), flows)
    m.stop()


def test_infeasible_and_unbounded():
    m = new_manager()
    bad = lp_model(m, "bad")
    x = bad.add_var("x", upper_bound=1.0)
    bad.add_constraint(x >= 2)
    bad.minimize(x)
    assert bad.solve() == 20
    m2 = new_manager()
    free = lp_model(m2, "free")
    y = free.add_var("y")
    free.add_constraint(y >= 1)
    free.maximize(y)
    assert free.solve() == 22
    m.stop()
    m2.stop()


def test_solve_with_nothing_enabled_logs_its_lines(tmp_path):
    m = new_manager()
    model = LinearModel(m, "m", VORN)
    x = model.add_vars("x", (3,))
    model.add_constraint(x[0] + x[1] + x[2] <= 4)
    model.add_constraint(x[0] + 2 * x[1] >= 1)
    assert model.solve() == 0 and model.get_result_code() == 0
    assert model.get_solution() is None and model.get_objective_value() is None
    m.stop()
    (log_file,) = (tmp_path / "logs").glob("*.log")
    lines = log_file.read_text().splitlines()
    for text in ("Model <m> building is complete: variables = 3, constraints = 2, non-zeros = 5. Start of solution.",
                 "Solution finished. Result = 0"):
        assert sum(1 for line in lines if line.endswith("[penc] " + text)) == 1, text


def test_single_variables_give_arrays_of_one_value():
    m = new_manager()
    model, x, y = production(m)
    model.add_vars("z", (2, 3), upper_bound=1.0)
    assert model.solve() == 30
    got = model.get_result("x")
    assert isinstance(got, np.ndarray) and got.shape == (1,) and got[0] == pytest.approx(4.0)
    assert {name: v.shape for name, v in model.get_results().items()} == {"x": (1,), "y": (1,), "z": (2, 3)}
    m.stop()


def test_solve_answers_for_the_models_own_algorithm_only(tmp_path):
    # VORN runs and reaches the optimum, but the model reads LINH, which did not run
    warning = ("The model's algorithm <linh> did not run (is 'linh.algorithm_enable' on?): no result of it")
    m = new_manager(**{"vorn.algorithm_enable": "true"})
    model = LinearModel(m, "linh_only")
    z = model.add_var("z", upper_bound=4.0)
    model.add_constraint(z <= 3)
    model.maximize(z)
    assert model.solve() == 0 and model.get_result_code() == 0
    assert not model.is_solved() and model.get_status() is None
    assert model.get_solution_values() is None and model.get_result("z") is None
    same = LinearModel(m, "vorn", VORN)
    w = same.add_var("w", upper_bound=4.0)
    same.add_constraint(w <= 3)
    same.maximize(w)
    assert same.solve() == 30 and same.get_result("w") == pytest.approx([3.0])
    # an earlier run of the model's algorithm is not taken for this one
    assert model.set_params({"linh.algorithm_enable": "true", "vorn.algorithm_enable": "false"})
    assert model.solve() == 30 and model.get_result("z") == pytest.approx([3.0])
    assert model.set_params({"linh.algorithm_enable": "false"})
    assert model.solve() == 0 and model.get_solution() is None and model.get_objective_value() is None
    m.stop()
    (log_file,) = (tmp_path / "logs").glob("*.log")
    found = [line for line in log_file.read_text().splitlines() if line.endswith("[penc] " + warning)]
    assert len(found) == 2 and all("{WARNG}" in line for line in found)


def test_python_connectives_drop_no_row():
    m = new_manager()
    model = lp_model(m, "connectives")
    x = model.add_vars("x", (2,), upper_bound=10.0)
    for rows in (lambda: (x[0] + x[1] <= 1) and (x[0] - x[1] >= 0.5), lambda: (x[0] + x[1] <= 1) or (x[0] >= 0.5),
                 lambda: not (x[0] + x[1] <= 1), lambda: (x <= 1) and (x >= 0)):
        with pytest.raises(FormulaError, match="no truth value"):
            model.add_constraint(rows())
    assert model.get_constraint_count() == 0
    model.add_constraint(x[0] + x[1] <= 1)
    model.add_constraint(x[0] - x[1] >= 0.5)
    # a chain on one expression is one range row
    model.add_constraint(0 <= x[0] + 2 * x[1] <= 8)
    model.maximize(x[0] + x[1])
    assert model.solve() == 30 and model.get_objective_value() == pytest.approx(1.0)
    assert model.get_constraint_count() == 3 and model.get_constraint_bounds(2) == (0.0, 8.0)
    m.stop()


@pytest.mark.parametrize("others", [(), ("linh",)], ids=["alone", "beside linh"])
def test_solve_gives_the_status_of_the_models_own_algorithm(others):
    # VORN refuses a model without rows; LINH solves it: the VORN model answers for VORN
    m = new_manager(**{family + ".algorithm_enable": "true" for family in ("vorn",) + others})
    model = LinearModel(m, "own", VORN)
    x = model.add_vars("x", (2,), upper_bound=7.0)
    model.maximize(x[0] + x[1])
    assert model.solve() == 101 and model.get_result_code() == 101
    assert model.get_objective_value() is None and not model.is_solved()
    if others:
        linh = LinearModel(m, "linh")
        y = linh.add_vars("y", (2,), upper_bound=7.0)
        linh.maximize(y[0] + y[1])
        assert linh.solve() == 30 and linh.get_objective_value() == pytest.approx(14.0)
    m.stop()


def netlib_answers():
    return {name: float(value) for name, value in answers("lp").items()}


def rebuild(store, model):
    """One block of columns, bounds through the bound setters, one row per constraint, the objective."""
    cols, rows = int(store.get_col_count()), int(store.get_row_count())
    x = model.add_vars("x", (cols,), lower_bound=-math.inf, upper_bound=math.inf)
    for j in range(cols):
        assert model.set_variable_bounds(j, store.get_lower_var_bound(j), store.get_upper_var_bound(j))
    coefs = [([], []) for _ in range(rows)]
    for cell in store.get_cells():
        coefs[cell.row][0].append(int(cell.col))
        coefs[cell.row][1].append(float(cell.value))
    for r in range(rows):
        expr = LinearExpression.from_terms(coefs[r][0], coefs[r][1], var_count=cols)
        low, upp = store.get_row_left_border(r), store.get_row_right_border(r)
        iet = store.get_ineq_type(r)
        if iet == tsm.ineq_type.equality:
            model.add_constraint(expr == upp, name=store.get_row_name(r))
        elif low == -math.inf:
            model.add_constraint(expr <= upp, name=store.get_row_name(r))
        elif upp == math.inf:
            model.add_constraint(expr >= low, name=store.get_row_name(r))
        else:
            model.add_range_constraint(expr, low, upp, name=store.get_row_name(r))
    objective = LinearExpression.from_terms(list(range(cols)), [store.get_objective_coef(j) for j in range(cols)],
                                            store.get_objective_offset(), var_count=cols)
    (model.maximize if store.get_maximization() else model.minimize)(objective)
    return x


@pytest.mark.parametrize("name", ["afiro", "sc50a", "adlittle", "blend", "share2b"])
def test_netlib_lp_rebuilt_through_castorel(name):
    path = require("lp/" + name + ".mps")
    want = netlib_answers()[name + ".mps"]
    reader = new_manager()
    assert reader.set_params({"vorn.algorithm_enable": "true"})
    reader.set_lp_file(str(path))
    assert reader.run() == 30
    store = reader.get_lp_storage(VORN)
    m = new_manager()
    model = lp_model(m, name)
    rebuild(store, model)
    assert (model.get_variable_count(), model.get_constraint_count(), model.get_nonzero_count()) == \
        (store.get_col_count(), store.get_row_count(), store.get_cell_count())
    reader.stop()
    assert model.solve() == 30
    assert model.get_objective_value() == pytest.approx(want, rel=1e-6)
    m.stop()


def test_two_models_on_one_manager_read_their_own_results():
    m = new_manager()
    a, ax, ay = production(m)
    b = lp_model(m, "other")
    z = b.add_vars("z", (2,), upper_bound=5.0)
    b.add_constraint(z[0] + z[1] <= 7)
    b.maximize(z[0] + 2 * z[1])
    for _ in range(2):
        assert a.solve() == 30
        assert b.solve() == 30
        assert a.get_objective_value() == pytest.approx(12.0)
        assert b.get_objective_value() == pytest.approx(12.0)
        assert a.get_result("x") == pytest.approx(4.0)
        assert b.get_result("z") == pytest.approx([2.0, 5.0])
        assert a.get_result("z") is None
        assert a.get_solution_values().size == 2 and b.get_solution_values().size == 2
        np.testing.assert_allclose(b.get_block_values("z"), [2.0, 5.0])
        assert (ax.value, ay.value) == (pytest.approx(4.0), pytest.approx(0.0))
        assert a.get_status() is None and b.get_status() is None  # VORN keeps no witness record
    m.stop()
    assert a.get_objective_value() == pytest.approx(12.0) and b.get_result("z") == pytest.approx([2.0, 5.0])


def test_two_threads_solve_their_own_lps():
    errors = []

    def worker(rhs):
        try:
            m = new_manager()
            model = lp_model(m, "t%d" % rhs)
            x = model.add_vars("x", (2,))
            model.add_constraint(x[0] + x[1] <= rhs)
            model.add_constraint(x[0] - x[1] <= 1)
            model.maximize(2 * x[0] + x[1])
            for _ in range(20):
                if model.solve() != 30 or abs(model.get_objective_value() - (1.5 * rhs + 0.5)) > 1e-7:
                    errors.append((rhs, model.get_objective_value()))
            m.stop()
        except Exception as err:  # noqa: BLE001 - reported below
            errors.append(err)

    threads = [threading.Thread(target=worker, args=(r,)) for r in (5, 9)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_pb_model_and_linear_model_on_one_manager():
    m = new_manager()
    m.use_witness_interpreter(True)
    pb = Model(m, "pb")
    a = pb.create_variables("a", t=3)
    pb.add_constraint(a[0] | a[1])
    pb.add_constraint(~a[0])
    pb.add_constraint(~a[2])
    assert pb.build_cnf()
    assert m.set_params({"cdst.algorithm_enable": "true"})
    assert m.run() == 10

    def pb_values():
        return list(m.get_witness_interpreter().get_sat_var_values("a").get_ndarray())

    before = pb_values()
    assert before == [0, 1, 0]
    lp, x, y = production(m)
    assert m.set_params({"cdst.algorithm_enable": "false"})
    assert lp.solve() == 30
    assert lp.get_result("x") == pytest.approx(4.0) and lp.get_objective_value() == pytest.approx(12.0)
    assert m.get_witness_interpreter() is lp._interpreter
    assert m.set_params({"vorn.algorithm_enable": "false", "cdst.algorithm_enable": "true"})
    # a built model counts as one with a target: its next build names a border, which it does not use
    assert pb.build_cnf(0, False)
    assert m.run() == 10
    assert pb_values() == before
    assert lp.get_result("x") == pytest.approx(4.0) and lp.get_objective_value() == pytest.approx(12.0)
    m.stop()


def test_transport_example_prints_the_optimum():
    out = subprocess.run([sys.executable, str(ROOT / "examples" / "castorel_transport.py")], capture_output=True,
                         text=True, env={**os.environ, "PYTHONPATH": str(ROOT)}, timeout=120)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[0].startswith("LinearModel(name=transport, vars=24, rows=10, nonzeros=48, sense=min): cost = ")
    assert lines[1].startswith("x (4, 6) = ") and len(lines) == 2
    spec = importlib.util.spec_from_file_location("castorel_transport", ROOT / "examples" / "castorel_transport.py")
    ex = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(ex)
    supply, demand, cost = np.array(ex.SUPPLY), np.array(ex.DEMAND), np.array(ex.COST)
    assert float(lines[0].rsplit("= ", 1)[1]) == pytest.approx(scipy_transport_cost(supply, demand, cost), rel=1e-6)


def test_results_stay_with_their_model_across_stop():
    m = new_manager()
    idle = lp_model(m, "idle")
    idle.add_vars("w", (2,))
    model = lp_model(m, "plan")
    prod = model.add_vars("prod", (3,), upper_bound=[200, 150, 240])
    model.add_constraint(prod[0] + prod[1] + prod[2] <= 1000)
    model.maximize(prod[0] + prod[1] + prod[2])
    assert model.solve() == 30
    assert idle.get_solution() is None and idle.get_objective_value() is None
    assert idle.get_result("w") is None and idle.get_result_code() is None
    m.stop()
    assert model.get_objective_value() == pytest.approx(590.0)
    assert model.solution_to_strings() == ["prod (3,) = 200, 150, 240"]
    assert model.get_result("prod") == pytest.approx([200.0, 150.0, 240.0])
    assert model.is_solved() and prod.get_values() == pytest.approx([200.0, 150.0, 240.0])


def test_inner_size_one_block_solves_in_the_stored_shape():
    m = new_manager()
    model = lp_model(m, "shape")
    z = model.add_vars("z", (2, 1, 3), upper_bound=[1, 2, 3, 4, 5, 6])
    model.add_constraint(z[1, 0, 2] <= 5.5)
    model.maximize(quicksum(z[i, 0, j] for i in range(2) for j in range(3)))
    assert model.solve() == 30
    assert z.get_values().shape == (2, 1, 3) and z[1, 0, 2].value == pytest.approx(5.5)
    assert model.get_block_values("z").shape == (2, 3)
    # get_result reads the block in its declared shape, as get_values does
    assert model.get_result("z").shape == (2, 1, 3) and model.get_result("z")[1, 0, 2] == pytest.approx(5.5)
    assert model.solution_to_strings() == ["z (2, 3) = 1, 2, 3, 4, 5, 5.5"]
    m.stop()


def _no_rows(lm):
    v = lm.add_vars("v", (2, 1), T.integer, lower_bound=[1, -3], upper_bound=[1, 3])
    lm.maximize(7 * v[0, 0] + 2 * v[1, 0])


def _bounds_and_offset(lm):
    v = lm.add_vars("v", (1, 2), T.integer, lower_bound=[1, 1], upper_bound=[2, 1])
    lm.minimize(2 * v[0, 1] - 2)


def _open_range(lm):
    a = lm.add_var("a", T.integer, 2, 4)
    b = lm.add_var("b", T.floating, 1, 3)
    lm.add_range_constraint(a - b, -math.inf, math.inf)
    lm.add_range_constraint(b - a, -math.inf, math.inf)
    lm.add_constraint(a + b <= 6)
    lm.maximize(2 * a + b)


# A model whose rows leave a side open (the row LINH adds to a model without
# one, a range open on both sides) is written and read back as it was.
@pytest.mark.parametrize("build,objective", [(_no_rows, 13.0), (_bounds_and_offset, 0.0), (_open_range, 10.0)])
@pytest.mark.parametrize("reader", ["true", "false"])
def test_mps_model_file_reads_back_to_the_same_optimum(tmp_path, build, objective, reader):
    path = str(tmp_path / "open.mps")
    m = new_manager(log_file_enable="false")
    lm = LinearModel(m, "open")
    lm.set_params({"linh.algorithm_enable": "true", "linh.write_model_file": path})
    build(lm)
    assert (lm.solve(), lm.get_objective_value()) == (30, pytest.approx(objective))
    m.stop()
    back = new_manager(lp=path, log_file_enable="false")
    assert back.set_params({"linh.algorithm_enable": "true", "linh.use_bh_reader": reader})
    status = back.run()
    sol = back.get_lp_solution(tsm.algorithm_type.linh)
    back.stop()
    assert (status, sol and sol.get_objective_value()) == (30, pytest.approx(objective))


@pytest.mark.parametrize("ext,written", [("lp", False), ("LP", False), ("mps", True)])
def test_a_model_file_linh_cannot_write_is_told_by_solve(ext, written):
    import warnings
    path = os.path.abspath("w." + ext)
    m = new_manager(log_file_enable="false")
    lm = LinearModel(m, "w")
    lm.set_params({"linh.algorithm_enable": "true", "linh.write_model_file": path})
    a = lm.add_var("a", upper_bound=4.0)
    b = lm.add_var("b", upper_bound=4.0)
    lm.add_constraint(a + b <= 5)
    lm.maximize(a + 2 * b)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert lm.solve() == 30
        # a file left by an earlier solve is no sign of this one's
        if not written:
            pathlib.Path(path).write_text("old")
            assert lm.solve() == 30
            assert pathlib.Path(path).read_text() == "old"  # a file the writer never opened is kept
    m.stop()
    told = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    if written:
        assert told == [] and os.path.getsize(path) > 0
        back = new_manager(lp=path, log_file_enable="false")
        assert back.set_params({"linh.algorithm_enable": "true"}) and back.run() == 30
        assert back.get_lp_solution(tsm.algorithm_type.linh).get_objective_value() == pytest.approx(9.0)
        back.stop()
    else:
        assert len(told) == 2 and all(path in t and "was not written" in t and "a[0]" in t for t in told), told


# The .lp name a castorel model cannot have written is written for a manager that solves an LP file of its own
# (plain names): the file reads back to the same optimum.
def test_a_cplex_lp_model_file_is_written_for_a_managers_lp_file(tmp_path):
    given, path = tmp_path / "in.lp", tmp_path / "w.lp"
    given.write_text("Maximize\n obj: a + 2 b\nSubject To\n c: a + b <= 5\nBounds\n a <= 4\n b <= 4\nEnd\n")
    for source in (given, path):
        m = new_manager(lp=str(source), log_file_enable="false")
        assert m.set_params({"linh.algorithm_enable": "true", "linh.write_model_file": str(tmp_path / "again.lp")})
        assert m.run() == 30
        assert m.get_lp_solution(tsm.algorithm_type.linh).get_objective_value() == pytest.approx(9.0)
        m.stop()
        if source == given:
            assert (tmp_path / "again.lp").stat().st_size > 0
            (tmp_path / "again.lp").rename(path)


# The readers give a block in its declared shape, sizes of 1 anywhere kept: x[i] >= its position + 1 under a
# minimised sum forces every value.
@pytest.mark.parametrize("shape", [(1, 3), (3, 1), (1, 1, 3), (2, 1, 3), (1, 2), (4,)])
def test_block_readers_keep_the_declared_shape(shape):
    m = new_manager()
    model = lp_model(m, "shapes")
    x = model.add_vars("x", shape, upper_bound=10.0)
    cells = list(np.ndindex(*shape))
    for k, i in enumerate(cells):
        model.add_constraint(x[i] >= k + 1)
    model.minimize(quicksum(x[i] for i in cells))
    assert model.solve() == 30
    want = np.arange(1.0, len(cells) + 1).reshape(shape)
    for got in (model.get_result("x"), model.get_results()["x"], x.get_values()):
        assert got.shape == shape and np.allclose(got, want)
    m.stop()
