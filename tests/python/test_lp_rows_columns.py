"""Rows, columns and variable blocks of the LP model, and the shape they use."""
import math

import pytest

import norlet.tesmire as tsm

INF = math.inf
NO_INDEX = 2**64 - 1
IT = tsm.ineq_type
VT = tsm.var_type
ST = tsm.var_scope_type


def test_default_and_full_rows():
    r = tsm.row_info()
    assert (r.get_name(), r.get_ineq_type(), r.get_ineq_char()) == ("", IT.unknown, "")
    assert (r.get_left_border(), r.get_right_border(), r.get_range()) == (-INF, INF, INF)
    assert r.is_border_free() and r.validate_border() and not r.is_border_fixed()
    assert tsm.row_info("e", IT.equality, 5.0, 5.0).is_border_fixed()
    assert not tsm.row_info("l", IT.less_equal, 5.0, 5.0).is_border_fixed()
    le = tsm.row_info("l", IT.less_equal)
    assert (le.get_left_border(), le.get_right_border()) == (-INF, INF)
    kw = tsm.row_info(name="g", iet=IT.greater_equal, left=1.0)
    assert (kw.get_left_border(), kw.get_right_border(), kw.get_ineq_type()) == (1.0, INF, IT.greater_equal)


def test_row_border_edits():
    r = tsm.row_info()
    r.set_borders(5.0, 1.0)
    assert not r.validate_border() and r.get_range() == -4.0
    r = tsm.row_info()
    r.add_left_border(2.0)
    assert r.get_left_border() == -INF
    e = tsm.row_info("e", IT.equality, 1.0, 1.0)
    e.set_ineq_type(IT.less_equal)
    assert (e.get_left_border(), e.get_right_border()) == (1.0, 1.0)
    e.set_ineq_type(IT.equality)
    e.reset_borders()
    assert (e.get_ineq_type(), e.get_left_border(), e.get_right_border()) == (IT.unknown, -INF, INF)
    texts = []
    for x in (None, 3.0, 2.5):
        r = tsm.row_info()
        if x is not None:
            r.set_left_border(x)
        texts.append(r.left_border_to_string())
    assert texts == ["-inf", "3", "2.5"]
    with pytest.raises(TypeError):
        r.set_ineq_type(1)


@pytest.mark.parametrize("given, stored", [
    ("a" * 300, "a" * 250),
    ("ab\0cd", "ab"),
    # A cut never splits a character: the name ends before it.
    ("a" * 249 + "é", "a" * 249),
    ("a" * 248 + "€", "a" * 248),
    ("€" * 100, "€" * 83),
    (b"bytes", "bytes"),
])
def test_names_are_cut_at_whole_characters(given, stored):
    for obj in (tsm.row_info(), tsm.column_info(), tsm.linear_expression(), tsm.quad_expression()):
        obj.set_name(given)
        assert obj.get_name() == stored
    assert tsm.row_info(given, IT.equality).get_name() == stored
    assert tsm.column_info(given).get_name() == stored


def test_invalid_utf8_bytes_read_back_replaced():
    r = tsm.row_info()
    r.set_name(b"\xff\xfe")
    assert r.get_name() == "\ufffd\ufffd"
    c = tsm.column_info()
    c.set_name(b"a\xe9b")
    assert c.get_name() == "a\ufffdb" and "a\ufffdb" in c.to_string()


def test_row_copy_of_expression_takes_the_row_part():
    e = tsm.linear_expression("ex", IT.less_equal, -1.0, 4.0)
    e.set_var(3, 2.0)
    r = tsm.row_info(e)
    assert type(r) is tsm.row_info
    assert (r.get_name(), r.get_ineq_type(), r.get_left_border(), r.get_right_border()) == \
        ("ex", IT.less_equal, -1.0, 4.0)


def test_default_column():
    c = tsm.column_info()
    assert not c.is_valid() and c.is_default_bound() and c.is_var_positive()
    assert c.get_var_scope_type() == ST.positive and c.get_var_block_index() == NO_INDEX
    assert c.get_var_type() == VT.floating and c.to_string().endswith("{block=-1}")
    assert c.get_name() == "invalid_column_name"


@pytest.mark.parametrize("vt, bounds", [(VT.binary, (0.0, 1.0)), (VT.integer, (-5.0, 7.0))])
def test_full_column_constructor(vt, bounds):
    c = tsm.column_info("c", -5.0, 7.0, 3, vt)
    assert (c.get_lower_var_bound(), c.get_upper_var_bound()) == bounds
    k = tsm.column_info(name="c", lower_var_bound=-5.0, upper_var_bound=7.0, var_block_index=3, var_tp=vt)
    assert (k.get_lower_var_bound(), k.get_upper_var_bound(), k.get_var_block_index()) == bounds + (3,)


