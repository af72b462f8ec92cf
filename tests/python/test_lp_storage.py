"""LP solutions, their run figures, the LP store and the LP model."""
import math

import pytest

import norlet.tesmire as tsm

INF = math.inf
NO_INDEX = 2**64 - 1
IT = tsm.ineq_type
VT = tsm.var_type


def vec(values):
    v = tsm.vec_double(len(values))
    for i, x in enumerate(values):
        v[i] = x
    return v


# --- solutions -------------------------------------------------------------------------------

def test_solution_sizes_and_validity():
    s = tsm.lp_solution()
    assert (s.get_x_size(), s.calc_non_zero_x_count(), s.is_valid(), s.get_objective_value()) == (0, 0, False, INF)
    s.init(3)
    s.set_x(1, 2.5)
    s.resize_x(5)
    assert list(s.get_full_x()) == [0.0, 2.5, 0.0, 0.0, 0.0]
    s.resize_x(1)
    assert list(s.get_full_x()) == [0.0]
    s.set_full_x(vec([1.0, 2.0]))
    assert not s.is_valid()
    s.set_objective_value(3.0)
    assert s.is_valid()
    s.clear()
    assert not s.is_valid()
    s.set_full_x(tsm.vec_double())
    s.set_objective_value(1.0)
    assert not s.is_valid()
    s.set_full_x(vec([0.0, 1e-16, -1e-16, 1e-15, math.nan]))
    assert s.calc_non_zero_x_count() == 2


def test_solution_copies_are_independent():
    s = tsm.lp_solution()
    s.set_full_x(vec([1.0, 2.0]))
    x = s.get_full_x()
    x[0] = 9.0
    c = tsm.lp_solution(s)
    c.set_x(1, 7.0)
    d = tsm.lp_solution()
    d.set(s)
    d.mul_x(1, 3.0)
    assert list(s.get_full_x()) == [1.0, 2.0] and d.get_x(1) == 6.0


@pytest.mark.parametrize("call", [
    lambda s: s.get_x(2), lambda s: s.set_x(2, 1.0), lambda s: s.add_x(2, 1.0), lambda s: s.mul_x(NO_INDEX, 1.0),
])
def test_solution_index_out_of_range(call):
    s = tsm.lp_solution()
    s.init(2)
    with pytest.raises(IndexError):
        call(s)
    assert list(s.get_full_x()) == [0.0, 0.0]


def test_solution_info_texts_and_properties():
    i = tsm.lp_solution_info()
    assert i.to_string() == ("result_status = 0 (UNKNOWN); solving_time = 0.000 (sec); solve_gap = +inf; "
                             "dual_bound = -inf; total_LP_iters = 0")
    i.result_status = tsm.result_status.optimum
    i.solving_time, i.solve_gap, i.dual_bound, i.total_iterations = 1.23456, 0.0, 12.5, 42
    assert i.to_string() == ("result_status = 30 (OPTIMUM); solving_time = 1.235 (sec); solve_gap = 0; "
                             "dual_bound = 12.500000000; total_LP_iters = 42")
    status = i.result_status
    for attr, value in (("result_status", 30), ("total_iterations", -1), ("result_status", None)):
        with pytest.raises(TypeError):
            setattr(i, attr, value)
    i.result_status = tsm.result_status.sat
    assert status == tsm.result_status.optimum and i.total_iterations == 42
    i.reset()
    assert i.to_string().startswith("result_status = 0 (UNKNOWN)")


# --- store: rows, columns, blocks -----------------------------------------------------------------

def test_new_store_and_copies():
    s = tsm.lp_storage()
    assert (s.get_row_count(), s.get_col_count(), s.get_var_block_info_count(), s.is_mip()) == (0, 0, 0, False)
    assert s.get_row_infos() == [] and s.get_col_infos() == [] and s.get_var_block_infos() == []
    s.set_model_name("m")
    assert s.to_string() == ("<m>[rows=0; cols=0]; cells=0; non-zero objs=0 {obj_sense=min}; "
                             "(min_v=inf; max_v=-inf); {common=0; occupancy=0}")
    c = tsm.lp_storage(s)
    c.add_row_info(IT.equality, "r")
    assert s.get_row_count() == 0 and c.get_row_count() == 1


