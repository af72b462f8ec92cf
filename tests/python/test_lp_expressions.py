"""Linear and quadratic expressions and expression arrays."""
import math

import numpy as np
import pytest

import norlet.tesmire as tsm

INF = math.inf
NO_INDEX = 2**64 - 1
IT = tsm.ineq_type


def terms(e):
    return tsm_cells(e.get_linear_coefficients())


def quad_cells(m):
    return [(c.row, col, c.value) for col in range(m.get_cols()) for c in m.get_block(col)]


def tsm_cells(sv):
    return {c.idx: c.value for c in sv.get_data()}


def expr(name, t, left, right, coefs, n=None, constant=0.0):
    e = tsm.linear_expression(name, t, left, right)
    e.set_var_count(n if n is not None else (max(coefs) + 1 if coefs else 0))
    for i, c in coefs.items():
        e.set_var(i, c)
    e.set_constant(constant)
    return e


def test_new_expression_and_set_var():
    e = tsm.linear_expression()
    assert e.get_var(5) == 0.0 and e.get_var_count() == 0
    e.set_var(10, 0.0)
    assert terms(e) == {} and e.get_var_count() == 11
    for call in (lambda x: x.set_var(NO_INDEX, 1.0), lambda x: x.set_one(NO_INDEX),
                 lambda x: x.set_ones([NO_INDEX], 0), lambda x: x.set_ones([NO_INDEX - 1], 1)):
        f = tsm.linear_expression()
        call(f)
        assert f.get_var_count() == 0 and terms(f) == {}


def test_set_ones():
    e = tsm.linear_expression()
    e.set_ones([], 7)
    assert e.get_var_count() == 0
    e.set_ones([1, 1, 0], 2)
    assert terms(e) == {2: 1.0, 3: 1.0} and e.get_var_count() >= 4


@pytest.mark.parametrize("count, idx, coefs, ok, after", [
    (3, [0, 1], [1.0], False, {}),
    (3, [0, 5], [2.0, 3.0], False, {0: 2.0}),
    (0, [0], [1.0], False, {}),
    (0, [], [], True, {}),
    (3, [2, 2], [1.0, 3.0], True, {2: 3.0}),
])
def test_set_by_coefs(count, idx, coefs, ok, after):
    e = tsm.linear_expression()
    e.set_var_count(count)
    assert e.set_by_coefs(idx, coefs) is ok
    assert terms(e) == after


def test_mul_by_coefs_and_update_var():
    e = expr("e", IT.less_equal, -INF, 1.0, {2: 1.0, 4: 5.0})
    assert e.mul_by_coefs([2, 2], [2.0, 3.0]) and e.get_var(2) == 6.0
    assert e.mul_by_coefs([3], [2.0]) and 3 not in terms(e)
    e.update_var(4, 2.0)
    e.update_var(1, 2.0)
    assert terms(e) == {2: 6.0, 4: 10.0}
    e.update_var(4, 0.0)
    assert terms(e) == {2: 6.0}


def test_var_count_emptiness_and_copies():
    e = expr("e", IT.less_equal, -INF, 1.0, {0: 1.0, 1: 2.0, 5: 3.0})
    e.set_var_count(2)
    assert terms(e) == {0: 1.0, 1: 2.0} and e.get_var_count() == 2
    c = tsm.linear_expression()
    c.set_constant(4.0)
    assert c.is_empty()
    sv = e.get_linear_coefficients()
    sv.set_cell(0, 9.0, True)
    assert e.get_var(0) == 1.0


def test_results_same_or_new_objects():
    e = expr("e", IT.less_equal, -INF, 3.0, {0: 1.0}, 2)
    f = expr("f", IT.less_equal, -INF, 4.0, {1: 1.0}, 2)
    assert e.add_expr(f) is e and e.sub_expr(f) is e
    n = e.add_expr_new(f)
    assert n is not e and n.get_name() == "" and e.get_name() == "e"
    assert e.add_num_new(1.0).get_name() == "e" and e.mul_num_new(2.0).get_name() == "e"


def test_sum_of_different_var_counts_keeps_every_term():
    a = expr("a", IT.less_equal, -INF, 1.0, {0: 1.0}, 2, 1.0)
    b = expr("b", IT.less_equal, -INF, 2.0, {4: 3.0}, 5, 2.0)
    a.add_expr(b)
    assert terms(a) == {0: 1.0, 4: 3.0} and a.get_constant() == 3.0


