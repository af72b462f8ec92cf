"""Argument and result rules shared by the LP classes."""
import gc
import math

import pytest

import norlet.tesmire as tsm

NO_INDEX = 2**64 - 1
IT = tsm.ineq_type
VT = tsm.var_type


def store():
    s = tsm.lp_storage()
    s.create_variable_block("x", [2], VT.floating, 0.0, 1.0)
    s.add_row_info(IT.less_equal, "r")
    s.add_cell(0, 0, 1.0)
    s.add_objective_item(1, 1.0)
    return s


def model():
    m = tsm.lp_model()
    m.init_memory(2, 2, False)
    return m


# (object factory, method, arguments before the unsigned one, arguments after it)
UNSIGNED = [
    (tsm.column_info, "set_var_block_index", (), ()),
    (tsm.variable_block_info, "set_initial_shift", (), ()),
    (tsm.variable_block_info, "get_var_index_by_pos", (), ()),
    (tsm.linear_expression, "set_var", (), (1.0,)),
    (tsm.linear_expression, "get_var", (), ()),
    (tsm.linear_expression, "set_var_count", (), ()),
    (tsm.quad_expression, "get_quad_item", (0,), ()),
    (tsm.linear_expression_array, "get_linear_expression", (), ()),
    (tsm.lp_solution, "get_x", (), ()),
    (tsm.lp_storage, "get_row_info", (), ()),
    (store, "set_row_rhs", (), (1.0,)),
    (store, "add_cell", (0,), (0, 1.0)),
    (tsm.lp_storage, "update_objective_size", (), ()),
    (store, "check_counters", (), ()),
    (model, "get_lower_limit", (), ()),
    (model, "get_cell_value", (0,), ()),
]


@pytest.mark.parametrize("make, method, before, after", UNSIGNED, ids=[u[1] for u in UNSIGNED])
@pytest.mark.parametrize("bad", [-1, 2**64, 1.0, "1", None])
def test_unsigned_parameters_refuse_bad_values(make, method, before, after, bad):
    obj = make()
    with pytest.raises(TypeError):
        getattr(obj, method)(*before, bad, *after)


def test_no_index_passes_unsigned_parameters():
    c = tsm.column_info()
    c.set_var_block_index(NO_INDEX)
    assert c.get_var_block_index() == NO_INDEX == tsm.no_index
    assert tsm.lp_storage().get_row_info(NO_INDEX).get_ineq_type() == IT.unknown
    assert tsm.linear_expression().get_var(NO_INDEX) == 0.0


ENUMS = [
    (tsm.row_info, "set_ineq_type", ()),
    (tsm.column_info, "set_var_type", ()),
    (tsm.lp_storage, "add_row_info", (), ("n",)),
    (store, "set_spec_var_type", (0,)),
    (tsm.lp_storage, "calc_vars_by_type_count", ()),
    (model, "calc_row_count_by_type", ()),
    (model, "calc_var_scope_type_count", ()),
]


@pytest.mark.parametrize("case", ENUMS, ids=[e[1] for e in ENUMS])
@pytest.mark.parametrize("bad", [1, 0, None])
def test_enum_parameters_take_members_only(case, bad):
    make, method, before = case[:3]
    after = case[3] if len(case) > 3 else ()
    with pytest.raises(TypeError):
        getattr(make(), method)(*before, bad, *after)


@pytest.mark.parametrize("call", [
    lambda: tsm.row_info().set_left_border(x=1.0),
    lambda: tsm.linear_expression().set_var(i=0, c=1.0),
    lambda: tsm.lp_storage().add_var(name="x"),
    lambda: tsm.lp_solution().init(n=3),
    lambda: tsm.witness_interpreter().get_lp_var_values(name="x"),
    lambda: tsm.variable_block_info().init(name="x"),
    # castorel's own helpers: positional, all three arguments given
    lambda: tsm.linear_expression.from_terms(indexes=[0], coefs=[1.0], var_count=1),
    lambda: tsm.linear_expression.from_terms([0], [1.0]),
    lambda: tsm.linear_expression().init_terms([0], [1.0], var_count=1),
    lambda: tsm.linear_expression().init_terms([0], [1.0]),
])
def test_keywords_for_unnamed_parameters(call):
    with pytest.raises(TypeError):
        call()


def test_castorel_helpers_by_position():
    e = tsm.linear_expression.from_terms([0, 5], [2.0, 1.0], tsm.no_index)
    assert e.get_var_count() == 6 and not e.has_nan()
    assert tsm.linear_expression.from_terms([0], [math.nan], 1) is None
    f = tsm.linear_expression()
    assert f.init_terms([1], [3.0], 4) and f.get_var_count() == 4
    assert tsm.quad_expression().has_nan() is False


def test_declared_keywords():
    assert tsm.quad_expression(name="q", iet=IT.equality, left_border=1.0).get_left_border() == 1.0
    v = tsm.variable_block_info(name="v", in_shape=tsm.mdn_shape(2), var_tp=VT.integer)
    assert v.get_item_count() == 2 and v.is_integer()
    assert tsm.lp_storage().add_rows_from_expressions(expr_array=tsm.linear_expression_array(), row_names=[]) is False
    assert tsm.witness_interpreter().build_mapping_tables(only_main_vars=True) is False