def test_default_records_out_of_range():
    s = tsm.lp_storage()
    s.add_var("a")
    r = s.get_row_info(0)
    assert (r.get_name(), r.get_left_border(), r.get_right_border(), r.get_ineq_type()) == ("", -INF, INF, IT.unknown)
    assert (s.get_row_name(0), s.get_ineq_type(0), s.get_row_range(0)) == ("", IT.unknown, 0.0)
    for c in (s.get_col_info(1), s.col_info(1), s.col_info(NO_INDEX)):
        assert (c.get_name(), c.get_lower_var_bound(), c.get_upper_var_bound(), c.get_var_block_index(),
                c.get_var_type()) == ("invalid_column_name", 0.0, INF, NO_INDEX, VT.floating)
    assert s.get_var_name(1) == "invalid_column_name"
    for b in (s.get_var_block_info(0), s.var_block_info(0), s.var_block_info(NO_INDEX), s.get_var_block_by_name("q")):
        assert (type(b), b.get_name(), b.get_item_count(), b.get_initial_shift()) == \
            (tsm.variable_block_info, "invalid_column_name", 1, 0)
    with pytest.raises(TypeError):
        s.get_row_info(-1)


def test_rows_read_are_copies():
    s = tsm.lp_storage()
    s.add_row_info(IT.less_equal, "r")
    r = s.get_row_info(0)
    r.set_name("changed")
    r.set_right_border(1.0)
    s.get_row_infos()[0].set_name("x")
    assert s.get_row_name(0) == "r" and s.get_row_right_border(0) == INF


def test_rows_from_expressions():
    s = tsm.lp_storage()
    s.add_var("a")
    s.add_var("b")
    assert s.add_row_info(IT.equality, "") == 0 and s.get_row_name(0) == ""
    e = tsm.linear_expression("", IT.less_equal, -INF, 4.0)
    e.set_var_count(2)
    e.set_ones([0, 1], 0)
    assert s.add_row_from_expression(e, "") == 1 and s.get_row_name(1) == "row_1"
    o = tsm.linear_expression("", IT.objective)
    o.set_var_count(2)
    assert s.add_row_from_expression(o, "o") == NO_INDEX and s.get_row_count() == 2
    # A refused expression adds no row.
    bad = tsm.linear_expression("", IT.less_equal, -INF, 1.0)
    bad.set_var_count(5)
    assert s.add_row_from_expression(bad, "bad") == NO_INDEX and s.get_row_count() == 2
    arr = tsm.linear_expression_array()
    arr.add_linear_expression(e)
    arr.add_linear_expression(e)
    assert not s.add_rows_from_expressions(arr, ["only"]) and s.get_row_count() == 2
    assert s.add_rows_from_expressions(arr) and s.get_row_count() == 4
    assert not s.add_rows_from_expressions(expr_list=[])
    assert s.add_rows_from_expressions(expr_list=[e], row_names=["named"]) and s.get_row_name(4) == "named"
    with pytest.raises(TypeError):
        s.add_rows_from_expressions([e, None])
    assert s.get_row_count() == 5 and e.get_var(0) == 1.0


@pytest.mark.parametrize("kind, borders, offset", [
    (IT.equality, (5.0, 5.0), 0.0), (IT.less_equal, (-INF, 5.0), 0.0),
    (IT.greater_equal, (5.0, INF), 0.0), (IT.objective, (-INF, INF), -5.0),
])
def test_set_row_rhs(kind, borders, offset):
    s = tsm.lp_storage()
    s.add_row_info(kind, "r")
    assert s.set_row_rhs(0, 5.0)
    assert (s.get_row_left_border(0), s.get_row_right_border(0), s.get_objective_offset()) == borders + (offset,)


def test_set_row_range_and_fixed():
    s = tsm.lp_storage()
    s.add_row_info(IT.equality, "e")
    s.set_row_borders(0, 2.0, 2.0)
    assert s.set_row_range(0, 0.0) and (s.get_row_left_border(0), s.get_row_right_border(0)) == (2.0, 2.0)
    s.add_row_info(IT.less_equal, "l")
    s.set_row_right_border(1, 10.0)
    assert s.set_row_range(1, -2.0) and s.get_row_left_border(1) == 8.0
    s.set_row_left_border(1, 10.0)
    assert s.is_row_border_fixed(0) and not s.is_row_border_fixed(1)
    assert not s.set_row_borders(9, 0.0, 1.0)


