"""The witness interpreter and the manager's LP methods: SAT values after CDST
and MaxSAT runs, LP values from a store and solution, and an LP solve."""
import gc
import math
import threading

import pytest

import norlet.tesmire as tsm

IT = tsm.ineq_type
VT = tsm.var_type
QUIET = {"log_console_enable": "false"}


def int_vector(values):
    v = tsm.int_vector()
    for x in values:
        v.push_back(x)
    return v


def test_index_nodes():
    n = tsm.witness_index_node()
    assert n.is_empty() and list(n.indexes) == [] and (n.name_number, n.value) == (0, -1)
    assert n.to_string() == "[]<0>=-1"
    src = int_vector([2, 5])
    n = tsm.witness_index_node(src, 3)
    assert n.to_string() == "[2, 5]<3>=-1" and not n.is_empty()
    assert tsm.witness_index_node(src, 0).is_empty()
    src[0] = 9
    assert list(n.indexes) == [2, 5]
    idx = n.indexes
    idx[1] = 7
    del n
    gc.collect()
    assert list(idx) == [2, 7]
    with pytest.raises(TypeError):
        tsm.witness_index_node(None, 1)
    node = tsm.witness_index_node()
    for attr in ("indexes", "name_number", "value"):
        with pytest.raises(AttributeError):
            setattr(node, attr, 1)


def test_new_interpreter():
    w = tsm.witness_interpreter()
    assert w.get_var_mapping() is None and not w.build_mapping_tables()
    assert not w.apply_sat_witness(tsm.witness_data()) and not w.apply_sat_witness(None)
    assert not w.apply_lp_solution(None, None)
    assert w.get_sat_var_values("x") is None and w.get_lp_var_values("x") is None
    m = tsm.var_mapping()
    w.set_var_mapping(m)
    assert w.get_var_mapping() is m
    w.set_var_mapping(None)
    assert w.get_var_mapping() is None


def test_auxiliary_names():
    w = tsm.witness_interpreter()
    w.set_auxiliary_vars(["aux"])
    assert w.check_auxiliary_var_name("aux") and not w.check_auxiliary_var_name("AUX")
    with pytest.raises(TypeError):
        w.set_auxiliary_vars("aux")


def mapping(names):
    m = tsm.var_mapping()
    for serial, name in enumerate(names, 1):
        m.add_var(name, serial)
    return m


def witness_of(literals):
    wd = tsm.witness_data()
    for lit in literals:
        wd.add_witness_item(lit)
    return wd


def cdst_run(manager, clauses, nvars):
    store = tsm.cnf_storage()
    for clause in clauses:
        store.add_clause(clause)
    store.set_variable_count(nvars)
    store.set_clause_count(len(clauses))
    manager.set_input_cnf_storage(store)
    return manager.run()


@pytest.mark.parametrize("appended, applied", [
    ([], True),
    ([-4], True),
    ([5], False),  # position 4 holds variable 5
    ([-4, 6], False),
    ([0], False),
])
def test_sat_witness_must_list_the_variables_in_order(appended, applied):
    m = tsm.manager()
    assert m.init(dict(QUIET)) and m.set_params({"cdst.algorithm_enable": "true"})
    assert cdst_run(m, [[1], [-2], [3]], 3) == 10
    wd = m.get_witness_data(tsm.algorithm_type.cdst)
    for lit in appended:
        wd.add_witness_item(lit)
    w = tsm.witness_interpreter()
    w.set_var_mapping(mapping(["x[0]", "x[1]", "x[2]"]))
    assert w.build_mapping_tables()
    assert w.apply_sat_witness(wd) is applied
    values = w.get_sat_var_values("x")
    assert (values.get_data() if applied else values) == ([1, 0, 1] if applied else None)
    m.stop()


def test_sat_values_after_a_cdst_run():
    w = tsm.witness_interpreter()
    w.set_var_mapping(mapping(["x[0]", "x[2]", "aux[0]"]))
    w.set_auxiliary_vars(["aux"])
    assert w.build_mapping_tables(only_main_vars=False) and w.build_mapping_tables(False)
    m = tsm.manager()
    assert m.init(dict(QUIET)) and m.set_params({"cdst.algorithm_enable": "true"})
    m.use_witness_interpreter(True)
    m.set_witness_interpreter(w)
    assert m.get_witness_interpreter() is w
    assert cdst_run(m, [[1], [-2], [3]], 3) == 10
    a = w.get_sat_var_values("x")
    assert isinstance(a, tsm.mdn_array_s8) and a.get_item_count() == 3 and a.get_data() == [1, -1, 0]
    assert a.get_ndarray().tolist() == [1, -1, 0]
    assert w.get_sat_var_values("aux") is None and w.get_sat_var_values("nothing") is None
    m.stop()


