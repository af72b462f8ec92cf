"""Model: declarations, the format flag, contradictions with the caller's
line, build lines and refusals, files, witnesses and pre-assigned values,
and the mended behaviours (namespace collisions, late declarations, encoder
refusals, Tseytin blocks, core resets, unsafe for-all values)."""
import collections
import gc
import pathlib

import numpy as np
import pytest

import norlet.tesmire as tsm

import castorel.core.variable as core_variable
import castorel.encode.model as model_module
from castorel import Model, One, Sum, SumIt, Or, Implication
from castorel._exceptions import BuildError, FormulaError, TargetError, VariableError

from castorel_helpers import hard_clauses, soft_clauses

ROADS = (False, True)


class Logged:
    """A manager that logs everything to a file; lines() stops it and reads castorel's entries."""

    def __init__(self):
        self.manager = tsm.manager()
        assert self.manager.init({"c": "(no)", "log_console_enable": "false", "log_file_output_level": "trace"})
        self.manager.use_witness_interpreter(True)

    def lines(self, tag=None):
        self.manager.stop()
        # a manager of an earlier test that goes away now may add a log of its own: only penc lines count
        text = "".join(log.read_text() for log in sorted(pathlib.Path("logs").glob("*.log")))
        out = []
        for line in text.splitlines():
            if "|[penc] " in line and (tag is None or "{" + tag + "}" in line):
                out.append(line.split("|[penc] ", 1)[1])
        return out

    def run(self, family="cdst"):
        self.manager.set_params({"cdst.algorithm_enable": "true" if family == "cdst" else "false",
                                 "msat.algorithm_enable": "true" if family == "msat" else "false"})
        status = self.manager.run()
        return status, self.manager.get_witness_data(getattr(tsm.algorithm_type, family))


@pytest.fixture
def logged():
    log = Logged()
    yield log
    log.manager.stop()
    del log
    gc.collect()


def refused(exception, text, call, *args, **kwargs):
    with pytest.raises(exception) as info:
        call(*args, **kwargs)
    assert info.value.args == (text,)


# ---------------------------------------------------------------- declarations

def test_construction_and_declarations(logged):
    m = Model(logged.manager, "decl")
    assert m.get_name() == "decl" and m._shift_target_variable == 1 and m._used_vars == {"dummy_var"}
    x = m.create_variables("x", i=2, j=3)
    assert x(0, 0) == 1 and m._shift_target_variable == 7
    y = m.create_variables("y")
    assert y() == 7 and m._shift_target_variable == 8
    Model(logged.manager, "line").create_variables("x", i=3, j=4)
    for name in ("x1", "my_var", ""):
        refused(ValueError, "Variable must have a non-empty name containing only letters (ASCII letters, not a Python"
                " keyword): <" + name + ">", m.create_variables, name)
    refused(VariableError, "Variable named dummy_var is already in use", m.create_variables, "dummy_var")
    i = m.get_indexes(["i"])
    assert m.get_indexes("i") is not i and m._indexes["i"].name == "i"
    pair = m.get_indexes("ij")
    assert [ix.name for ix in pair] == ["i", "j"]
    refused(ValueError, "The indexes parameter must contain a non-empty sequence of index names", m.get_indexes, [])
    refused(VariableError, "Names '_bxpr_aux' and '_pbct_aux' are reserved. Change the name to a valid one",
            m.get_indexes, ["k", "_pbct_aux"])
    assert "k" in m._indexes
    refused(VariableError, "Index named x is already in use", m.get_indexes, ["x"])
    e = Model(logged.manager, "decl-encoder", use_formula_encoder=True)
    assert e._shift_target_variable == 0 and e.create_variables("x", i=2)(0) == 0
    lines = logged.lines("INFOR")
    assert lines[:4] == [" python version : 3.11.2", "     model name : decl", "           bhfe : False",
                         "    add new var : dummy_var{'d': 1} = [1]"]
    assert "    add new var : x{'i': 3, 'j': 4} = [12]" in lines
    start = lines.index("     model name : decl-encoder")
    assert lines[start - 1:start + 3] == [" python version : 3.11.2", "     model name : decl-encoder",
                                          "           bhfe : True", "    add new var : x{'i': 2} = [2]"]


@pytest.mark.parametrize("road", ROADS)
def test_names_that_would_hide_the_namespace_are_refused(logged, road):
    m = Model(logged.manager, "names", use_formula_encoder=road)
    x = m.create_variables("x", k=2)
    k = m.get_indexes(["k"])
    for name in ("Sum", "FormulaPB", "bx", "pb", "manager", "range"):
        refused(VariableError, "Name <" + name + "> is reserved by the model", m.create_variables, name)
        refused(VariableError, "Name <" + name + "> is reserved by the model", m.get_indexes, [name])
    refused(VariableError, "Name <k> is already in use", m.create_variables, "k")
    refused(VariableError, "Name <x> is already in use" if road else "Index named x is already in use",
            m.get_indexes, ["x"])
    for bad in ("a b", "1k", "for", "k-1", "k]"):
        refused(ValueError, "Index name <" + bad + "> is not a valid identifier", m.get_indexes, [bad])
    # the names that stayed free still build a model
    m.add_constraint(Sum(x[k], k=range(2)) >= 1)
    assert m.build_cnf()