def test_columns_and_mip():
    s = tsm.lp_storage()
    assert (s.add_var("x"), s.add_var("x")) == (0, 1)
    assert [c.get_name() for c in s.get_col_infos()] == ["x", "x"]
    s.set_var_as_semi(0)
    s.set_var_as_semi_int(1)
    assert not s.is_mip()
    s.set_var_bound_info(0, 2.0, 3.0)
    s.set_var_as_binary(0)
    assert (s.get_lower_var_bound(0), s.get_upper_var_bound(0)) == (2.0, 3.0) and s.is_mip()
    s.set_spec_var_type(1, VT.binary)
    assert (s.get_lower_var_bound(1), s.get_upper_var_bound(1)) == (0.0, 1.0)


def test_create_variable_block_naming():
    s = tsm.lp_storage()
    assert s.create_variable_block("x", [2, 3], VT.integer, 0.0, 10.0) == 0
    assert [s.get_var_name(i) for i in range(6)] == ["x[0,0]", "x[0,1]", "x[0,2]", "x[1,0]", "x[1,1]", "x[1,2]"]
    assert all((c.get_lower_var_bound(), c.get_upper_var_bound()) == (0.0, 10.0) for c in s.get_col_infos())
    assert s.exist_block_name("x") and s.create_variable_block("x", [4], VT.integer, 0.0, 1.0) == 0
    assert s.get_col_count() == 6
    assert s.create_variable_block("b", [3], VT.binary, -5.0, 7.0) == 1
    assert [(s.get_lower_var_bound(i), s.get_upper_var_bound(i)) for i in range(6, 9)] == [(0.0, 1.0)] * 3
    blk = s.get_var_block_by_name("b")
    assert (blk.get_item_count(), blk.get_initial_shift(), blk.get_var_index_by_pos(2)) == (3, 6, 8)


@pytest.mark.parametrize("name, shape, added", [
    ("e", [], 0), ("", [2], 0), ("z", [2, 0], 0), ("z", [-4], 0), ("z", [1] * 10, 0),
])
def test_create_variable_block_refusals(name, shape, added):
    s = tsm.lp_storage()
    assert s.create_variable_block(name, shape, VT.floating, 0.0, 1.0) == NO_INDEX
    assert s.get_col_count() == added


def test_create_variable_block_range_and_long_names():
    s = tsm.lp_storage()
    with pytest.raises(TypeError):
        s.create_variable_block("x", [2**31], VT.floating, 0.0, 1.0)
    long = "n" * 300
    assert s.create_variable_block(long, [2], VT.floating, 0.0, 1.0) == 0 and s.exist_block_name(long)
    assert s.get_var_name(0) == "n" * 250
    s.add_row_info(IT.equality, long)
    assert s.get_row_name(0) == "n" * 250


# --- store: cells, objective, rest --------------------------------------------------------------

def test_new_names_and_cells():
    s = tsm.lp_storage()
    s.add_row_info(IT.equality, "r0")
    s.add_row_info(IT.equality, "")
    for n in "abc":
        s.add_var(n)
    assert (s.get_new_row_name(0), s.get_new_row_name(1), s.get_new_row_name(2), s.get_new_var_name(7)) == \
        ("r0", "", "row_2", "var_7")
    for r, c, v in ((2, 0, 1.0), (0, 3, 1.0), (0, 0, 4e-16)):
        assert not s.add_cell(r, c, v)
    assert s.get_cell_count() == 0
    assert s.add_cell(0, 1, 2.0) and s.add_cell(0, 1, 3.0) and s.get_cell_count() == 2
    assert s.add_mat_cell(tsm.mat_cell_double(1, 2, 5.0))
    d = s.get_cell(s.get_cell_count())
    assert (d.row, d.col, d.value) == (NO_INDEX, NO_INDEX, 0.0)
    c = s.get_cell(0)
    c.value = 99.0
    s.get_cells()[0].row = 1
    assert (s.get_cell(0).row, s.get_cell(0).value) == (0, 2.0)