CLASSES = [tsm.row_info, tsm.column_info, tsm.variable_block_info, tsm.linear_expression,
           tsm.linear_expression_array, tsm.quad_expression, tsm.lp_solution, tsm.lp_solution_info,
           tsm.lp_storage, tsm.lp_model, tsm.witness_interpreter, tsm.witness_index_node]


@pytest.mark.parametrize("cls", CLASSES, ids=[c.__name__ for c in CLASSES])
def test_no_new_attributes_and_copy_constructors(cls):
    obj = cls()
    with pytest.raises(AttributeError):
        obj.not_an_attribute = 1
    if cls not in (tsm.witness_interpreter, tsm.witness_index_node):
        assert type(cls(obj)) is cls
        with pytest.raises(TypeError):
            cls(None)


def test_class_bases():
    assert issubclass(tsm.quad_expression, tsm.linear_expression)
    assert issubclass(tsm.linear_expression, tsm.row_info)
    assert issubclass(tsm.variable_block_info, tsm.column_info)
    q = tsm.quad_expression()
    tsm.row_info.set_borders(q, 1.0, 2.0)
    assert q.get_left_border() == 1.0


def test_python_subclass_must_call_base_init():
    class Broken(tsm.linear_expression):
        def __init__(self):
            pass

    with pytest.raises(TypeError):
        Broken()


def test_results_are_copies_or_the_same_object():
    e, f = tsm.linear_expression(), tsm.linear_expression()
    assert e.add_expr(f) is e and e.sub_expr(f) is e
    a = tsm.linear_expression_array()
    assert a.add_expr(tsm.linear_expression_array()) is a
    s = store()
    assert s.get_col_info(0) is not s.get_col_info(0)
    m = tsm.lp_model()
    assert m.init_from_storage(s, False)
    assert m.get_storage() is s
    w = tsm.witness_interpreter()
    vm = tsm.var_mapping()
    w.set_var_mapping(vm)
    assert w.get_var_mapping() is vm


def test_shared_objects_outlive_their_python_objects():
    w = tsm.witness_interpreter()
    vm = tsm.var_mapping()
    vm.add_var("x[0]", 1)
    w.set_var_mapping(vm)
    del vm
    gc.collect()
    assert w.get_var_mapping().get_var_map() == {"x[0]": 1}
    m = tsm.lp_model()
    assert m.init_from_storage(store(), False)
    gc.collect()
    assert m.get_storage().get_col_count() == 2


def run_child(code, **env):
    import os
    import subprocess
    import sys
    full = dict(os.environ, **env)
    out = subprocess.run([sys.executable, "-P", "-c", code], capture_output=True, text=True, env=full, check=False)
    assert out.returncode == 0, out.stderr
    return out.stdout.split()


def test_numpy_is_loaded_at_the_first_ndarray():
    assert run_child("import sys, norlet.tesmire as t\n"
                     "print('numpy' in sys.modules)\n"
                     "t.mdn_array_double(t.mdn_shape(2)).get_ndarray()\n"
                     "print('numpy' in sys.modules)") == ["False", "True"]


def test_tables_sized_from_input_ask_the_memory_check():
    code = ("import norlet.tesmire as t\n"
            "s = t.lp_storage()\n"
            "calls = [lambda: t.lp_solution().init(10**9), lambda: s.resize_row_infos_memory(10**9),\n"
            "         lambda: s.resize_col_infos_memory(10**9), lambda: s.update_objective_size(10**9),\n"
            "         lambda: t.vec_double(10**9), lambda: t.linear_expression_array().reserve(10**9),\n"
            "         lambda: s.create_variable_block('x', [100000, 100000], t.var_type.floating, 0.0, 1.0),\n"
            "         lambda: t.mdn_array_double(t.mdn_shape(100000, 10000))]\n"
            "for call in calls:\n"
            "    try:\n"
            "        call()\n"
            "        print('none')\n"
            "    except MemoryError:\n"
            "        print('MemoryError')\n"
            "print(s.get_row_count(), s.get_col_count())")
    assert run_child(code, TESMIRE_MEMORY_CEILING="100000000") == ["MemoryError"] * 8 + ["0", "0"]


# Methods of a class in their registration order (other methods may stand
# between them).
REGISTRATION = [
    (tsm.lp_model, ["assign_from", "fill_data_from", "clear_data", "fill_solution", "init_memory",
                    "init_from_storage", "show_data"]),
    (tsm.lp_model, ["load_cell_to_constraint_matrix", "set_initial_constraint_cell_count",
                    "rebuild_constraint_matrix_mesh", "get_solution", "get_objective_value"]),
]


@pytest.mark.parametrize("cls, names", REGISTRATION, ids=[f"{c.__name__}-{n[0]}" for c, n in REGISTRATION])
def test_methods_are_registered_in_order(cls, names):
    registered = [n for n in cls.__dict__ if n in names]
    assert registered == names