def test_late_declarations_are_refused_on_the_container_road(logged):
    m = Model(logged.manager, "late")
    x = m.create_variables("x", k=2)
    m.add_constraint(x[0] | x[1])
    refused(VariableError, "Variables must be declared before the first constraint of the model",
            m.create_variables, "y", k=2)
    assert "y" not in m._variables and m._shift_target_variable == 3
    e = Model(logged.manager, "late-encoder", use_formula_encoder=True)
    x = e.create_variables("x", k=2)
    e.add_constraint(x[0] | x[1])
    e.create_variables("y", k=2)
    assert e._shift_target_variable == 4


def test_declarations_the_encoder_refuses(logged):
    m = Model(logged.manager, "refusals", use_formula_encoder=True)
    m.create_variables("x", k=2)
    # the engine's reason follows where it gives one
    for name, dims, reason in (("x", {"k": 2}, ""), ("y", {}, ": no sizes"),
                               ("w", {"i": 1, "j": 3}, ": a size of 1 before the last size ([1, 3]): leave such sizes out")):
        refused(VariableError, "Variable <" + name + "> was not declared by the formula encoder" + reason,
                m.create_variables, name, **dims)
    refused(VariableError, "Variable <z> was not declared by the formula encoder: a size of 0", m.create_variables,
            "z", k=0)
    refused(ValueError, "Size of dimension 'k' of variable z must be at least 0, not -1", m.create_variables, "z",
            k=-1)
    assert m._shift_target_variable == 2


class _NoEncoderManager:
    def create_formula_encoder(self, name):
        return None


def test_a_manager_without_an_encoder_fails_at_first_need():
    m = Model(_NoEncoderManager(), "none", use_formula_encoder=True)
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute"):
        m.create_variables("x", k=2)
    assert m._formula_encoder is None and m.get_cnf_storage() is None and m.get_var_mapping() is None


def test_a_name_that_is_not_a_text_fails_where_the_name_line_is_written(logged):
    m = Model.__new__(Model)
    with pytest.raises(TypeError, match="can only concatenate str"):
        m.__init__(logged.manager, 7, use_formula_encoder=True)
    assert (m._tesmir_manager, m._model_name, m._use_formula_encoder) == (logged.manager, 7, True)
    assert not hasattr(m, "_formula_container")


def test_a_double_negation_is_a_boolean_formula(logged):
    m = Model(logged.manager, "negations")
    x = m.create_variables("x", k=2)
    refused(FormulaError, "Input constraint cannot be converted to a soft constraints: <x(0).to_bx()> is a"
            " comparison or a Boolean formula; " + model_module._SOFT_SHAPES, m.add_soft_constraint, ~~x[0])
    refused(TargetError, "Target is not a pseudo-boolean function without border", m.add_target, ~~x[1])
    m.add_constraint(~~x[0] & ~~~x[1])
    assert m.build_cnf() and logged.run()[0] == 10
    assert list(logged.manager.get_witness_interpreter().get_sat_var_values("x").get_ndarray().ravel()) == [
        True, False]


# ---------------------------------------------------------------- format flag

def _states(manager, road):
    """Models in each state of the format flag, with the flag expected."""
    def fresh(name):
        m = Model(manager, name, use_formula_encoder=road)
        y = m.create_variables("y", k=3)
        m.add_constraint(y[0] | y[1])
        return m, y

    m0, y0 = fresh("none")
    m1, y1 = fresh("soft")
    m1.add_soft_constraint(y1[2])
    out = [(None, m0, y0), (True, m1, y1)]
    m2, y2 = fresh("built")
    assert m2.build_cnf()
    out.append((False, m2, y2))
    if not road:
        m3, y3 = fresh("target")
        m3.add_target(Sum(y3[m3.get_indexes(["k"])], k=range(3)))
        out.append((False, m3, y3))
    return out