def test_objective_items_and_quadratic_part():
    s = tsm.lp_storage()
    for n in "abcdef":
        s.add_var(n)
    assert (s.get_objective_count(), s.get_objective_coef(0)) == (0, 0.0)
    s.update_objective_size(5)
    s.update_objective_size(3)
    assert s.get_objective_count() == 5
    assert not s.add_objective_item(5, 0.0) and s.get_objective_count() >= 6
    assert not s.add_objective_item(6, 1.0)
    assert s.set_objective_quad_item(2, 5, 1.5) and s.get_objective_quad_item(5, 2) == 1.5
    assert s.set_objective_quad_item(5, 2, 2.5) and s.get_objective_quad_count() == 1
    assert not s.set_objective_quad_item(0, 1, 1e-17)
    s.init_objective_quad(0)
    assert s.get_objective_quad_count() == 1
    s.clear_objective_quad()
    assert not s.is_objective_quadratic()


def test_objective_from_expression():
    s = tsm.lp_storage()
    s.add_var("a")
    s.add_var("b")
    e = tsm.linear_expression()
    e.set_var_count(3)
    assert not s.add_objective_from_expression(e, "") and s.get_objective_name() == "target"
    e.set_var_count(2)
    e.set_var(1, 4.0)
    e.set_constant(2.5)
    s.add_objective_item(0, 7.0)
    assert s.add_objective_from_expression(e, "obj")
    assert (list(s.get_objective()), s.get_objective_offset()) == ([7.0, 4.0], 2.5)


@pytest.mark.parametrize("vt, bounds, ok, after", [
    (VT.binary, (-INF, INF), True, (VT.binary, 0.0, 1.0)),
    (VT.binary, (0.0, 5.0), False, (VT.binary, 0.0, 1.0)),
    (VT.binary, (5.0, 1.0), False, (VT.binary, 0.0, 1.0)),
    (VT.integer, (0.0, 1.0), True, (VT.binary, 0.0, 1.0)),
])
def test_validate_data_binary_cases(vt, bounds, ok, after):
    s = tsm.lp_storage()
    s.add_var("c")
    s.set_spec_var_type(0, vt)
    s.set_var_bound_info(0, *bounds)
    assert s.validate_data() is ok
    assert (s.get_var_type(0), s.get_lower_var_bound(0), s.get_upper_var_bound(0)) == after
    assert s.validate_data()


def test_validate_data_infeasible_until_reset():
    s = tsm.lp_storage()
    s.add_var("c")
    s.set_var_bound_info(0, 3.0, 1.0)
    assert not s.validate_data()
    s.set_var_bound_info(0, 0.0, 1.0)
    assert not s.validate_data()
    s.reset_data()
    assert s.validate_data()


def test_ineq_types_by_borders():
    s = tsm.lp_storage()
    for i, b in enumerate(((2.0, INF), (-INF, 4.0), (1.0, 1.0), (1.0, 3.0))):
        s.add_row_info(IT.unknown, f"r{i}")
        s.set_row_borders(i, *b)
    assert s.create_ineq_type_by_borders()
    assert [s.get_ineq_type(i) for i in range(4)] == [IT.greater_equal, IT.less_equal, IT.equality, IT.less_equal]
    s.add_row_info(IT.unknown, "free")
    assert not s.create_ineq_type_by_borders() and s.get_ineq_type(4) == IT.unknown


def test_check_counters_and_var_map():
    s = tsm.lp_storage()
    assert s.get_var_map() == {} and not s.build_var_map()
    s.add_row_info(IT.equality, "r")
    for n in ("b", "a", "c"):
        s.add_var(n)
        s.add_cell(0, s.get_col_count() - 1, 1.0)
    s.add_objective_item(0, 1.0)
    s.add_objective_item(1, 1.0)
    assert s.check_counters(5) == (True, "")
    assert s.check_counters(4) == (False, "wrong number of non-zero cells: read cells from lines(4) != common cell "
                                          "count{ all(5) = mat(3) + objs(2) } _ Difference = -1.")
    # The count is unsigned 64-bit; its top value prints through the text's 32-bit fields.
    assert s.check_counters(2**64 - 1) == (False, "wrong number of non-zero cells: read cells from lines(-1) != "
                                                  "common cell count{ all(5) = mat(3) + objs(2) } _ Difference = -6.")
    assert s.build_var_map()
    assert list(s.get_var_map().items()) == [("a", 1), ("b", 0), ("c", 2)]
    assert s.get_var_index_by_full_name("c") == 2 and s.get_var_index_by_full_name("z") == NO_INDEX