def test_binary_type_and_validation():
    c = tsm.column_info("c", 3.0, 9.0)
    c.set_binary()
    assert (c.get_lower_var_bound(), c.get_upper_var_bound()) == (3.0, 9.0)
    c.set_var_type(VT.binary)
    assert (c.get_lower_var_bound(), c.get_upper_var_bound()) == (0.0, 1.0)


@pytest.mark.parametrize("bounds, ok, after", [
    ((-INF, INF), True, (0.0, 1.0)),
    ((0.5, 1.0), False, (0.0, 1.0)),
    ((5.0, 1.0), False, (0.0, 1.0)),
    ((0.0, 7.0), False, (0.0, 1.0)),
])
def test_validate_binary(bounds, ok, after):
    c = tsm.column_info("b")
    c.set_binary()
    c.set_var_bound(*bounds)
    assert c.validate_binary() is ok
    assert (c.get_lower_var_bound(), c.get_upper_var_bound()) == after
    f = tsm.column_info("f", 5.0, 1.0)
    assert f.validate_binary() and (f.get_lower_var_bound(), f.get_upper_var_bound()) == (5.0, 1.0)


@pytest.mark.parametrize("bounds, binary, after", [
    ((0.0, 1.0), True, (0.0, 1.0)),
    ((1.0, 0.0), True, (1.0, 1.0)),
    ((0.0, 2.0), False, (0.0, 2.0)),
])
def test_validate_integer(bounds, binary, after):
    c = tsm.column_info("i", *bounds, NO_INDEX, VT.integer)
    c.validate_integer()
    assert c.is_binary() is binary
    assert (c.get_lower_var_bound(), c.get_upper_var_bound()) == after


@pytest.mark.parametrize("bounds, scope", [
    ((-INF, 5.0), ST.positive), ((-INF, 0.0), ST.negative), ((3.0, 3.0), ST.fixed),
    ((1.0, 2.0), ST.boxed), ((2.0, 1.0), ST.positive), ((-INF, INF), ST.free),
])
def test_scope_types(bounds, scope):
    c = tsm.column_info("c", *bounds)
    assert c.get_var_scope_type() == scope


def test_near_zero_bound_and_block_index():
    c = tsm.column_info("c", 1e-16)
    assert c.is_var_positive()
    c.set_lower_var_bound(1e-15)
    assert not c.is_var_positive()
    with pytest.raises(TypeError):
        c.set_var_block_index(-1)
    c.set_var_block_index(NO_INDEX)
    assert c.get_var_block_index() == NO_INDEX


def test_default_block_and_lookups():
    b = tsm.variable_block_info()
    assert (b.get_item_count(), b.get_initial_shift(), b.get_var_index_by_pos(0), b.get_var_index_by_pos(1)) == \
        (1, 0, 0, NO_INDEX)
    assert b.get_name() == "invalid_column_name" and b.get_var_block_index() == NO_INDEX


def test_binary_block_constructor_and_init():
    b = tsm.variable_block_info("b", tsm.mdn_shape(3), 5.0, 7.0, 0, VT.binary)
    assert (b.get_lower_var_bound(), b.get_upper_var_bound()) == (0.0, 1.0)
    b.set_initial_shift(10)
    b.init("b", tsm.mdn_shape(3), 5.0, 7.0, 0, VT.binary)
    assert (b.get_lower_var_bound(), b.get_upper_var_bound(), b.get_initial_shift()) == (5.0, 7.0, 0)


def test_block_shape_is_a_copy():
    b = tsm.variable_block_info("x", tsm.mdn_shape(3, 4))
    s = b.get_shape()
    assert s.get_item_count() == 12
    del s
    assert b.get_shape() is not b.get_shape() and b.get_item_count() == 12


@pytest.mark.parametrize("uinfo, column", [
    ([1, 2], 106), ([2], 108), ([3, 0], NO_INDEX),
    # A negative entry, an empty list or more than nine entries name no element.
    ([-5, 1], NO_INDEX), ([], NO_INDEX), ([1] * 10, NO_INDEX),
])
def test_var_index_by_uinfo(uinfo, column):
    b = tsm.variable_block_info("x", tsm.mdn_shape(3, 4))
    b.set_initial_shift(100)
    assert b.get_var_index_by_uinfo(uinfo) == column