@pytest.mark.parametrize("road", ROADS)
def test_format_flag_table(logged, road):
    expected_errors = collections.Counter()
    for flag, m, y in _states(logged.manager, road):
        assert m._is_wcnf is flag and m.use_target is (flag is False)
        # hard constraint
        if flag is None:
            m.add_constraint(y[0] | y[2])
        else:
            text = "Target has already been defined " if flag is False else " - Soft constraint has already been defined."
            refused(TargetError, text, m.add_constraint, y[0] | y[2])
            expected_errors[text] += 1
        # soft constraint, on a copy of the state: a soft constraint moves the flag
        if flag is False:
            refused(FormulaError, "Current model already works with CNF", m.add_soft_constraint, y[1])
            expected_errors["Current model already works with CNF"] += 1
        # target
        if flag is True:
            refused(FormulaError, "Current model already works with WCNF", m.add_target, Sum(y[0], k=range(1)))
            expected_errors["Current model already works with WCNF"] += 1
        else:
            m.add_target(Sum(y[0], k=range(1)))
            assert m.use_target is (not road or flag is False)
        if flag is None:
            if road:
                m.add_soft_constraint(y[1])
                assert m._is_wcnf is True
            else:
                refused(FormulaError, "Current model already works with CNF", m.add_soft_constraint, y[1])
                expected_errors["Current model already works with CNF"] += 1
    fresh = Model(logged.manager, "fresh", use_formula_encoder=road)
    y = fresh.create_variables("y", k=2)
    assert fresh.use_target is False
    fresh.add_soft_constraint(Sum(y[fresh.get_indexes(["k"])], k=range(2)))
    assert fresh._is_wcnf is True
    soft_refusal = ("Input constraint cannot be converted to a soft constraints: <bx.or_s([y(0).to_bx(), y(1).to_bx()])>"
                    " is a comparison or a Boolean formula; a soft constraint is a pseudo-Boolean function without a"
                    " border (a variable element, One, Zero, their sums and differences, integer multiples, Sum, SumIt"
                    " or pow_expression)")
    refused(FormulaError, soft_refusal, fresh.add_soft_constraint, y[0] | y[1])
    expected_errors[soft_refusal] += 1
    refused(TypeError, "Variable 'constraint' must contain only objects of type 'Expression'",
            fresh.add_constraint, "y(0).to_bx()")
    expected_errors["Variable 'constraint' must contain only objects of type 'Expression'"] += 1
    # both roads refuse the same targets and soft constraints, and a refusal leaves the model as it was
    t = Model(logged.manager, "t", use_formula_encoder=road)
    y = t.create_variables("y", k=2)
    k = t.get_indexes(["k"])
    for target in (y[0] | y[1], Sum(y[k], k=range(2)) <= 1):
        refused(TargetError, "Target is not a pseudo-boolean function without border", t.add_target, target)
        expected_errors["Target is not a pseudo-boolean function without border"] += 1
    for call, what in ((t.add_target, "target"), (t.add_soft_constraint, "constraint")):
        for value in ("y(0).to_pb()", 3, None):
            text = "Variable '" + what + "' must contain only objects of type 'Expression'"
            refused(TypeError, text, call, value)
            expected_errors[text] += 1
    assert t._is_wcnf is None and t.use_target is False
    t.add_target(Sum(y[k], k=range(2)))
    assert t.build_cnf(*(() if road else (1, True))) is True
    errors = collections.Counter(logged.lines("ERROR"))
    assert errors == expected_errors


def test_a_second_target_replaces_the_first(logged):
    m = Model(logged.manager, "targets")
    x = m.create_variables("x", k=3)
    k = m.get_indexes(["k"])
    m.add_target(Sum(x[k], k=range(3)))
    second = SumIt([x[0], x[1]])
    m.add_target(second)
    assert m._template_target is second
    assert m.build_cnf(2, False)
    status, _ = logged.run()
    board = logged.manager.get_witness_interpreter().get_sat_var_values("x").get_ndarray()
    assert status == 10 and board[0] and board[1]
    # the first target would allow 3; the second cannot reach it
    refused(FormulaError, "Contradiction was detected in target", m.build_cnf, 3, False)
    assert logged.lines("WARNG").count("Target already used") == 1


# ---------------------------------------------------------------- contradictions

def _add_through_helper(m, constraint):
    m.add_constraint(constraint)