def test_sat_values_after_a_maxsat_run():
    w = tsm.witness_interpreter()
    w.set_var_mapping(mapping(["x[0]", "x[2]"]))
    assert w.build_mapping_tables()
    m = tsm.manager()
    assert m.init(dict(QUIET))
    if not m.set_params({"msat.algorithm_enable": "true"}):
        pytest.skip("no MaxSAT family in this build")
    m.use_witness_interpreter(True)
    m.set_witness_interpreter(w)
    store = tsm.wcnf_storage()
    store.add_clause([1, 2])
    store.add_soft_clause([-2], 1)
    store.set_variable_count(2)
    m.set_input_cnf_storage(store)
    result = m.run()
    if result == 0:
        pytest.skip("the MaxSAT family does not run yet")
    assert w.get_sat_var_values("x").get_data() == [1, -1, 0]
    m.stop()


def block_store():
    s = tsm.lp_storage()
    assert s.create_variable_block("x", [2, 3], VT.floating, 0.0, 10.0) == 0
    e = tsm.linear_expression("r", IT.less_equal, -math.inf, 4.0)
    e.set_var_count(6)
    e.set_ones(list(range(6)), 0)
    assert s.add_row_from_expression(e, "r") == 0
    obj = tsm.linear_expression("obj", IT.objective)
    obj.set_var_count(6)
    obj.set_ones(list(range(6)), 0)
    assert s.add_objective_from_expression(obj, "obj")
    return s


def test_lp_values_from_store_and_solution():
    s = block_store()
    sol = tsm.lp_solution()
    sol.init(6)
    for i in range(6):
        sol.set_x(i, float(i))
    sol.set_objective_value(15.0)
    sol.set_valid(True)
    w = tsm.witness_interpreter()
    assert w.apply_lp_solution(s, sol)
    del s, sol
    gc.collect()
    a, b = w.get_lp_var_values("x"), w.get_lp_var_values("x")
    assert a is not b and a.is_equal(b)
    nd = a.get_ndarray()
    assert nd.shape == (2, 3) and nd.tolist() == [[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]]
    a.set_by_pos(9.0, 0)
    assert b.get_by_pos(0) == 0.0 and w.get_lp_var_values("x").get_by_pos(0) == 0.0
    assert w.get_lp_var_values("y") is None
    w.reset_data()
    assert w.get_lp_var_values("x") is None


def test_manager_keeps_what_python_dropped():
    m = tsm.manager()
    assert m.init(dict(QUIET))
    s = block_store()
    m.set_input_lp_storage(s)
    assert m.get_input_lp_storage() is s
    w = tsm.witness_interpreter()
    m.set_witness_interpreter(w)
    del s, w
    gc.collect()
    assert m.get_input_lp_storage().get_col_count() == 6
    assert isinstance(m.get_witness_interpreter(), tsm.witness_interpreter)
    assert m.get_lp_solution(tsm.algorithm_type.vorn) is None
    m.set_input_lp_storage(None)
    assert m.get_input_lp_storage() is None
    m.stop()


def test_second_thread_reads_interpreter_during_run():
    w = tsm.witness_interpreter()
    names = [f"x[{i}]" for i in range(200)]
    w.set_var_mapping(mapping(names))
    assert w.build_mapping_tables()
    m = tsm.manager()
    assert m.init(dict(QUIET)) and m.set_params({"cdst.algorithm_enable": "true"})
    m.use_witness_interpreter(True)
    m.set_witness_interpreter(w)
    seen = []
    done = threading.Event()

    def reader():
        while not done.is_set():
            a = w.get_sat_var_values("x")
            seen.append(None if a is None else len(set(a.get_data()) - {-1, 0, 1}))

    t = threading.Thread(target=reader)
    t.start()
    # A chain of implications over every variable, satisfiable.
    clauses = [[1]] + [[-i, i + 1] for i in range(1, 200)]
    for _ in range(20):
        assert cdst_run(m, clauses, 200) == 10
    done.set()
    t.join()
    assert all(x in (None, 0) for x in seen)
    assert w.get_sat_var_values("x").get_data() == [1] * 200
    m.stop()