def test_var_index_by_ushape_and_pos():
    b = tsm.variable_block_info("x", tsm.mdn_shape(3, 4))
    b.set_initial_shift(100)
    assert b.get_var_index_by_ushape([1, 2, 0, 0, 0, 0, 0, 0, 0]) == 106
    assert b.get_var_index_by_ushape([1, 2, 1, 0, 0, 0, 0, 0, 0]) == NO_INDEX
    for bad in ([0] * 8, [0] * 10, [-1] + [0] * 8):
        with pytest.raises(TypeError):
            b.get_var_index_by_ushape(bad)
    with pytest.raises(TypeError):
        b.set_initial_shift(-1)
    assert b.get_var_index_by_pos(b.get_item_count()) == NO_INDEX
    with pytest.raises(TypeError):
        tsm.variable_block_info("x", None)


def test_shape_positions_and_texts():
    s = tsm.mdn_shape(3, 4, 5)
    assert (s.get_dimension(), s.get_item_count(), str(s)) == (3, 60, "[3, 4, 5]")
    assert s.get_pos([2, 3, 4]) == 59 and s.get_pos([3, 0, 0]) == NO_INDEX
    assert s.get_pos([]) == 0 and s.get_pos([-1, 2]) == 10 and s.get_pos([1] * 10) == 0
    assert tsm.mdn_shape(b=4, a=3).get_ushape() == [3, 4, 1, 1, 1, 1, 1, 1, 1]
    assert tsm.mdn_shape([1] * 9).get_item_count() == 1
    assert tsm.mdn_shape(3, 4).is_equal(tsm.mdn_shape([3, 4] + [1] * 7))
    assert not tsm.mdn_shape(3, 4).is_equal(tsm.mdn_shape(4, 3))
    assert (s.get_dim(9), s.check_dim(9, 0), tsm.mdn_shape(3).check_dim(0, 2)) == (0, False, True)
    with pytest.raises(TypeError):
        tsm.mdn_shape([3, 4])
    assert tsm.create_ushape([]) == [1] * 9 and tsm.create_ushape([2, 3], 0) == [2, 3] + [0] * 7
    assert list(tsm.create_uinfo([3, 4, 1, 5] + [1] * 5)) == [3, 4]


@pytest.mark.parametrize("cls, dtype, value", [
    ("mdn_array_s8", "int8", 5), ("mdn_array_int", "int32", -7),
    ("mdn_array_float", "float32", 1.5), ("mdn_array_double", "float64", 2.25),
])
def test_arrays_and_ndarray_copies(cls, dtype, value):
    a = getattr(tsm, cls)(tsm.mdn_shape(2, 3))
    assert len(a) == 6 and a.get_data() == [0] * 6
    assert a.set_by_index(value, 1, 2, 0, 0, 0, 0, 0, 0, 0) and a.get_by_pos(5) == value
    assert not a.set_by_index(value, 2, 0, 0, 0, 0, 0, 0, 0, 0) and a.get_by_pos(6) == 0
    nd = a.get_ndarray()
    assert nd.shape == (2, 3) and str(nd.dtype) == dtype and nd[1, 2] == value
    nd[1, 2] = 0
    assert a.get_by_pos(5) == value and a.get_ndarray() is not nd


def test_s8_array_range_and_wrap():
    a = tsm.mdn_array_s8(tsm.mdn_shape(2))
    with pytest.raises(TypeError):
        a.set_all(128)
    a.set_all(100)
    a.mul(2)
    assert a.get_by_pos(0) == -56


def test_dense_vectors_and_cells():
    v = tsm.vec_double(3, 1.5)
    assert len(v) == 3 and v[2] == 1.5 and list(v) == [1.5] * 3
    v[1] = 4.0
    assert v.get_ndarray().tolist() == [1.5, 4.0, 1.5]
    with pytest.raises(IndexError):
        v[3]
    with pytest.raises(IndexError):
        v[3] = 1.0
    assert len(tsm.vec_float()) == 0 and tsm.vec_float(2).get_ndarray().dtype.name == "float32"
    c = tsm.mat_cell_double()
    assert (c.row, c.col, c.value) == (NO_INDEX, NO_INDEX, 0.0)
    c = tsm.mat_cell_double(1, 2, 3.5)
    assert (c.row, c.col, c.value) == (1, 2, 3.5)
    c.reset()
    assert (c.row, c.col, c.value) == (NO_INDEX, NO_INDEX, 0.0)