def test_contradictions_name_the_callers_line(logged):
    # an always false constraint is refused with the caller's line, at error level; nothing reaches the container
    # and the next constraint is built in a fresh core manager
    m = Model(logged.manager, "lines")
    x = m.create_variables("x", k=3)
    with pytest.raises(FormulaError) as info:
        m.add_constraint(x[0] & ~x[0])
    direct = info.value.args[0]
    assert direct.startswith("Contradiction was detected in formula m.add_constraint(x[0] & ~x[0]), line ")
    assert int(direct.rsplit(" ", 1)[1]) == info.traceback[0].lineno + 1
    with pytest.raises(FormulaError) as helper:
        _add_through_helper(m, x[1] & ~x[1])
    assert helper.value.args[0] == ("Contradiction was detected in formula m.add_constraint(constraint), line "
                                    + str(_add_through_helper.__code__.co_firstlineno + 1))
    # code without a source file: the line number stays, the text is empty
    with pytest.raises(FormulaError) as unseen:
        exec(compile("\n\nm.add_constraint(x[2] & ~x[2])", "<no source>", "exec"), {"m": m, "x": x})
    assert unseen.value.args[0] == "Contradiction was detected in formula , line 3"
    assert m._formula_container._num_formula == 0 and m._manager.cnt_pbvar == 0
    with pytest.raises(FormulaError, match="Contradiction was detected in formula ") as summed:
        m.add_constraint(SumIt([x[0], x[1]]) >= 3)
    assert m._formula_container._num_formula == 0 and m._manager.cnt_pbvar == 0
    m.add_constraint(x[0] | ~x[0])
    m.add_constraint(x[1] | x[2])
    assert m._formula_container._num_formula == 1
    assert m.build_cnf()
    assert len(hard_clauses(m.get_cnf_storage())) == 1
    warnings = logged.lines("WARNG")
    assert any(w.startswith("Redundant constraint was detected in formula m.add_constraint(x[0] | ~x[0]), line ")
               for w in warnings)
    assert not [w for w in warnings if w.startswith("Contradiction")]
    assert [e for e in logged.lines("ERROR") if e.startswith("Contradiction")] == [
        direct, helper.value.args[0], unseen.value.args[0], summed.value.args[0]]


def test_target_contradiction_and_redundancy(logged):
    m = Model(logged.manager, "target-texts")
    x = m.create_variables("x", k=3)
    m.add_constraint(x[0] | x[1])
    m.add_target(SumIt([x[0], x[1], x[2]]))
    # no assignment reaches the border: refused, the core manager reset; a new border builds
    refused(FormulaError, "Contradiction was detected in target", m.build_cnf, 4, False)
    assert m._manager.cnt_pbvar == 0
    assert m.build_cnf(0, False)
    assert len(hard_clauses(m.get_cnf_storage())) == 1
    assert "Contradiction was detected in target" in logged.lines("ERROR")
    assert "Redundant constraint was detected in target" in logged.lines("WARNG")


# ---------------------------------------------------------------- builds

def _clock(monkeypatch, stamps):
    """Replaces the model's clock by the given monotonic stamps."""
    stamps = iter(stamps)
    monkeypatch.setattr(model_module, "_clock", lambda: (None, next(stamps)))


@pytest.mark.parametrize("road", ROADS)
def test_build_lines_with_an_injected_clock(logged, monkeypatch, road):
    # construction, the container road's dummy, then x: the build measures from the last declaration
    stamps = [0.0] + ([] if road else [0.0]) + [100.0, 100.0 + 25 * 3600 + 180]
    _clock(monkeypatch, stamps + [0.0] * 10)
    m = Model(logged.manager, "m", use_formula_encoder=road)
    x = m.create_variables("x", k=3)
    m.add_constraint(x[0] | x[1] | x[2])
    assert m.build_cnf()
    w = Model(logged.manager, "w", use_formula_encoder=road)
    y = w.create_variables("y", k=3)
    w.add_constraint(y[0] | y[2])
    w.add_soft_constraint(y[1])
    assert w.build_wcnf()
    counted = "2" if road else "3"  # the count less one; the container road's dummy is the one
    lines = logged.lines("INFOR")
    assert "      CNF build : started. Model <m>; Target variables = " + counted in lines
    suffix = " (formula encoder)." if road else "."
    assert "         action : CNF build finished" + suffix + " Duration = 01:03:00.000" in lines
    assert "     WCNF build : started. Model <w>; Target variables = " + counted in lines
    assert "         action : WCNF build finished" + ("(formula encoder)." if road else ".") in lines


def test_duration_text_is_cut_and_wraps_at_a_day(logged, monkeypatch):
    assert model_module._duration_text(1.2345) == "00:00:01.234"
    assert model_module._duration_text(25 * 3600 + 180) == "01:03:00.000"
    # the local time may jump; the duration follows the monotonic stamp
    stamps = iter([("2026-01-01", 0.0), ("2026-01-01", 0.0), ("2026-01-01", 10.0), ("1999-01-01", 11.5)])
    monkeypatch.setattr(model_module, "_clock", lambda: next(stamps))
    m = Model(logged.manager, "steady")
    x = m.create_variables("x", k=1)
    m.add_constraint(x[0])
    assert m.build_cnf()
    assert "         action : CNF build finished. Duration = 00:00:01.500" in logged.lines("INFOR")


def test_build_refusals(logged):
    m = Model(logged.manager, "r")
    x = m.create_variables("x", k=3)
    refused(BuildError, "Unable to build WCNF storage because this model has CNF format", m.build_wcnf)
    refused(BuildError, "The model doesn't contain any formula container", m.build_cnf)
    m.add_constraint(x[0] | x[1])
    assert m.build_cnf()
    refused(BuildError, "Border or minimization arguments are not defined, but target is set", m.build_cnf)
    refused(BuildError, "Border or minimization arguments are not defined, but target is set", m.build_cnf, 3)
    # a CNF build without a target: the border has nothing to bind
    assert m.build_cnf(3, True)
    s = Model(logged.manager, "s")
    y = s.create_variables("y", k=2)
    s.add_soft_constraint(y[0])
    refused(BuildError, "Unable to build CNF storage because this model has WCNF format", s.build_cnf)
    n = Model(None, "n")
    z = n.create_variables("z", k=2)
    n.add_constraint(z[0])
    refused(BuildError, "Tesmir manager is not set or empty", n.build_cnf)
    errors = logged.lines("ERROR")
    assert errors.count("Border or minimization arguments are not defined, but target is set") == 2


