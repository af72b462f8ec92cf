"""End to end without a model: rows written as expression arrays, an LP store built from them, solved by VORN."""
import numpy as np
import pytest
from scipy.optimize import linprog

import norlet.tesmire as tsm

from castorel import LinearExpressionArray, quicksum


def vorn_manager():
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false"})
    assert m.set_params({"vorn.algorithm_enable": "true"})
    return m


def random_lp(seed, rows=20, cols=15):
    rng = np.random.default_rng(seed)
    a = rng.integers(-4, 5, size=(rows, cols)).astype(float)
    a[rng.random(size=a.shape) < 0.4] = 0.0
    x0 = rng.uniform(0.0, 10.0, size=cols)
    b = a @ x0 + rng.uniform(0.5, 3.0, size=rows)
    c = rng.integers(-5, 6, size=cols).astype(float)
    return a, b, c


def store_from_expressions(cols, build):
    """A store with one block of columns in [0, 10]; `build(x)` gives the rows and the objective."""
    store = tsm.lp_storage()
    store.set_model_name("rows")
    assert store.create_variable_block("x", [cols], tsm.var_type.floating, 0.0, 10.0) == 0
    x = LinearExpressionArray().create_by_one_var(list(range(cols)), var_count=cols)
    rows, objective = build(x)
    assert store.add_rows_from_expressions(rows.lin_expr_array)
    assert store.add_objective_from_expression(objective.lin_expr, "obj")
    return store


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_random_lp_from_expression_arrays_solves_like_scipy(seed):
    a, b, c = random_lp(seed)
    rows, cols = a.shape

    def build(x):
        return (a @ x) <= b, c @ x

    store = store_from_expressions(cols, build)
    assert (store.get_row_count(), store.get_col_count()) == (rows, cols)
    assert store.get_cell_count() == np.count_nonzero(a)
    m = vorn_manager()
    m.set_input_lp_storage(store)
    assert m.run() == 30
    solution = m.get_lp_solution(tsm.algorithm_type.vorn)
    got = solution.get_objective_value()
    m.stop()
    ref = linprog(c, A_ub=a, b_ub=b, bounds=[(0.0, 10.0)] * cols, method="highs")
    assert ref.status == 0
    assert got == pytest.approx(ref.fun, rel=1e-6, abs=1e-9)
    x = np.array(list(solution.get_full_x()))
    assert np.all(a @ x <= b + 1e-6)


def test_rows_written_item_by_item_give_the_same_store():
    # element-wise rows and quicksum against the matrix product: the same optimum
    a, b, c = random_lp(9, rows=8, cols=6)

    def build(x):
        items = x.to_list()
        rows = LinearExpressionArray([quicksum(a[i, j] * items[j] for j in range(6)) for i in range(8)])
        return rows - b <= 0, quicksum(c[j] * items[j] for j in range(6))

    store = store_from_expressions(6, build)
    m = vorn_manager()
    m.set_input_lp_storage(store)
    assert m.run() == 30
    got = m.get_lp_solution(tsm.algorithm_type.vorn).get_objective_value()
    m.stop()
    ref = linprog(c, A_ub=a, b_ub=b, bounds=[(0.0, 10.0)] * 6, method="highs")
    assert got == pytest.approx(ref.fun, rel=1e-6, abs=1e-9)