def add_le_row(store, coefs, right):
    e = tsm.linear_expression("", IT.less_equal, -math.inf, right)
    e.set_var_count(store.get_col_count())
    e.set_by_coefs(list(coefs), list(coefs.values()))
    return store.add_row_from_expression(e, "")


def vorn_manager(store, interpreter=None):
    m = tsm.manager()
    assert m.init(dict(QUIET)) and m.set_params({"vorn.algorithm_enable": "true"})
    m.set_input_lp_storage(store)
    if interpreter is not None:
        m.use_witness_interpreter(True)
        m.set_witness_interpreter(interpreter)
    return m


def test_lp_solves_through_vorn():
    # max sum(c * x) over the block x[2, 3] in 0..10, rows from expressions and an array.
    s = tsm.lp_storage()
    assert s.create_variable_block("x", [2, 3], VT.floating, 0.0, 10.0) == 0
    rows = [({0: 1.0, 1: 1.0, 2: 1.0}, 4.0), ({3: 1.0, 5: 2.0}, 12.0)]
    for coefs, right in rows[:1]:
        assert add_le_row(s, coefs, right) == 0
    arr = tsm.linear_expression_array()
    arr.init_all_expressions_with_borders(["a1", "a2"], [IT.less_equal] * 2, [-math.inf] * 2, [12.0, 9.0])
    arr.set_var_count(6)
    e0 = arr.get_linear_expression(0)[1]
    e0.set_by_coefs([3, 5], [1.0, 2.0])
    e1 = arr.get_linear_expression(1)[1]
    e1.set_by_coefs([1, 4], [1.0, 1.0])
    rows += [({1: 1.0, 4: 1.0}, 9.0)]
    arr2 = tsm.linear_expression_array()
    arr2.add_linear_expression(e0)
    arr2.add_linear_expression(e1)
    assert s.add_rows_from_expressions(arr2, ["a1", "a2"]) and s.get_row_count() == 3
    c = [1.0, 2.0, 1.0, 3.0, 1.0, 2.0]
    obj = tsm.linear_expression("obj", IT.objective)
    obj.set_var_count(6)
    obj.set_by_coefs(list(range(6)), c)
    assert s.add_objective_from_expression(obj, "obj")
    s.set_maximization(True)
    wi = tsm.witness_interpreter()
    m = vorn_manager(s, wi)
    result = m.run()
    if result == 0:
        pytest.skip("VORN does not solve yet")
    assert result == 30 and m.get_input_lp_storage() is s
    sol = m.get_lp_solution(tsm.algorithm_type.vorn)
    x = list(sol.get_full_x())
    assert len(x) == 6 and all(-1e-7 <= v <= 10.0 + 1e-7 for v in x)
    for coefs, right in rows:
        assert sum(k * x[i] for i, k in coefs.items()) <= right + 1e-7
    assert abs(sol.get_objective_value() - sum(ci * xi for ci, xi in zip(c, x))) < 1e-7
    other = m.get_lp_solution(tsm.algorithm_type.vorn)
    sol.set_x(0, -5.0)
    assert other.get_x(0) == x[0]
    nd = wi.get_lp_var_values("x").get_ndarray()
    assert nd.shape == (2, 3) and nd.flatten().tolist() == x
    m.stop()

    # max 3x + 2y with x + y <= 4 and x + 3y <= 6.
    s = tsm.lp_storage()
    s.add_var("x")
    s.add_var("y")
    add_le_row(s, {0: 1.0, 1: 1.0}, 4.0)
    add_le_row(s, {0: 1.0, 1: 3.0}, 6.0)
    obj = tsm.linear_expression("obj", IT.objective)
    obj.set_var_count(2)
    obj.set_by_coefs([0, 1], [3.0, 2.0])
    assert s.add_objective_from_expression(obj, "obj")
    s.set_maximization(True)
    m = vorn_manager(s)
    assert m.run() == 30
    sol = m.get_lp_solution(tsm.algorithm_type.vorn)
    assert abs(sol.get_objective_value() - 12.0) < 1e-7
    assert abs(sol.get_x(0) - 4.0) < 1e-7 and abs(sol.get_x(1)) < 1e-7
    m.stop()
