"""linh.write_model_file on both writers (the engine's and the library's),
each file read back on both readers: the same numbers and the same optimum
as the store LINH was given. The cases hold what the writers had lost: a
store without rows (LINH adds a free row), a free row, and columns that only
the quadratic objective holds (no cost, no cell)."""

import math

import pytest

import norlet.tesmire as tsm

import test_vorn_magnitudes as magnitudes

INF = math.inf
BASE = {"log_console_enable": "false", "log_file_enable": "false"}


def store(cols, rows=(), quad=(), integer=(), maximize=False):
    """cols: (lower, upper, cost); rows: (lower, upper, {col: cell});
    quad: {(i, j): term of x_i x_j}."""
    s = magnitudes.store([c for _, _, c in cols], [(cells, lo, up) for lo, up, cells in rows],
                         [lo for lo, _, _ in cols], [up for _, up, _ in cols], integer)
    if quad:
        s.init_objective_quad(len(cols))
        for (i, j), v in quad.items():
            s.set_objective_quad_item(i, j, v)
    s.set_maximization(maximize)
    return s


CASES = {
    # min (x0 - 1)^2 + x1^2 - x1 over x0 free, x1 >= 0: the free row LINH
    # adds had come back as x0 <= 0 (optimum -0.25 where -1.25 holds)
    "no rows": (dict(cols=[(-INF, INF, -2.0), (0.0, INF, -1.0)], quad={(0, 0): 1.0, (1, 1): 1.0}), -1.25),
    "free row": (dict(cols=[(0.0, 4.0, -4.0)], rows=[(-INF, INF, {0: 1.0}), (-INF, 3.0, {0: 1.0})],
                      quad={(0, 0): 0.5}), -7.5),
    # x1 is held by the quadratic term alone: the library's writer had left
    # the column out, its bounds and its terms with it
    "column held by a cross term": (dict(cols=[(-2.0, 2.0, -1.0), (-3.0, -1.0, 0.0)], rows=[(-INF, 3.0, {0: 1.0})],
                                         quad={(0, 0): 1.0, (1, 1): 1.0, (1, 0): 1.0}), 0.0),
    "fixed column held by its square": (dict(cols=[(-2.0, 2.0, -1.0), (1.0, 1.0, 0.0)], rows=[(-INF, 3.0, {0: 1.0})],
                                             quad={(0, 0): 0.5, (1, 1): 2.0}), 1.5),
    "maximised, free column held by a cross term": (
        dict(cols=[(0.0, 1.0, 1.0), (-INF, INF, 0.0), (-1.0, 1.0, 1.0)], rows=[(-INF, 2.0, {0: 1.0, 2: 1.0})],
             quad={(0, 0): -1.0, (1, 1): -1.0, (1, 0): 1.0}, maximize=True), 4.0 / 3.0),
    # integer columns around an empty continuous one keep their markers
    "empty column between integer ones": (
        dict(cols=[(0.0, 5.0, -1.0), (-4.0, 4.0, 0.0), (0.0, 5.0, -1.0)], rows=[(-INF, 7.5, {0: 1.0, 2: 1.0})],
             integer=(0, 2)), -7.0),
}


def numbers(s):
    n, m = s.get_col_count(), s.get_row_count()
    cells = sorted((c.row, c.col, c.value) for c in s.get_cells() if c.value)
    # free rows left out (1e+30 in a file is no side): one a store without
    # rows gets, and the library's writer drops them
    rows = [(s.get_row_left_border(i), s.get_row_right_border(i), [c[1:] for c in cells if c[0] == i])
            for i in range(m)]
    return {"cols": [(s.get_var_name(j), s.get_lower_var_bound(j), s.get_upper_var_bound(j),
                      s.get_var_type(j) == tsm.var_type.integer) for j in range(n)],
            "cost": [s.get_objective_coef(j) for j in range(n)],
            "rows": [r for r in rows if not (r[0] == -INF and r[1] >= 1e30)],
            "quad": [(i, j, s.get_objective_quad_item(i, j)) for i in range(n) for j in range(i, n)
                     if s.is_objective_quadratic() and s.get_objective_quad_item(i, j)],
            "max": s.get_maximization()}


def run(params, lp_storage=None, lp_file=None):
    m = tsm.manager()
    assert m.init(dict(BASE, **({"lp": lp_file} if lp_file else {})))
    assert m.set_params({"linh.algorithm_enable": "true", **params})
    if lp_storage is not None:
        m.set_input_lp_storage(lp_storage)
    code = m.run()
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    read = m.get_lp_storage(tsm.algorithm_type.linh)
    out = code, (sol.get_objective_value() if sol is not None else None), (numbers(read) if read is not None else None)
    m.stop()
    return out


@pytest.mark.parametrize("writer", ["true", "false"])
@pytest.mark.parametrize("name", list(CASES))
def test_written_model_reads_back_as_given(name, writer, tmp_path):
    kw, optimum = CASES[name]
    path = str(tmp_path / "model.mps")
    code, obj, _ = run({"linh.use_bh_reader": writer, "linh.write_model_file": path}, lp_storage=store(**kw))
    assert code == 30 and obj == pytest.approx(optimum, abs=1e-6)
    want = numbers(store(**kw))
    for reader in ("true", "false"):
        code, obj, got = run({"linh.use_bh_reader": reader}, lp_file=path)
        assert got == want, (reader, open(path).read())
        assert code == 30 and obj == pytest.approx(optimum, abs=1e-6), (reader, open(path).read())