def test_reset_keeps_names_sense_and_input_solution():
    s = tsm.lp_storage()
    s.set_model_name("m")
    s.set_objective_name("o")
    s.set_maximization(True)
    s.add_var("a")
    s.set_input_solutionv(vec([1.0]), 2.0)
    s.reset_data()
    assert (s.get_model_name(), s.get_objective_name(), s.get_maximization(), s.get_col_count()) == ("m", "o", True, 0)
    assert s.get_input_solution().get_objective_value() == 2.0 and s.get_objective_sense_str() == "max"


# --- model ---------------------------------------------------------------------------------------

def small_store(lower=0.0):
    s = tsm.lp_storage()
    s.set_file_name("data/model.mps")
    s.set_model_name("model")
    s.add_var("x")
    s.add_var("y")
    s.set_var_bound_info(0, lower, 10.0)
    s.add_row_info(IT.less_equal, "r")
    s.set_row_right_border(0, 10.0)
    s.add_cell(0, 0, 1.0)
    s.add_cell(0, 1, 1.0)
    s.add_objective_item(0, 1.0)
    s.add_objective_item(1, 2.0)
    return s


def test_new_model():
    m = tsm.lp_model()
    assert (m.get_rows(), m.get_cols(), m.get_fucols(), m.get_cells()) == (0, 0, 0, 0)
    assert m.is_empty() and m.check_sizes() and m.get_storage() is None
    assert (m.get_objective_sense_str(), m.get_objective_scale_factor(), m.get_objective_offset()) == ("min", 1.0, 0.0)
    assert not m.apply_scaling() and m.restore_solution_after_scaling() and not m.rebuild_constraint_matrix_mesh()
    assert (m.get_model_name(), m.get_inequality_type(0), m.get_var_type(0), m.calc_equality_count()) == \
        ("", IT.unknown, VT.floating, 0)
    assert m.column_info_to_string() == ""
    for bad in (tsm.lp_storage(), None):
        with pytest.raises(TypeError):
            tsm.lp_model(bad)


def test_model_shares_its_store():
    s = small_store()
    m = tsm.lp_model()
    assert m.init_from_storage(s, False)
    assert m.get_storage() is s and (m.get_rows(), m.get_cols()) == (1, 2)
    assert m.get_inequality_type(0) == IT.less_equal
    s.set_upper_var_bound(0, 3.0)
    assert m.get_upper_limit(0) == 10.0
    s.set_model_name("changed")
    assert m.get_model_name() == "changed"
    c = tsm.lp_model(m)
    assert c.get_storage() is s
    c.set_lower_limit(1, 5.0)
    assert m.get_lower_limit(1) == 0.0
    limits = m.get_lower_limits()
    limits[0] = 7.0
    assert m.get_lower_limit(0) == 0.0
    assert not tsm.lp_model().init_from_storage(None, False)
    assert not tsm.lp_model().init_from_storage(tsm.lp_storage(), False)


def test_model_store_outlives_python_object():
    m = tsm.lp_model()
    m.init_from_storage(small_store(), False)
    import gc
    gc.collect()
    assert m.get_storage().get_model_name() == "model"


@pytest.mark.parametrize("call", [
    lambda m: m.get_lower_limit(2), lambda m: m.set_lower_limit(2, 1.0), lambda m: m.get_upper_limit(2),
    lambda m: m.set_upper_limit(NO_INDEX, 1.0), lambda m: m.get_var_scope_type(2),
    lambda m: m.set_var_scope_type(2, tsm.var_scope_type.free), lambda m: m.find_var_scope_type(2),
    lambda m: m.is_var_free(2), lambda m: m.is_var_positive(2), lambda m: m.is_var_negative(2),
    lambda m: m.is_var_fixed(2), lambda m: m.is_var_boxed(2), lambda m: m.get_objective_coef(2),
    lambda m: m.set_objective_coef(2, 1.0), lambda m: m.get_left_border(1), lambda m: m.get_right_border(1),
    lambda m: m.set_left_border(1, 0.0), lambda m: m.set_right_border(1, 0.0),
    lambda m: m.load_cell_to_constraint_matrix(1, 0, 1.0), lambda m: m.load_cell_to_constraint_matrix(0, 2, 1.0),
    lambda m: m.get_solution_x(2), lambda m: m.set_solution_x(2, 1.0), lambda m: m.add_solution_x(2, 1.0),
])
def test_model_entry_index_out_of_range(call):
    m = tsm.lp_model()
    m.init_from_storage(small_store(), False)
    m.reset_solution()
    with pytest.raises(IndexError):
        call(m)
    assert m.get_cells() == 2 and m.check_sizes()