class _FakeEncoder:
    def __init__(self, store, mapping):
        self.store, self.mapping = store, mapping

    def get_business_var_count(self):
        return 0

    def add_constraint(self, text, foralls):
        pass

    def add_soft_constraint(self, text, foralls, weight, minimization):
        pass

    def generate_cnf(self):
        return True

    def get_cnf_storage(self):
        return self.store

    def get_var_mapping(self):
        return self.mapping


class _FakeManager:
    def __init__(self, encoder):
        self.encoder, self.input = encoder, None

    def create_formula_encoder(self, name):
        return self.encoder

    def set_input_cnf_storage(self, store):
        self.input = store


def test_encoder_road_stores_and_mappings_missing():
    m = Model(_FakeManager(_FakeEncoder(None, None)), "e", use_formula_encoder=True)
    refused(BuildError, "CNF storage is empty", m.build_cnf)
    w = Model(_FakeManager(_FakeEncoder(None, None)), "w", use_formula_encoder=True)
    w.add_soft_constraint(One)
    refused(BuildError, "WCNF storage is empty", w.build_wcnf)
    store = tsm.wcnf_storage()
    manager = _FakeManager(_FakeEncoder(store, None))
    v = Model(manager, "v", use_formula_encoder=True)
    assert v.build_cnf() is False
    assert manager.input is store and v._is_wcnf is None


class _RefusingInterpreterManager(_FakeManager):
    def set_witness_interpreter(self, interpreter):
        raise RuntimeError("no interpreter")


def test_a_cnf_build_is_a_cnf_model_before_its_interpreter_is_attached():
    mapping = tsm.var_mapping()
    mapping.set_var_map({"x[0]": 1})
    mapping.build_inverse_map()
    store = tsm.wcnf_storage()
    store.add_hard_clause([1])
    manager = _RefusingInterpreterManager(_FakeEncoder(store, mapping))
    m = Model(manager, "order", use_formula_encoder=True)
    with pytest.raises(RuntimeError, match="no interpreter"):
        m.build_cnf()
    assert manager.input is store and m._is_wcnf is False
    w = Model(_RefusingInterpreterManager(_FakeEncoder(store, mapping)), "order-w", use_formula_encoder=True)
    w.add_soft_constraint(One)
    with pytest.raises(RuntimeError, match="no interpreter"):
        w.build_wcnf()
    assert w._is_wcnf is True


def test_fresh_encoder_model_has_no_store_and_container_store_exists_before_a_build(logged):
    e = Model(logged.manager, "e", use_formula_encoder=True)
    assert e.get_cnf_storage() is None and e.get_var_mapping() is None
    c = Model(logged.manager, "c")
    x = c.create_variables("x", k=2)
    assert c.get_cnf_storage() is None and c.get_var_mapping() is None
    c.add_constraint(x[0])
    assert c.get_cnf_storage() is not None


def test_encoder_generation_failure_keeps_the_managers_store(logged, monkeypatch):
    good = Model(logged.manager, "good")
    x = good.create_variables("x", k=2)
    good.add_constraint(x[0] | x[1])
    assert good.build_cnf()
    before = hard_clauses(logged.manager.get_input_cnf_storage())
    bad = Model(logged.manager, "bad", use_formula_encoder=True)
    y = bad.create_variables("y", k=2)
    # a shape the checks at add time let through, which the encoder then fails on
    monkeypatch.setattr(model_module, "encoder_function_refusal", lambda text: None)
    bad.add_soft_constraint(3 * y[0])
    refused(BuildError, "Formula encoder failed to build the clause store of model <bad>: Constraint [0] failed:"
            " 3 * (y(0).to_pb()) (unsupported element <3 * (y(0).to_pb())>)", bad.build_wcnf)
    assert hard_clauses(logged.manager.get_input_cnf_storage()) == before


def test_encoder_target_borders_need_the_container_road(logged):
    m = Model(logged.manager, "enc-target", use_formula_encoder=True)
    x = m.create_variables("x", k=3)
    m.add_constraint(x[0] | x[1])
    m.add_target(Sum(x[m.get_indexes(["k"])], k=range(3)))
    assert m.use_target is False
    refused(BuildError, "Target borders need the container road (model <enc-target>)", m.build_cnf, 2, True)
    assert m.build_cnf()
    assert logged.run()[0] == 10