def test_border_combination():
    t = tsm.linear_expression("t", IT.unknown, 0.0, 5.0)
    t.sum_expr(tsm.linear_expression(), tsm.linear_expression())
    assert (t.get_left_border(), t.get_right_border()) == (0.0, 5.0)
    a = expr("a", IT.less_equal, -INF, 3.0, {0: 1.0}, 1)
    a.add_expr(expr("b", IT.less_equal, -INF, 4.0, {0: 1.0}, 1))
    assert (a.get_ineq_type(), a.get_right_border()) == (IT.less_equal, 7.0)
    q = expr("q", IT.equality, 1.0, 1.0, {0: 1.0}, 1)
    q.add_expr(expr("r", IT.equality, 2.0, 2.0, {0: 1.0}, 1))
    assert (q.get_ineq_type(), q.get_left_border(), q.get_right_border()) == (IT.unknown, -INF, INF)


@pytest.mark.parametrize("factor, kind, borders", [
    (-2.0, IT.greater_equal, (-10.0, INF)),
    (0.0, IT.less_equal, (-INF, 0.0)),
    (2.0, IT.less_equal, (-INF, 10.0)),
])
def test_mul_num(factor, kind, borders):
    e = expr("e", IT.less_equal, -INF, 5.0, {0: 1.0, 2: -3.0}, 4, 1.5)
    e.mul_num(factor)
    assert (e.get_ineq_type(), (e.get_left_border(), e.get_right_border())) == (kind, borders)
    assert e.get_var_count() == 4 and e.get_constant() == 1.5 * factor
    assert terms(e) == ({} if factor == 0 else {0: factor, 2: -3.0 * factor})


def test_init_keeps_var_count_and_name_cut():
    e = expr("e", IT.less_equal, -INF, 5.0, {0: 1.0}, 7, 2.0)
    e.init("n", IT.equality, 1.0, 1.0)
    assert (terms(e), e.get_constant(), e.get_var_count(), e.get_name()) == ({}, 0.0, 7, "n")
    assert tsm.linear_expression("x" * 300, IT.equality).get_name() == "x" * 250


def test_copy_from_quad_takes_linear_part():
    q = tsm.quad_expression("q", IT.less_equal, -INF, 2.0)
    q.init_quad(3)
    q.set_var(1, 2.0)
    q.set_constant(4.0)
    q.set_quad_item(0, 1, 1.0)
    e = tsm.linear_expression(q)
    assert type(e) is tsm.linear_expression
    assert (e.get_name(), terms(e), e.get_constant(), e.get_var_count()) == ("q", {1: 2.0}, 4.0, 2)


def test_sparse_coefficients():
    sv = tsm.sp_vec_double()
    sv.set_full_size(4)
    sv.set_cell(1, 2.0, False)
    e = tsm.linear_expression()
    e.set_var_count(5)
    assert not e.set_by_sp_coefs(2, sv)
    e.set_var_count(6)
    assert e.set_by_sp_coefs(2, sv) and terms(e) == {3: 2.0}
    assert e.mul_by_sp_coefs(2, sv) and terms(e) == {3: 4.0}


# --- arrays ---------------------------------------------------------------------------------

def array_of(*exprs):
    a = tsm.linear_expression_array()
    for e in exprs:
        assert a.add_linear_expression(e)
    return a


def test_new_array_and_lookups():
    a = tsm.linear_expression_array()
    assert (a.size(), a.get_item_count(), len(a), a.is_empty(), a.get_var_count()) == (0, 0, 0, True, 0)
    found, e = a.get_linear_expression(0)
    assert not found and isinstance(e, tsm.linear_expression) and e.get_var_count() == 0
    a = array_of(*(expr(f"e{i}", IT.less_equal, -INF, i, {i: 1.0}, 3) for i in range(3)))
    assert a.get_linear_expression(3)[0] is False
    with pytest.raises(TypeError):
        a.get_linear_expression(-1)
    found, e = a.get_linear_expression(1)
    e.set_var(0, 5.0)
    a.get_linear_expression_vector()[1].set_var(0, 7.0)
    assert found and a.get_linear_expression(1)[1].get_var(0) == 0.0


def test_array_in_place_and_new_sums():
    a = array_of(expr("a0", IT.less_equal, -INF, 5.0, {0: 1.0}, 2), expr("a1", IT.less_equal, -INF, 3.0, {1: 1.0}, 2))
    b = array_of(expr("b0", IT.less_equal, -INF, 3.0, {1: 1.0}, 2), expr("b1", IT.less_equal, -INF, 5.0, {0: 1.0}, 2))
    n = a.add_expr_new(b)
    assert n is not a and [e.get_name() for e in n.get_linear_expression_vector()] == ["", ""]
    assert a.get_linear_expression(0)[1].get_right_border() == 5.0
    assert a.add_expr(b) is a and a.sub_expr(tsm.linear_expression_array()) is a
    assert [e.get_name() for e in a.get_linear_expression_vector()] == ["a0", "a1"]
    assert a.get_linear_expression(0)[1].get_right_border() == 8.0
    # An array added to itself ends.
    assert a.add_expr(a) is a and len(a) == 2
    t = array_of(tsm.linear_expression())
    assert t.sum_expr(a, b) and len(t) == 3