def test_model_memory_cells_and_slack_columns():
    m = tsm.lp_model()
    assert not m.init_memory(0, 3, False) and not m.init_memory(3, 0, False)
    assert m.init_memory(2, 3, False)
    assert (m.get_fucols(), list(m.get_lower_limits()), list(m.get_left_border_values())) == (5, [0.0] * 3, [-INF] * 2)
    assert m.check_sizes() and m.is_empty()
    assert (m.get_cell_value(1, 4), m.get_cell_value(0, 4), m.get_nonzero_cell_count_in_col(4),
            m.get_nonzero_cell_count_in_col(5)) == (1.0, 0.0, 1, 0)
    v = tsm.vec_double()
    assert m.get_a_column_data(3, v) and list(v) == [1.0, 0.0]
    assert not m.get_a_column_data(5, v) and list(v) == [1.0, 0.0]
    assert m.load_cell_to_constraint_matrix(0, 1, 2.0) and not m.load_cell_to_constraint_matrix(0, 1, 3.0)
    assert not m.load_cell_to_constraint_matrix(1, 1, 0.0) and m.get_cells() == 1
    assert m.rebuild_constraint_matrix_mesh() and m.get_cell_value(0, 1) == 3.0
    assert m.init_memory(2, 3, True) and len(m.get_objective_vector()) == 5 and m.check_sizes()


@pytest.mark.parametrize("slack", [False, True])
def test_model_column_beyond_the_rows_brings_free_rows(slack):
    """A column with cells past the model's rows grows the matrix; the new rows come in free (as rows added
    by add_row_to_constraint_matrix do), so that every reader of the borders stays within them."""
    m = tsm.lp_model()
    if slack:
        assert m.init_memory(2, 1, True)
    assert m.add_column_to_constraint_matrix(tsm.sp_vec_double(tsm.vec_double(6, 2.0)), 0.0, 1.0)
    assert m.get_rows() == 6 and m.check_sizes()
    assert list(m.get_left_border_values()) == [-INF] * 6 and list(m.get_right_border_values()) == [INF] * 6
    assert len(m.get_objective_vector()) == (m.get_fucols() if slack else m.get_cols())
    m.show_data(True)
    m.show_data(False)
    assert (m.calc_equality_count(), m.calc_less_inequality_count(), m.calc_greater_inequality_count()) == (0, 0, 0)
    m.set_scaling(tsm.vec_double(6, 2.0), tsm.vec_double(m.get_cols(), 1.0))
    assert m.apply_scaling() and list(m.get_left_border_values()) == [-INF] * 6
    assert m.add_row_to_constraint_matrix(tsm.sp_vec_double(tsm.vec_double(m.get_cols(), 1.0)), 1.0, 2.0)
    assert m.get_rows() == 7 and m.check_sizes() and (m.get_left_border(6), m.get_right_border(6)) == (1.0, 2.0)


def test_model_cleared_keeps_its_matrix_shape_and_its_readers_stay_within_the_data():
    """After clear_data the matrix keeps rows and columns while the vectors are empty: the dump shows the missing
    borders as "?", scaling and verification refuse the model instead of reading past its data."""
    m = tsm.lp_model()
    assert m.init_memory(2, 3, False)
    m.clear_data()
    assert (m.get_rows(), m.get_cols(), len(m.get_left_border_values()), len(m.get_objective_vector())) == (2, 3, 0, 0)
    m.show_data(True)
    m.show_data(False)
    m.set_scaling(tsm.vec_double(2, 2.0), tsm.vec_double(3, 2.0))
    assert not m.apply_scaling()
    s = small_store()
    m2 = tsm.lp_model()
    assert m2.init_from_storage(s, False)
    m2.clear_data()
    m2.fill_data_from(m)
    assert not m2.solution_verification(False, 1e-9)