# ---------------------------------------------------------------- mended internals

def test_tseytin_block_covers_the_largest_auxiliary_index(logged, monkeypatch):
    """A template whose auxiliaries skip an index still gives each instance its own block."""

    class Gapped:
        def __init__(self, var):
            self.var = var

        def tseytin(self, context, prefix):
            a0, a2 = context.get_var(prefix + "_0"), context.get_var(prefix + "_2")
            import norlet.tesmire.bxpr as bx
            return bx.and_s([bx.or_s([self.var, a0]), bx.or_s([~a0, a2]), bx.or_s([~a2, self.var])])

    monkeypatch.setattr(core_variable.Variable, "to_bx", lambda self: Gapped(self.bx_var))
    m = Model(logged.manager, "gaps")
    x = m.create_variables("x", k=2)
    k = m.get_indexes(["k"])
    m.add_constraint(x[k], k=range(2))
    assert m._formula_container._cur_init_shift_variable == 3 + 2 * 3
    m.build_cnf()
    clauses = hard_clauses(m.get_cnf_storage())
    aux = sorted({abs(lit) for c in clauses for lit in c} - {1, 2})
    assert len(aux) == 4 and len(clauses) == 6


def test_every_statement_starts_from_a_fresh_core_manager(logged):
    def model(fail_first):
        m = Model(logged.manager, "fresh")
        x = m.create_variables("x", k=4)
        k = m.get_indexes(["k"])
        if fail_first:
            # the comparison makes auxiliaries, then the conjunction with a plain sum raises
            with pytest.raises(TypeError):
                m.add_constraint((Sum(x[k], k=range(4)) <= 2) & Sum(x[k], k=range(4)))
            assert m._manager.cnt_pbvar == 0 and m._manager.name2pb == {}
        m.add_constraint(Sum(x[k], k=range(4)) <= 2)
        m.add_constraint(Or(x[k], k=range(4)))
        assert m.build_cnf()
        return hard_clauses(m.get_cnf_storage())

    assert model(True) == model(False)


def test_for_all_values_are_written_as_ints(logged):
    m = Model(logged.manager, "unsafe", use_formula_encoder=True)
    x = m.create_variables("x", k=4)
    k = m.get_indexes(["k"])
    for bad in ("range(4)", ["0"], [0.5], 3, [np.float64(1.0)], {"a": 1}):
        refused(TypeError, "For-all values of 'k' must be a range or a list or tuple of ints", m.add_constraint,
                x[k], k=bad)
    refused(ValueError, "Index name <a b> is not a valid identifier", m.add_constraint, x[0], **{"a b": [0]})
    m.add_constraint(x[k], k=[np.int64(0), np.int64(2)])
    m.add_constraint(x[k] | x[k + 1], k=(1,))
    m.add_constraint(x[3] | x[k], k=range(1, 2))
    c = Model(logged.manager, "unsafe-container")
    y = c.create_variables("y", k=4)
    k = c.get_indexes(["k"])
    refused(TypeError, "For-all values of 'k' must be a range or a list or tuple of ints", c.add_constraint,
            y[k], k="range(4)")
    assert c._formula_container is None
    debug = logged.lines("DEBUG")
    assert "     constraint : x(k)___{'k': [0, 2]}" in debug
    assert "     constraint : bx.or_s([x(k).to_bx(), x(k + 1).to_bx()])___{'k': (1,)}" in debug
    assert "     constraint : bx.or_s([x(3).to_bx(), x(k).to_bx()])___{'k': range(1, 2)}" in debug


def test_namespace_has_range_as_its_only_builtin(logged):
    m = Model(logged.manager, "builtins")
    m.create_variables("x", k=2)
    assert m._Model__namespace()["__builtins__"] == {"range": range}


# ---------------------------------------------------------------- files and witnesses

def _parse_wcnf(text):
    hard, soft = [], []
    for line in text.splitlines():
        if not line or line[0] in "cp":
            continue
        parts = line.split()
        if parts[0] == "h":
            hard.append([int(v) for v in parts[1:-1]])
        else:
            soft.append((float(parts[0]), [int(v) for v in parts[1:-1]]))
    return hard, soft


def _read_back(path, family):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false",
                   family + ".algorithm_enable": "true", "cnf": path})
    status = m.run()
    wd = m.get_witness_data(getattr(tsm.algorithm_type, family))
    out = status, list(wd.get_witness()), wd.get_optimum_value()
    m.stop()
    return out


