"""The clause stores cnf_storage and wcnf_storage and the soft_clause value."""

import errno
import pathlib

import numpy as np
import pytest

import norlet.tesmire as tsm

PLAIN = "<{}>{{vars={}; cls={}; max_var={}; receiv_cls={}; input_lits={}; prefatory={}}}"
W_MAX = 2.0**64


def test_new_store():
    s = tsm.cnf_storage()
    assert (s.get_variable_count(), s.get_clause_count(), s.get_received_variable_max_value(),
            s.get_received_clause_count(), s.get_input_lit_count(), s.get_prefatory_size()) == (0,) * 6
    assert len(s.get_input_lits()) == 0 and isinstance(s.get_input_lits(), tsm.int_vector)
    assert s.get_model_name() == "cnf" and s.get_format() == tsm.input_sat_format.cnf
    assert s.is_empty() and s.check_counters() == (True, "")
    assert s.to_string() == PLAIN.format("cnf", 0, 0, 0, 0, 0, 0)
    assert not hasattr(s, "__dict__")


def test_receiving_literals_and_clauses():
    s = tsm.cnf_storage()
    s.add_clause([1, -3])
    s.add_clause((2,))
    assert list(s.get_input_lits()) == [1, -3, 0, 2, 0]
    assert s.get_received_variable_max_value() == 3 and s.get_received_clause_count() == 2
    s.add_clause([])
    assert s.get_input_lit_count() == 5
    s.add_clause([1, 0, 2])
    assert list(s.get_input_lits())[5:] == [1, 0, 2, 0] and s.get_received_clause_count() == 4
    s.add_int(0)
    s.add_int(-5)
    assert s.get_received_clause_count() == 5 and s.get_received_variable_max_value() == 5
    assert s.get_input_lit(s.get_input_lit_count()) == 0 and s.get_input_lit(1) == -3
    for lits in ({7}, (x for x in [8]), {9: 0}.keys(), map(int, ["10"]), zip([11])):
        before = s.get_input_lit_count()
        if isinstance(lits, zip):
            with pytest.raises(TypeError):
                s.add_clause(lits)
            continue
        s.add_clause(lits)
        assert s.get_input_lit_count() == before + 2
    assert s.to_string() == PLAIN.format("cnf", 0, 0, 10, 9, 19, 0)


@pytest.mark.parametrize("call", [
    lambda s: s.set_variable_count(-1),
    lambda s: s.add_int(2**31),
    lambda s: s.add_int(1.0),
    lambda s: s.add_clause("12"),
    lambda s: s.add_clause(b"12"),
    lambda s: s.add_clause([1, 2**31]),
    lambda s: s.get_input_lit(-1),
    lambda s: s.save_to_file("x", None, None),
    lambda s: s.save_to_file("x", 0, None),
])
def test_unconvertible_arguments_change_nothing(call):
    s = tsm.cnf_storage()
    s.add_clause([1])
    with pytest.raises(TypeError):
        call(s)
    assert list(s.get_input_lits()) == [1, 0] and s.get_variable_count() == 0


def test_header_check_reports_the_first_mismatch():
    s = tsm.cnf_storage()
    s.add_clause([1, -3])
    s.add_clause([2])
    s.set_variable_count(3)
    s.set_clause_count(2)
    assert s.check_counters() == (True, "")
    s.set_variable_count(4)
    assert s.check_counters() == (
        False, "wrong number of variables: vars from header(4) != received variable count(3).")
    s.set_variable_count(3)
    s.set_clause_count(5)
    assert s.check_counters() == (
        False, "wrong number of clauses: clauses from header(5) != received clause count(2).")
    assert s.to_string() == PLAIN.format("cnf", 3, 5, 3, 2, 5, 0)


def test_prefatory_values():
    s = tsm.cnf_storage()
    assert s.insert_prefatory_value(4) and not s.insert_prefatory_value(-4)
    assert s.insert_prefatory_value(-2)
    assert list(s.get_prefatory_values()) == [-2, 4] and s.get_prefatory_set() == {-2, 4}
    assert not s.add_prefatory_values([])
    t = tsm.cnf_storage()
    assert not t.add_prefatory_values([1, 1, 2]) and t.get_prefatory_set() == {1, 2}
    t.clear_prefatory_values()
    assert t.get_prefatory_size() == 0