def test_array_difference_and_mul():
    a = array_of(expr("a", IT.less_equal, -INF, 5.0, {0: 1.0}, 1))
    b = array_of(expr("b", IT.greater_equal, 3.0, INF, {0: 1.0}, 1))
    t = tsm.linear_expression_array()
    assert t.diff_expr(a, b)
    d = t.get_linear_expression(0)[1]
    assert (d.get_ineq_type(), d.get_left_border(), d.get_right_border()) == (IT.less_equal, -INF, 2.0)
    a.mul_num(-2.0)
    m = a.get_linear_expression(0)[1]
    assert (m.get_ineq_type(), m.get_left_border(), m.get_right_border()) == (IT.greater_equal, -10.0, INF)


def test_array_initialisers():
    a = array_of(*(tsm.linear_expression() for _ in range(5)))
    assert not a.init_all_expressions_with_borders(["a", "b"], [IT.equality], [0.0, 1.0], [0.0, 1.0])
    assert len(a) == 0
    assert a.init_all_expressions_by_name(["n" * 300, "m"]) and a.get_linear_expression(0)[1].get_name() == "n" * 250
    assert not a.set_one_for_each_separately([4])
    a.set_var_count(4)
    assert a.set_one_for_each_separately([9, 0])
    e = a.get_linear_expression(0)[1]
    assert e.get_var(9) == 1.0 and e.get_var_count() == 10
    assert a.create_individual_expressions_by_one_var([]) and len(a) == 0
    assert a.create_individual_expressions_by_one_var((i for i in (2, 0)))
    assert [terms(x) for x in a.get_linear_expression_vector()] == [{2: 1.0}, {0: 1.0}]
    with pytest.raises(TypeError):
        a.init_all_expressions_with_borders(["a"], [1], [0.0], [0.0])


@pytest.mark.parametrize("groups, coefs", [
    ([[0, 1, 1]], [{0: 1.0, 1: 2.0}]),
    (np.array([[3, 0], [2, 2]], dtype=np.uint8), [{0: 1.0, 3: 1.0}, {2: 2.0}]),
    (np.arange(12).reshape(3, 4)[:, ::2], [{0: 1.0, 2: 1.0}, {4: 1.0, 6: 1.0}, {8: 1.0, 10: 1.0}]),
    (np.zeros((2, 0), dtype=np.int64), [{}, {}]),
])
def test_index_sums_of_integer_groups(groups, coefs):
    a = tsm.linear_expression_array()
    a.append_index_sums(groups, 11, "s")
    assert [terms(e) for e in a.get_linear_expression_vector()] == coefs


# A cast to column numbers would cut 1.5 to 1 and wrap -1 round to 2^64 - 1 (a term lost): refused, the
# array left as it was.
@pytest.mark.parametrize("groups, error, said", [
    ([[0, -1]], ValueError, "column index -1 is negative"),
    (np.array([[2, -3]]), ValueError, "column index -3 is negative"),
    (np.array([[0.0, 1.5]]), TypeError, "dtype float64"),
    ([[0, float("nan")]], TypeError, "dtype float64"),
    ([["a", "b"]], TypeError, "dtype <U1"),
    ([0, 1], ValueError, "a 2-D array of indexes is expected"),
])
def test_index_sums_refuse_what_is_no_column_number(groups, error, said):
    a = tsm.linear_expression_array()
    a.append_index_sums([[0]], 5, "kept")
    with pytest.raises(error, match=said):
        a.append_index_sums(groups, 5, "s")
    assert [terms(e) for e in a.get_linear_expression_vector()] == [{0: 1.0}]


# --- quadratic expressions --------------------------------------------------------------------

def test_quad_items():
    q = tsm.quad_expression()
    q.init_quad(3)
    assert q.set_quad_item(0, 2, 5.0)
    assert q.get_quad_item(2, 0) == q.get_quad_item(0, 2) == 5.0 and q.get_quad_count() == 1
    assert quad_cells(q.get_quad_coefficients()) == [(2, 0, 5.0)]
    assert not q.set_quad_item(0, 3, 1.0)
    assert not q.set_quad_item(0, 2, 0.0) and q.get_quad_item(0, 2) == 5.0
    q.mul_num(2.0)
    assert q.get_quad_item(0, 2) == 10.0
    q.mul_num(0.0)
    assert q.get_quad_count() == 0 and q.get_quad_var_count() == 3