def test_files_written_and_read_back(logged):
    w = Model(logged.manager, "m")
    y = w.create_variables("y", k=4)
    k = w.get_indexes(["k"])
    w.add_constraint(Or(y[k], k=[0, 1]))
    w.add_constraint(Implication(y[3], y[2]))
    w.add_soft_constraint(Sum(y[k], k=[0, 2, 3]), 2, True)
    assert w.build_wcnf()
    w.save_to_file()
    text = pathlib.Path("m.wcnf").read_text()
    store = w.get_cnf_storage()
    hard, soft = _parse_wcnf(text)
    assert hard == hard_clauses(store) and soft == soft_clauses(store)
    status, wd = logged.run("msat")
    solved_w = status, wd.get_optimum_value()
    c = Model(logged.manager, "c")
    x = c.create_variables("x", k=5)
    c.add_constraint(Or(x[k], k=range(5)))
    c.add_constraint(Sum(x[k], k=range(5)) <= 1)
    assert c.build_cnf()
    c.add_preliminary_var_value(5, True)
    c.add_preliminary_var_value(5)
    c.add_preliminary_var_value(5, True)
    c.save_to_file("out.txt")
    text = pathlib.Path("out.txt.cnf").read_text()
    # the name is given without its ending: one that has it gets it twice
    c.save_to_file("x.cnf")
    assert pathlib.Path("x.cnf.cnf").read_text() == text and not pathlib.Path("x.cnf").exists()
    assert text.count("c pf") == 1 and "c pf -5" in text
    assert list(c.get_cnf_storage().get_prefatory_values()) == [-5]
    clauses = [[int(v) for v in line.split()[:-1]] for line in text.splitlines() if line and line[0] not in "cp"]
    assert clauses == hard_clauses(c.get_cnf_storage())
    solved_c = logged.run()[0]
    debug = logged.lines("DEBUG")
    assert debug.count("Preliminary variable value was added: -5") == 2
    assert debug.count("Preliminary variable value was added: 5") == 1
    # the engine's reader, on a manager of its own, solves the files as the stores were solved
    read = _read_back("m.wcnf", "msat")
    assert (read[0], read[2]) == solved_w and read[0] == 30
    assert _read_back("out.txt.cnf", "cdst")[0] == solved_c == 10


QUIET = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}
# every reader of each format: (algorithm, its reader switch)
CNF_READERS = [(family, {family + ".univ_cnf_parser_use": universal})
               for family in ("cdst", "glcs", "ksat") for universal in ("true", "false")]
WCNF_READERS = [("msat", {"msat.univ_wcnf_parser_use": universal, "msat.use_c_solver": c_solver})
                for universal in ("true", "false") for c_solver in ("true", "false")]


def _answer(family, **params):
    m = tsm.manager()
    assert m.init(dict(QUIET, **{family + ".algorithm_enable": "true"}, **params))
    status = m.run()
    wd = m.get_witness_data(getattr(tsm.algorithm_type, family))
    optimum = wd.get_optimum_value() if family == "msat" and status == 30 else None
    m.stop()
    return status, optimum


def _unused_element(m):
    y = m.create_variables("y", k=3)
    m.add_constraint(y[0] | y[1])


def _unused_row(m):
    x = m.create_variables("x", i=4, j=3)
    i = m.get_indexes(["i"])
    m.add_constraint(x[i, 0] | ~x[i, 1], i=range(3))


def _sum_and_spare(m):
    x = m.create_variables("x", i=6)
    k = m.get_indexes(["k"])
    m.add_constraint(Sum(x[k], k=range(4)) <= 2)
    m.add_constraint(Or(x[k], k=range(4)))


def _contradiction(m):
    x = m.create_variables("x", i=3)
    m.add_constraint(x[0] | x[1])
    m.add_constraint(~x[0])
    m.add_constraint(~x[1])


def _target(m):
    x = m.create_variables("x", i=5)
    k = m.get_indexes(["k"])
    m.add_constraint(Or(x[k], k=range(3)))
    m.add_target(Sum(x[k], k=range(3)))


def _soft_unused(m):
    y = m.create_variables("y", k=3)
    m.add_constraint(~y[0] | ~y[1])
    m.add_soft_constraint(y[0], 3)
    m.add_soft_constraint(y[1], 2)


def _soft_sum_spare(m):
    y = m.create_variables("y", k=6)
    k = m.get_indexes(["k"])
    m.add_constraint(Sum(y[k], k=range(4)) <= 1)
    m.add_soft_constraint(Sum(y[k], k=range(4)), 2)


def _soft_forall_zero_weight(m):
    y = m.create_variables("y", k=5)
    i = m.get_indexes(["i"])
    m.add_constraint(~y[0] | ~y[1])
    m.add_soft_constraint(y[i], 2, i=[0, 1])
    m.add_soft_constraint(y[2], 0)
    m.add_soft_constraint(y[3], 4, True)


HARD_MODELS = {"unused element": (_unused_element, 10), "unused row": (_unused_row, 10),
               "sum and spare": (_sum_and_spare, 10), "contradiction": (_contradiction, 20),
               "target": (_target, 10)}
SOFT_MODELS = {"unused element": (_soft_unused, 2), "sum and spare": (_soft_sum_spare, 6),
               "for-all, weight 0, minimization": (_soft_forall_zero_weight, 2)}