def test_clearing_resetting_and_merging():
    s = tsm.cnf_storage()
    s.add_clause([1])
    s.clear_clauses()
    assert s.get_input_lit_count() == 0 and s.get_received_clause_count() == 1 and s.is_empty()

    k = tsm.cnf_storage()
    k.set_cleaning_clauses(False)
    k.add_clause([1])
    k.check_cleaning_clauses()
    assert k.get_input_lit_count() == 2
    k.set_cleaning_clauses(True)
    k.check_cleaning_clauses()
    assert k.get_input_lit_count() == 0

    r = tsm.cnf_storage()
    r.set_model_name("m")
    r.set_cleaning_clauses(False)
    r.add_clause([3])
    r.insert_prefatory_value(1)
    r.set_variable_count(3)
    r.reset_data()
    assert r.to_string() == PLAIN.format("m", 0, 0, 0, 0, 0, 0)
    assert r.get_model_name() == "m" and not r.is_cleaning_clauses()

    a, b = tsm.cnf_storage(), tsm.cnf_storage()
    b.add_clause([4, -5])
    b.set_variable_count(5)
    assert not a.merge(None) and a.get_input_lit_count() == 0
    assert a.merge(b) and list(a.get_input_lits()) == [4, -5, 0] and a.get_variable_count() == 0
    assert list(b.get_input_lits()) == [4, -5, 0]
    assert a.merge(a) and list(a.get_input_lits()) == [4, -5, 0, 4, -5, 0]

    lits = a.get_input_lits()
    lits[0] = 99
    assert a.get_input_lit(0) == 4


def test_model_name_takes_text_and_bytes():
    s = tsm.cnf_storage()
    s.set_model_name("modèle")
    assert s.get_model_name() == "modèle"
    s.set_model_name(b"raw")
    assert s.get_model_name() == "raw"


def test_save_to_file(tmp_path):
    s = tsm.cnf_storage()
    assert not s.save_to_file("", tsm.input_sat_format.cnf, None)
    # a store that never received a clause is empty: refused, nothing written
    assert not s.save_to_file("empty", tsm.input_sat_format.cnf, None)
    assert tsm.cnf_storage.last_save_failure() == (0, "") and list(tmp_path.iterdir()) == []
    s.add_clause([1, -2])
    s.add_clause([2, 3])
    s.set_variable_count(3)
    s.set_clause_count(2)
    assert s.save_to_file("out", tsm.input_sat_format.cnf, tsm.var_mapping())
    assert (tmp_path / "out.cnf").read_text() == "c name cnf\np cnf 3 2\n1 -2 0\n2 3 0\n"
    assert tsm.cnf_storage.last_save_failure() == (0, "")
    # a target the platform refuses answers False, the reason (with the file) kept for this thread, and leaves
    # nothing behind
    (tmp_path / "dir.cnf").mkdir()
    assert not s.save_to_file("dir", tsm.input_sat_format.cnf, None)
    code, reason = tsm.cnf_storage.last_save_failure()
    assert code == errno.EISDIR and "dir.cnf" in reason and reason.endswith("Is a directory")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["dir.cnf", "out.cnf"]


def _msat_optimum(**input_):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false",
                   "msat.algorithm_enable": "true", **input_.get("params", {})})
    if "store" in input_:
        m.set_input_cnf_storage(input_["store"])
    assert m.run() == 30
    optimum = m.get_witness_data(tsm.algorithm_type.msat).get_optimum_value()
    m.stop()
    return optimum


# A soft weight that six decimals do not hold is written so that it reads back as it is: 1e-07 had been written
# 0.000000, and its clause was dropped when the file was read.
@pytest.mark.parametrize("weights", [(1e-7, 0.12345678901), (0.1, 2.5), (1.0 / 3.0, 0.5)])
def test_weighted_dump_reads_back_with_its_weights(weights):
    w = tsm.wcnf_storage()
    w.add_hard_clause([1, 2])
    w.add_soft_clause([-1], weights[0])
    w.add_soft_clause([-2], weights[1])
    w.set_variable_count(2)
    w.set_clause_count(3)
    assert w.save_to_file("w", tsm.input_sat_format.wcnf, None)
    assert _msat_optimum(params={"cnf": "w.wcnf"}) == _msat_optimum(store=w) == pytest.approx(min(weights), rel=1e-12)