def test_model_rows_see_loaded_cells_before_the_rebuild():
    m = tsm.lp_model()
    assert m.init_memory(2, 2, False)
    assert m.load_cell_to_constraint_matrix(1, 0, 2.0) and m.load_cell_to_constraint_matrix(0, 0, 3.0)
    a = m.get_constraint_matrix()
    v = tsm.vec_double()
    assert a.get_row_data(1, v) and list(v) == [2.0, 0.0] and a.dot_by_row(0, tsm.vec_double(2, 1.0)) == 3.0


def test_model_solution_and_verification():
    s = small_store(lower=1.0)
    m = tsm.lp_model()
    m.init_from_storage(s, False)
    assert m.fill_solution(vec([1.0 - 0.5e-6, 2.0]))
    assert m.get_objective_value() == m.calc_own_objective_value()
    assert m.solution_verification(False) and m.solution_verification(show=True)
    assert not m.solution_verification(False, 1e-7) and not m.solution_verification(True, in_eps=1e-7)
    assert not m.fill_solution(vec([1.0]))
    old = m.get_objective_value()
    m.set_solution_x(1, 4.0)
    assert m.get_objective_value() == old and m.calc_own_objective_value() != old
    info = m.get_solution_info()
    info.total_iterations = 5
    assert m.solution_info().total_iterations == 0
    m.set_solution_info(info)
    assert m.get_solution_info().total_iterations == 5


def test_save_solution_file(tmp_path):
    # Files are written through the services of a manager.
    manager = tsm.manager()
    assert manager.init({"log_console_enable": "false"})
    s = small_store()
    m = tsm.lp_model()
    m.init_from_storage(s, False)
    assert m.fill_solution(vec([2.0, 0.5]))
    (tmp_path / "out").mkdir()
    assert m.save_solution("out", "run", False)
    text = (tmp_path / "out" / "run_model.sol").read_text()
    lines = text.splitlines()
    assert "0 x 2" in lines and "1 y 0.500000000" in lines and "Objective 3.000000000000" in lines
    manager.stop()


def test_column_info_text():
    m = tsm.lp_model()
    m.init_from_storage(small_store(), False)
    assert m.column_info_to_string() == "name:" + "       x  " + "       y  "


def test_names_that_are_not_utf8_read_back_replaced(tmp_path):
    # A Latin-1 byte in the model, row and column names of a file: read, solved, every name readable.
    (tmp_path / "n.mps").write_bytes(b"NAME m\xe9\nROWS\n N obj\n L r\xe9\nCOLUMNS\n x\xe9 obj -1 r\xe9 1\n"
                                     b" y obj -1 r\xe9 2\nRHS\n rhs r\xe9 4\nENDATA\n")
    m = tsm.manager()
    assert m.init({"log_console_enable": "false"}) and m.set_params({"vorn.algorithm_enable": "true"})
    m.set_lp_file(str(tmp_path / "n.mps"))
    assert m.run() == 30
    s = m.get_lp_storage(tsm.algorithm_type.vorn)
    m.stop()
    texts = [s.get_var_name(0), s.get_col_info(0).get_name(), s.get_col_infos()[0].get_name(), s.get_row_name(0),
             s.get_row_info(0).get_name(), s.get_model_name()]
    assert texts == ["x\ufffd", "x\ufffd", "x\ufffd", "r\ufffd", "r\ufffd", "m\ufffd"]
    assert s.to_string().startswith("<m\ufffd>") and s.to_string_ex().startswith("<m\ufffd>")
    assert "x\ufffd" in s.get_col_info(0).to_string() and "r\ufffd" in s.get_row_info(0).to_string()
    assert s.build_var_map() and s.get_var_map() == {"x\ufffd": 0, "y": 1}
    model = tsm.lp_model()
    assert model.init_from_storage(s, False)
    assert model.get_model_name() == "m\ufffd" and "x\ufffd" in model.column_info_to_string()
    # Names given as bytes read back the same way.
    v = tsm.var_mapping()
    v.add_var(b"a\xff", 0)
    assert v.build_inverse_map()
    assert v.get_var_map() == {"a\ufffd": 0} and v.get_inverse_map() == ["a\ufffd"]
    assert v.get_var_index_name(0) == (True, "a\ufffd")
    assert "a\ufffd" in v.to_string(False) and "a\ufffd" in v.to_string(True)