def test_quad_counts_and_init():
    q = tsm.quad_expression()
    q.init_quad(3)
    q.set_quad_item(1, 1, 1.0)
    q.set_var_count(4)
    assert (q.get_quad_count(), q.get_quad_var_count()) == (0, 4)
    q.set_var(7, 1.0)
    assert (q.get_var_count(), q.get_quad_var_count()) == (8, 4)
    q.set_quad_item(0, 1, 2.0)
    q.init(vars=5, name="q", iet=IT.less_equal, right_border=3.0)
    assert (q.get_var_count(), q.get_quad_var_count(), q.get_quad_count(), terms(q)) == (5, 5, 0, {})
    assert (q.get_name(), q.get_right_border()) == ("q", 3.0)


def test_quad_same_and_new_results():
    q = tsm.quad_expression("q", IT.less_equal)
    q.init_quad(2)
    q.set_quad_item(0, 1, 1.0)
    assert q.add_expr(tsm.quad_expression()) is q
    assert q.add_expr_new(q).get_name() == "" and q.mul_num_new(2.0).get_name() == "q"
    assert q.add_num_new(1.0).get_name() == "q"
    q.sub_expr(q)
    # cancelled items are not kept
    assert q.get_quad_count() == 0 and q.get_quad_item(0, 1) == 0.0 and q.is_empty_quad_part()
    with pytest.raises(TypeError):
        tsm.quad_expression(tsm.linear_expression())


def test_quad_sum_grows_dimension():
    a = tsm.quad_expression()
    a.init_quad(2)
    a.set_quad_item(0, 1, 1.0)
    b = tsm.quad_expression()
    b.init_quad(4)
    b.set_quad_item(3, 2, 2.0)
    t = tsm.quad_expression()
    t.sum_expr(a, b)
    assert t.get_quad_var_count() == 4 and t.get_quad_item(0, 1) == 1.0 and t.get_quad_item(2, 3) == 2.0


def test_set_as_product():
    a = expr("a", IT.unknown, -INF, INF, {0: 1.0}, 2, 1.0)
    b = expr("b", IT.unknown, -INF, INF, {1: 2.0}, 2, 3.0)
    q = tsm.quad_expression()
    assert q.set_as_product(a, b)
    assert quad_cells(q.get_quad_coefficients()) == [(1, 0, 2.0)]
    assert (terms(q), q.get_constant(), q.get_var_count(), q.get_quad_var_count()) == ({0: 3.0, 1: 2.0}, 3.0, 2, 2)
    x = expr("x", IT.unknown, -INF, INF, {0: 1.0}, 1)
    q2 = tsm.quad_expression()
    assert q2.set_as_product(x, x) and quad_cells(q2.get_quad_coefficients()) == [(0, 0, 1.0)]
    assert not q2.set_as_product(q2, x) and quad_cells(q2.get_quad_coefficients()) == [(0, 0, 1.0)]


def zero_size_errors(run):
    """Runs `run` under a manager that logs to files; the zero-size errors of the matrix it logged."""
    import glob
    mgr = tsm.manager()
    assert mgr.init({"log_func_name": "true", "log_console_enable": "false"})
    run()
    mgr.stop()
    text = "|[core] Amount of rows (0) or columns (0) is zero."
    return [line for f in glob.glob("logs/*.log") for line in open(f, encoding="utf-8").read().splitlines()
            if "{ERROR}" in line and line.endswith(text)
            and "bh::math::sparse_matrix_t<double>::init(" in line]


def with_items():
    q = tsm.quad_expression()
    q.init_quad(3)
    q.set_quad_item(0, 2, 5.0)
    q.set_var(1, 2.0)
    return q


@pytest.mark.parametrize("call, linear", [
    (lambda q: q.init_quad(0), ({1: 2.0}, 2)),
    (lambda q: q.set_var_count(0), ({}, 0)),
    (lambda q: q.init(vars=0, name="z", iet=IT.equality), ({}, 0)),
])
def test_quad_zero_size_is_refused_and_keeps_items(call, linear):
    q = with_items()
    assert len(zero_size_errors(lambda: call(q))) == 1
    assert quad_cells(q.get_quad_coefficients()) == [(2, 0, 5.0)] and q.get_quad_var_count() == 3
    assert (terms(q), q.get_var_count()) == linear


def test_product_of_constants_keeps_quad_var_count():
    a = expr("a", IT.unknown, -INF, INF, {}, 0, 2.0)
    b = expr("b", IT.unknown, -INF, INF, {}, 0, 3.0)
    q = with_items()
    done = []
    assert len(zero_size_errors(lambda: done.append(q.set_as_product(a, b)))) == 2 and done == [True]
    assert (q.get_constant(), q.get_var_count(), q.get_quad_count(), q.get_quad_var_count()) == (6.0, 0, 0, 3)
    assert q.get_name() == "a x b"