def test_soft_clause_value():
    c = tsm.soft_clause()
    assert c.weight == 0.0 and c.lits == []
    c.lits.append(3)
    assert c.lits == []
    c.lits = (4, -5)
    assert c.lits == [4, -5]
    d = tsm.soft_clause(weight=2.0, lits=[1])
    assert (d.weight, d.lits) == (2.0, [1])
    assert tsm.soft_clause([0, 1], -1).lits == [0, 1]
    with pytest.raises(TypeError):
        tsm.soft_clause(None)


def test_new_weighted_store():
    w = tsm.wcnf_storage()
    assert isinstance(w, tsm.cnf_storage) and issubclass(tsm.wcnf_storage, tsm.cnf_storage)
    assert w.is_empty() and w.get_all_clause_count() == 0
    assert (w.get_min_weight(), w.get_max_weight(), w.get_weight_limit()) == (W_MAX, 0.0, W_MAX)
    assert w.get_weight_scale_level() == 6 and not w.get_fractional_mode() and w.check_weights_scale()
    assert w.get_model_name() == "wcnf" and w.get_format() == tsm.input_sat_format.wcnf
    assert w.to_string() == PLAIN.format("wcnf", 0, 0, 0, 0, 0, 0) + \
        ",{soft_cls=0; min_w=weight_max; max_w=0; w_limit=weight_max}"


def test_soft_clauses_and_weights():
    w = tsm.wcnf_storage()
    w.add_soft_clause([1, -2], 2.5)
    assert w.get_soft_clause_count() == 1 and w.get_min_weight() == w.get_max_weight() == 2.5
    assert w.get_fractional_mode() and w.get_received_variable_max_value() == 2
    assert (w.get_received_clause_count(), w.get_all_clause_count(), w.get_hard_clause_count()) == (1, 1, 0)
    assert not w.is_empty()
    assert w.to_string() == PLAIN.format("wcnf", 0, 0, 2, 1, 0, 0) + \
        ",{soft_cls=1; min_w=2.500000; max_w=2.500000; w_limit=weight_max}"
    for lits, weight in (([3], 0.0), ([3], -0.0), ([], 4.0)):
        w.add_soft_clause(lits, weight)
    assert w.get_soft_clause_count() == 1
    # NaN, negative and infinite weights are refused: False, the store unchanged.
    for weight in (float("nan"), -1.0, float("inf"), float("-inf")):
        assert w.add_soft_clause([3], weight) is False
        assert w.insert_soft_clause(tsm.soft_clause([3], weight)) is False
    assert w.get_soft_clause_count() == 1
    assert w.get_min_weight() == 2.5 and w.get_max_weight() == 2.5
    assert w.add_soft_clause([3], 1.0) is True

    i = tsm.wcnf_storage()
    i.add_soft_clause([1], 4)
    assert i.get_soft_clause(0).weight == 4.0 and not i.get_fractional_mode()
    c = tsm.soft_clause([1, 2], 3.0)
    i.insert_soft_clause(c)
    c.weight = 7.0
    assert i.get_soft_clause(1).weight == 3.0
    assert (i.get_soft_clause(5).weight, i.get_soft_clause(5).lits) == (0.0, [])
    with pytest.raises(TypeError):
        i.get_soft_clause(-1)
    with pytest.raises(TypeError):
        i.insert_soft_clause(None)
    got = i.get_soft_clauses()
    assert [(x.weight, x.lits) for x in got] == [(4.0, [1]), (3.0, [1, 2])]
    got[0].weight = 9.0
    assert i.get_soft_clause(0).weight == 4.0

    i.set_weight_limit(2.0**63)
    assert i.to_string().endswith("w_limit=hard_weight}")