def _built_model(family, name, encoder, build):
    """A quiet manager for one algorithm and a model on it with the builder's declarations and statements."""
    man = tsm.manager()
    assert man.init(dict(QUIET, **{family + ".algorithm_enable": "true"}))
    man.use_witness_interpreter(True)
    m = Model(man, name, use_formula_encoder=encoder)
    build(m)
    return man, m


@pytest.mark.parametrize("encoder", ROADS)
@pytest.mark.parametrize("name", HARD_MODELS)
def test_cnf_dump_reads_back_on_every_reader(name, encoder):
    build, expected = HARD_MODELS[name]
    man, m = _built_model("cdst", "rt", encoder, build)
    assert m.build_cnf(1, True) if m.use_target else m.build_cnf()
    assert man.run() == expected
    store = m.get_cnf_storage()
    counts = store.get_variable_count(), store.get_clause_count()
    m.save_to_file("rt")
    # the file's header has the counts of its clauses; the store keeps its own
    assert (store.get_variable_count(), store.get_clause_count()) == counts
    header = [line for line in pathlib.Path("rt.cnf").read_text().splitlines() if line.startswith("p ")]
    assert header == ["p cnf %d %d" % (store.get_received_variable_max_value(), store.get_received_clause_count())]
    path = str(pathlib.Path("rt.cnf").resolve())
    for family, params in CNF_READERS:
        assert _answer(family, cnf=path, **params) == (expected, None), (family, params)
    man.stop()


@pytest.mark.parametrize("encoder", ROADS)
@pytest.mark.parametrize("name", SOFT_MODELS)
def test_wcnf_dump_reads_back_on_every_reader(name, encoder):
    build, optimum = SOFT_MODELS[name]
    man, m = _built_model("msat", "w", encoder, build)
    assert m.build_wcnf()
    assert man.run() == 30
    assert man.get_witness_data(tsm.algorithm_type.msat).get_optimum_value() == optimum
    m.save_to_file("w")
    path = str(pathlib.Path("w.wcnf").resolve())
    for family, params in WCNF_READERS:
        assert _answer(family, cnf=path, **params) == (30, optimum), params
    man.stop()


def test_container_road_no_ops_and_encoder_answers(logged):
    c = Model(logged.manager, "noop")
    x = c.create_variables("x", k=2)
    c.add_constraint(x[0])
    assert c.build_cnf()
    assert c.save_metrics_json("a.json") is False and c.save_metrics_csv("a.csv") is False
    assert c.check_another_witness() is False
    assert c.set_witness([1, 2]) is None and c.set_another_witness([1, 2]) is None and c.reset() is None
    assert c.get_var_index(7) == 7
    assert not pathlib.Path("a.json").exists() and not pathlib.Path("a.csv").exists()
    e = Model(logged.manager, "enc", use_formula_encoder=True)
    assert e.save_metrics_json("b.json") is False
    y = e.create_variables("y", k=2)
    e.add_constraint(y[0])
    assert e.build_cnf()
    assert e.save_metrics_json("b.json") is None and e.save_metrics_csv("b.csv") is None
    e.reset()
    assert e.get_cnf_storage() is not None


def test_preliminary_value_without_a_store_only_logs():
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false"})
    model = Model(m, "nostore")
    model.add_preliminary_var_value(3)
    assert m.get_input_cnf_storage() is None
    m.stop()


@pytest.mark.parametrize("encoder", ROADS)
def test_a_model_belongs_to_the_thread_that_made_it(logged, encoder):
    import threading
    m = Model(logged.manager, "shared", use_formula_encoder=encoder)
    x = m.create_variables("x", i=3)
    calls = {"add_constraint": lambda: m.add_constraint(x[0] | x[1]),
             "create_variables": lambda: m.create_variables("y", i=2),
             "get_indexes": lambda: m.get_indexes(["k"]),
             "build_cnf": lambda: m.build_cnf()}
    refused = {}

    def other_thread():
        for name, call in calls.items():
            try:
                call()
            except RuntimeError as error:
                refused[name] = str(error)
        # a model made in this thread is this thread's
        own = Model(logged.manager, "own", use_formula_encoder=encoder)
        z = own.create_variables("z", i=2)
        own.add_constraint(z[0] | z[1])
        refused["own build"] = own.build_cnf()

    worker = threading.Thread(target=other_thread)
    worker.start()
    worker.join()
    assert refused.pop("own build") is True
    assert refused == {name: "Model <shared> belongs to the thread that made it: " + name + " was called from"
                       " another thread (make one model per thread)" for name in calls}
    # nothing of the refused calls reached the model: its own thread goes on
    m.add_constraint(x[0] | ~x[2])
    assert m.build_cnf() and logged.run()[0] == 10
    assert "y" not in m._dims