def test_hard_clauses_clearing_and_reset():
    w = tsm.wcnf_storage()
    w.add_hard_clause([1, 2])
    assert list(w.get_input_lits()) == [1, 2, 0] and w.get_hard_clause_count() == 1
    w.add_hard_clause([])
    w.add_hard_clause([1, 0, 2])
    assert list(w.get_input_lits()) == [1, 2, 0, 1, 0, 2, 0] and w.get_hard_clause_count() == 3

    c = tsm.wcnf_storage()
    c.add_soft_clause([1], 1.5)
    c.add_soft_clause([2], 4)
    c.clear_soft_clauses()
    assert c.get_soft_clause_count() == 0
    assert (c.get_min_weight(), c.get_max_weight(), c.get_fractional_mode()) == (1.5, 4.0, True)
    c.add_hard_clause([1])
    c.add_soft_clause([1], 2)
    c.clear_clauses()
    assert c.get_input_lit_count() == 0 and c.get_soft_clause_count() == 0 and c.get_hard_clause_count() == 1
    c.reset_data()
    assert (c.get_min_weight(), c.get_max_weight(), c.get_fractional_mode()) == (W_MAX, 0.0, False)


def test_weighted_merge():
    a, b = tsm.wcnf_storage(), tsm.wcnf_storage()
    b.add_hard_clause([1, 2])
    b.add_soft_clause([3], 2.0)
    assert a.merge(b)
    assert list(a.get_input_lits()) == [1, 2, 0]
    assert (a.get_hard_clause_count(), a.get_soft_clause_count()) == (1, 1)
    assert (b.get_hard_clause_count(), b.get_soft_clause_count()) == (1, 1)
    assert not a.merge(None)
    with pytest.raises(TypeError):
        a.merge(tsm.cnf_storage())


def test_weight_scaling():
    w = tsm.wcnf_storage()
    w.add_soft_clause([1], 0.5)
    w.add_soft_clause([2], 2.5)
    w.set_weight_limit(10.5)
    assert w.check_weights_scale()
    assert [c.weight for c in w.get_soft_clauses()] == [50000.0, 250000.0]
    assert (w.get_min_weight(), w.get_max_weight(), w.get_weight_limit()) == (50000.0, 250000.0, 1050000.0)
    one = tsm.wcnf_storage()
    one.add_soft_clause([1], 0.5)
    assert not one.check_weights_scale() and one.get_soft_clause(0).weight == 0.5


def test_weighted_copy_of_a_plain_store():
    s = tsm.cnf_storage()
    s.add_clause([1, -2])
    s.insert_prefatory_value(2)
    s.set_model_name("src")
    s.set_variable_count(2)
    w = tsm.wcnf_storage(s)
    assert list(w.get_input_lits()) == [1, -2, 0] and w.get_prefatory_set() == {2}
    assert w.get_model_name() == "src" and w.get_variable_count() == 2
    assert w.get_format() == tsm.input_sat_format.wcnf and w.get_soft_clause_count() == 0
    assert s.get_format() == tsm.input_sat_format.cnf
    src = tsm.wcnf_storage()
    src.add_soft_clause([1], 3.5)
    copy = tsm.wcnf_storage(src)
    assert copy.get_soft_clause_count() == 0 and copy.get_max_weight() == 0.0
    with pytest.raises(TypeError):
        tsm.wcnf_storage(None)


def test_stores_made_without_a_manager_work():
    s = tsm.cnf_storage()
    s.add_clause([1])
    tsm.log("no manager exists")
    tsm.logl("no manager exists", tsm.log_level_type.debug)
    assert s.get_input_lit_count() == 2


@pytest.mark.parametrize("call, text", [
    (lambda s: s.add_soft_clause([1], None), "^weight must be a number, not NoneType$"),
    (lambda s: s.add_soft_clause([1], "3"), "^weight must be a number, not str$"),
    (lambda s: s.add_soft_clause([1], [3]), "^weight must be a number, not list$"),
    (lambda s: s.set_weight_limit(None), "^weight limit must be a number, not NoneType$"),
    (lambda s: tsm.soft_clause([1], None), "^weight must be a number, not NoneType$"),
])
def test_a_weight_that_is_no_number_is_named(call, text):
    s = tsm.wcnf_storage()
    s.set_variable_count(2)
    limit = s.get_weight_limit()
    with pytest.raises(TypeError, match=text):
        call(s)
    assert s.get_soft_clause_count() == 0 and s.get_weight_limit() == limit


@pytest.mark.parametrize("algorithm", ["cdst", "ksat", "glcs"])
def test_a_store_without_its_counts_is_named_as_the_store(algorithm):
    """A store whose clause count was never set holds no formula: the run's 101 comes with the store's counts."""
    s = tsm.cnf_storage()
    s.add_clause([1, -2])
    s.set_variable_count(2)
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", algorithm + ".algorithm_enable": "true"})
    m.set_input_cnf_storage(s)
    assert m.run() == 101
    del m
    (log_file,) = pathlib.Path("logs").glob("*.log")
    text = log_file.read_bytes().decode(errors="replace")
    assert ("The input clause store holds no formula: variable count 2, clause count 0, 1 clauses received, "
            "largest variable 2.") in text


# ---------------------------------------------------------------- add_clauses: many clauses in one call

@pytest.mark.parametrize("clauses, lits", [
    ([[1, -2], [3], [], [4, 0, 5]], [1, -2, 0, 3, 0, 4, 0, 5, 0]),
    (([1, -2], (3,), np.array([4, 5], np.int8)), [1, -2, 0, 3, 0, 4, 5, 0]),
    ([1, -2, 0, 3, 0], [1, -2, 0, 3, 0]),
    ([1, -2, 0, 3], [1, -2, 0, 3, 0]),
    ([1, 0, 0], [1, 0, 0]),
    (np.array([1, -2, 0, 3], np.int64), [1, -2, 0, 3, 0]),
    (np.array([2147483647, 0, 7], np.uint32), [2147483647, 0, 7, 0]),
    (np.array([-2147483647, 9], np.int32)[::-1], [9, -2147483647, 0]),
    ([], []),
    (np.array([], np.int32), []),
    # arrays of the other byte order: 1 is not read as 16777216
    (np.array([1, -2, 0, 3], ">i4"), [1, -2, 0, 3, 0]),
    (np.array([300, 0, -7], ">i8")[::2], [300, -7, 0]),
    ([np.array([1, -2], ">i2"), np.array([2147483647], ">u4")], [1, -2, 0, 2147483647, 0]),
], ids=["lists", "mixed sequences", "flat", "flat last 0 left out", "flat empty clause", "array",
        "unsigned array", "strided array", "nothing", "empty array", "big-endian array", "big-endian strided",
        "big-endian clauses"])
def test_add_clauses_takes_lists_of_clauses_or_flat_literals(clauses, lits):
    for s in (tsm.cnf_storage(), tsm.wcnf_storage()):
        s.add_clause([6])
        s.add_clauses(clauses)
        assert list(s.get_input_lits()) == [6, 0] + lits
        assert s.get_received_clause_count() == 1 + lits.count(0)
        assert s.get_received_variable_max_value() == max([6] + [abs(v) for v in lits])


@pytest.mark.parametrize("clauses, error", [
    ([[1, 2], [3, -2**31]], ValueError),
    ([1, 0, -2**31], ValueError),
    (np.array([1, -2**31], np.int64), ValueError),
    (np.array([1, -2**31], np.int32), ValueError),
    ([[1], [2**31]], TypeError),
    ([1, -2**31 - 1], TypeError),
    ([1, 2**70], TypeError),
    (np.array([1, 2**31], np.int64), TypeError),
    (np.array([2**63], np.uint64), TypeError),
    (np.array([1, 2**31], ">i8"), TypeError),
    (np.array([1.0]), TypeError),
    (np.array([[1, 2]]), TypeError),
    (np.array([True]), TypeError),
    ([[1], [2.0]], TypeError),
    ([1, "2"], TypeError),
    ([[1], 2], TypeError),
    ([1, [2]], TypeError),
    ([[[1]]], TypeError),
    ("12", TypeError),
    (b"12", TypeError),
    (5, TypeError),
    (None, TypeError),
])
def test_add_clauses_refuses_what_add_clause_refuses_and_changes_nothing(clauses, error):
    s = tsm.wcnf_storage()
    s.add_clause([1, 2])
    with pytest.raises(error):
        s.add_clauses(clauses)
    assert list(s.get_input_lits()) == [1, 2, 0]
    assert s.get_received_clause_count() == 1 and s.get_received_variable_max_value() == 2


def test_methods_are_registered_in_order():
    names = ["get_prefatory_set", "get_propagator_data", "set_propagator_data", "is_cleaning_clauses",
             "set_cleaning_clauses", "get_format", "get_model_name", "set_model_name", "save_to_file",
             "check_counters", "is_empty", "to_string"]
    assert [n for n in tsm.cnf_storage.__dict__ if n in names] == names
