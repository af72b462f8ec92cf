"""The formula core: manager numbering, core variables, the PB sum tree,
FormulaPB (its encoding checked model by model), the dumper and the container."""
import itertools
import random

import pytest

import norlet.tesmire as tsm
import norlet.tesmire.bxpr as bx
import norlet.tesmire.pbct as pb

from castorel._exceptions import BuildError
from castorel.core.dumper import DumpArgs, One2OneDumper, reduce_ex
from castorel.core.formula_container import FormulaContainer
from castorel.core.formulapb import FormulaPB
from castorel.core.manager import Manager
from castorel.core.pboperations import AddOp, PBBaseOp, PBVariable, Sum
from castorel.core.variable import GeneratorVariable, Index, Variable
from castorel.encode.variables import Variable as ModelVariable

from castorel_helpers import hard_clauses, soft_clauses

LEQ, GEQ, BOTH = pb.Comparator_type.LEQ, pb.Comparator_type.GEQ, pb.Comparator_type.BOTH


# --- manager and core variables -------------------------------------------------------------

def test_manager_numbering_and_reset():
    m = Manager()
    assert m.pb_config.pb_encoder == pb.PB_Encoder_type.ADDER and m.pb_config.max_clauses_per_constraint == 1000000
    first = m.add_variable("x(0)")
    assert first[1] == 1 and m.add_variable("x(0)") == first and m.pb_var_manager.get_biggest_returned_aux_var() == 1
    assert m.get_pb_var(1) is first[0] and m.cnt_pbvar == 0
    a7, a9 = m.get_pb_var(7), m.get_pb_var(9)
    assert (str(a7), str(a9)) == ("_pbct_aux_0", "_pbct_aux_1")
    assert m.get_pb_var(7) is a7 and m.cnt_pbvar == 2
    assert m.name2pb["_pbct_aux_1"] == 9 and m.pb2name[9] == "_pbct_aux_1"
    assert str(Manager().get_pb_var(5, "x")) == "x_0"

    m.registration_generator_variables("x")
    family = m.name2genvar["x"]
    m.registration_generator_variables("x")
    assert m.name2genvar["x"] is family and family.manager is m
    dicts = (m.name2pb, m.pb2bx, m.pb2name)
    old_context = m.bx_context
    m.reset()
    assert m.name2genvar == {"x": family} and m.cnt_pbvar == 0
    assert all(d is e and d == {} for d, e in zip((m.name2pb, m.pb2bx, m.pb2name), dicts))
    assert m.bx_context is not old_context and m.pb_var_manager.get_variable() == 1
    assert m.pb_config.pb_encoder == pb.PB_Encoder_type.ADDER
    assert str(m.get_pb_var(3)) == "_pbct_aux_0"


class _RefusingContext:
    def get_var(self, name):
        raise RuntimeError("no variable " + name)


def test_a_failed_auxiliary_leaves_the_counter_raised_and_the_maps_as_they_were():
    m = Manager()
    m.add_variable("x(0)")
    maps = [dict(d) for d in (m.name2pb, m.pb2bx, m.pb2name)]
    m.bx_context = _RefusingContext()
    with pytest.raises(RuntimeError, match="no variable _pbct_aux_0"):
        m.get_pb_var(5)
    assert m.cnt_pbvar == 1 and [m.name2pb, m.pb2bx, m.pb2name] == maps


def test_core_variables():
    m = Manager()
    x = GeneratorVariable("x", m)
    a, b = x(1, 2), x("1", "2")
    assert a is not b and a.name == b.name == "x(1,2)" and a.pb_var == b.pb_var == 1 and a.to_bx() is b.to_bx()
    assert x().name == "x()"
    p, q = a.to_pb(), a.to_pb()
    assert p is not q and isinstance(p, PBVariable) and (p.pb_var, p.name, p.coefficient) == (1, "x(1,2)", 1)
    assert vars(Index("i", 0, 5)) == {"name": "i", "range_start": 0, "range_end": 5, "range_step": 1}
    v = Variable("bx", -4, "n")
    assert (v.bx_var, v.pb_var, v.name) == ("bx", -4, "n")


# --- PB sum tree ------------------------------------------------------------------------------

def _wl(lits):
    return [(w.lit, w.weight) for w in lits]


def test_sum_tree_texts_and_flattening():
    v, w, u = PBVariable(4, "x(1)"), PBVariable(5, "y"), PBVariable(6, "z")
    assert str(v) == repr(v) == "Var(coeff: 1; pb num: 4; bx var: x(1))"
    scaled = 2 * Sum(v, -w)
    assert str(scaled) == "Sum(Var(coeff: 2; pb num: 4; bx var: x(1)), Var(coeff: -2; pb num: 5; bx var: y))"
    d = v - (w + u)
    assert isinstance(d, AddOp) and d.first_variable is v
    assert d.to_maxsat() == [(4, 1), (5, -1), (6, -1)]
    doubled = 2 * (v + w)
    assert isinstance(doubled, AddOp) and _wl(doubled.to_pb()) == [(4, 2), (5, 2)]
    assert str(v + w) == "AddOp(" + str(v) + ", " + str(w) + ")"
    assert str(Sum()) == "Sum()" and Sum().to_pb() == [] and Sum().to_maxsat() == []
    assert (0 * v).coefficient == 0 and (-(-(3 * v))).coefficient == 3
    nested = Sum(v + v, Sum(w), -u) + v
    assert nested.to_maxsat() == [(4, 1), (4, 1), (5, 1), (6, -1), (4, 1)]
    assert _wl(nested.to_pb()) == [(4, 1), (4, 1), (5, 1), (6, -1), (4, 1)]
    assert 3 * v is not v and v.coefficient == 1


@pytest.fixture
def engine_log(monkeypatch):
    """Entries handed to the engine log, as (level name, text)."""
    entries = []
    monkeypatch.setattr(tsm, "log_encoder", lambda msg, level: entries.append((level.name, msg)))
    return entries


def test_every_sum_in_a_tree_logs_its_own_list(engine_log):
    v, w, u = PBVariable(4, "v"), PBVariable(5, "w"), PBVariable(6, "u")
    # each Sum logs when its operands are done: inner sums first, left before right
    cases = [
        (Sum(v, w), [[v, w]]),
        (Sum(Sum(v), w), [[v], [v, w]]),
        (Sum(v) + Sum(w, u), [[v], [w, u]]),
        (v + w, []),
        (Sum(v + Sum(w), u), [[w], [v, w, u]]),
        (Sum(), [[]]),
    ]
    for tree, logged in cases:
        engine_log.clear()
        tree.to_pb()
        assert [text for _, text in engine_log] == ["Sum to_pb result " + str(
            [pb.WeightedLit(t.pb_var, t.coefficient) for t in part]) for part in logged], tree
        assert all(level == "debug" for level, _ in engine_log)


def test_sum_tree_failures():
    v = PBVariable(1, "a")
    with pytest.raises(TypeError):
        PBBaseOp()
    with pytest.raises(TypeError):
        v * 2
    with pytest.raises(TypeError):
        1 + v
    with pytest.raises(AttributeError):
        (v + 1).to_pb()


def test_long_chains_need_no_deep_recursion():
    terms = [PBVariable(i, f"x({i})") for i in range(1, 5001)]
    chain = terms[0]
    for t in terms[1:]:
        chain = chain + t
    assert [lit for lit, _ in (-(3 * chain)).to_maxsat()] == list(range(1, 5001))
    assert {c for _, c in (-(3 * chain)).to_maxsat()} == {-3}
    assert str(chain).count("Var(") == 5000


# --- FormulaPB ------------------------------------------------------------------------------

def _points(n):
    return itertools.product((0, 1), repeat=n)


def _holds(weights, lits, comp, bounds, point):
    s = sum(w for w, l in zip(weights, lits) if point[l])
    if comp == LEQ:
        return s <= bounds[0]
    if comp == GEQ:
        return s >= bounds[0]
    if len(bounds) == 1:
        return s == bounds[0]
    return bounds[1] <= s <= bounds[0]


def _family(rng, count):
    for _ in range(count):
        n = rng.randint(1, 6)
        terms = rng.randint(1, 7)
        lits = [rng.randrange(n) for _ in range(terms)]
        weights = [rng.randint(-5, 5) for _ in range(terms)]
        lo = sum(w for w in weights if w < 0) - 2
        hi = sum(w for w in weights if w > 0) + 2
        comp = rng.choice([LEQ, GEQ, BOTH, BOTH])
        if comp == BOTH and rng.random() < 0.5:
            a, b = sorted(rng.randint(lo, hi) for _ in range(2))
            bounds = (b, a)
        else:
            bounds = (rng.randint(lo, hi),)
        yield n, lits, weights, comp, bounds


def test_to_bx_models_are_exactly_the_solutions():
    rng = random.Random(46)
    for n, lits, weights, comp, bounds in _family(rng, 300):
        m = Manager()
        vs = [m.add_variable(f"v({k})") for k in range(n)]
        expr = Sum(*[w * PBVariable(vs[l][1], f"v({l})") for w, l in zip(weights, lits)])
        formula = FormulaPB(expr, comp, *bounds).to_bx(m)
        for point in _points(n):
            restricted = formula.restrict({vs[k][0]: bx.one() if point[k] else bx.zero() for k in range(n)})
            assert restricted.sat()[0] == _holds(weights, lits, comp, bounds, point), (weights, lits, comp, bounds,
                                                                                       point)


def test_to_bx_edges():
    m = Manager()
    a, b = (m.add_variable(n) for n in ("a()", "b()"))
    pa, pb_ = PBVariable(a[1], "a()"), PBVariable(b[1], "b()")
    assert isinstance(FormulaPB(pa + pb_, LEQ, 5).to_bx(m), bx.One)
    assert isinstance(FormulaPB(pa + pb_, LEQ, -1).to_bx(m), bx.Zero)
    both_off = FormulaPB(pa + pb_, LEQ, 0).to_bx(m)
    assert isinstance(both_off, bx.And) and {str(x) for x in both_off.get_args()} == {"~a()", "~b()"}
    assert m.cnt_pbvar == 0
    three = [PBVariable(m.add_variable(f"c({k})")[1], f"c({k})") for k in range(3)]
    enc = FormulaPB(Sum(*[2 * t for t in three]), BOTH, 4, 2).to_bx(m)
    aux = sorted(str(v) for v in enc.support() if "_pbct_aux" in str(v))
    assert aux == [f"_pbct_aux_{k}" for k in range(m.cnt_pbvar)] and m.cnt_pbvar > 0


ORIENTATION = [  # weight, minimization, negated literal
    (3, True, True), (3, False, False), (-3, True, False), (-3, False, True), (0, True, False), (0, False, True)]


@pytest.mark.parametrize("weight,minimization,negated", ORIENTATION)
def test_to_maxsat_orientation(weight, minimization, negated):
    m = Manager()
    v, num = m.add_variable("a()")
    lit, weights = FormulaPB(weight * PBVariable(num, "a()"), None, None).to_maxsat(m, minimization)
    assert weights == [abs(weight)]
    assert str(lit) == ("~a()" if negated else "a()")


def test_to_maxsat_shapes():
    m = Manager()
    a, b = (PBVariable(m.add_variable(n)[1], n) for n in ("a()", "b()"))
    f, w = FormulaPB(Sum(), None, None).to_maxsat(m, True)
    assert isinstance(f, bx.One) and w == []
    f, w = FormulaPB(2 * a + (-1) * b + 5 * a, None, None).to_maxsat(m, 1)
    assert isinstance(f, bx.And) and [str(x) for x in f.get_args()] == ["~a()", "b()", "~a()"] and w == [2, 1, 5]


# --- dumper ---------------------------------------------------------------------------------

def _args(template, weights=None, foralls=None, num=0, init=10, spb=0, sbx=0, state=None, store=True):
    return DumpArgs(template, weights, foralls or {}, num, init, spb, sbx, 0, state or {},
                    tsm.wcnf_storage() if store else None)


def test_dumper_numbering():
    a = _args([["3", "'~_pbct_aux_2'", "-1"]], num=4, init=10, spb=3)
    assert One2OneDumper.dump([a]) == {"_pbct_aux[4,0,2]": 12}
    assert hard_clauses(a.cnf_stor) == [[-1, 3, -12]]

    b = _args([["'_bxpr_aux_1'"]], foralls={"k": [0, 1, 2]}, num=1, init=100, spb=5, sbx=3)
    mapping = One2OneDumper.dump([b])
    assert mapping["_bxpr_aux[1,2,1]"] == 122 and len(mapping) == 3

    x = ModelVariable("x", {"i": 2, "j": 3}, 1)
    c = _args([["x(i,j)", "'_pbct_aux_0'"]], foralls={"i": [0, 1], "j": range(3)}, init=20, spb=1,
              state={"x": x})
    mapping = One2OneDumper.dump([c])
    assert hard_clauses(c.cnf_stor) == [[k + 1, 20 + k] for k in range(6)]
    assert mapping == {f"_pbct_aux[0,{k},0]": 20 + k for k in range(6)}


def test_dumper_weights_and_reduce():
    a = _args([["1"], ["2"], ["-3"]], weights=[4, 0, 2])
    One2OneDumper.dump([a])
    assert hard_clauses(a.cnf_stor) == [] and soft_clauses(a.cnf_stor) == [(4.0, [1]), (2.0, [-3])]
    h = _args([["1"], ["2"]])
    One2OneDumper.dump([h])
    assert hard_clauses(h.cnf_stor) == [[1], [2]]
    assert reduce_ex([]) == {}
    first, second = {"a": 1, "b": 2}, {"b": 3}
    assert reduce_ex([first, second]) == {"a": 1, "b": 3} and first == {"a": 1, "b": 2}


def test_dumper_writer_takes_evaluated_clauses_and_one_weight_per_clause():
    import inspect
    from castorel.core.dumper import Dumper
    write = Dumper._Dumper__print_all_formula
    assert list(inspect.signature(write).parameters) == [
        "temp_cnf", "weights", "num_formula", "init_shift_variable", "shift_pb_variable", "shift_bx_variable",
        "offset_shift_formulas", "mapping", "cnf_stor"]
    store, mapping = tsm.wcnf_storage(), {"kept": 1}
    assert write([[[3, "~_pbct_aux_2", -1]], [["_bxpr_aux_0", 2]]], None, 4, 10, 3, 1, 0, mapping, store) is None
    assert hard_clauses(store) == [[-1, 3, -12], [2, 17]]
    assert mapping == {"kept": 1, "_pbct_aux[4,0,2]": 12, "_bxpr_aux[4,1,0]": 17}
    # a weight list shorter than the clause list: the clauses past it raise, those before it stay written
    store = tsm.wcnf_storage()
    with pytest.raises(IndexError):
        write([[[1], [-2]]], [2], 0, 10, 0, 0, 0, {}, store)
    assert soft_clauses(store) == [(2.0, [1])]
    x = ModelVariable("x", {"i": 3}, 1)
    c = FormulaContainer({"x": x}, 4)
    a, b = _bx_vars("x(i)", "x(0)")
    c.add_soft_formula(bx.and_([a, ~b]), [2], {"i": range(3)}, 0, 0)
    with pytest.raises(IndexError):
        c.build_wcnf_formula("short")


def test_dumper_without_store_evaluates_nothing():
    assert One2OneDumper.dump([_args([["this is not python"]], store=False)]) == {}


@pytest.mark.parametrize("template,foralls,spb,sbx,message", [
    ([["'_pbct_aux_2'"]], {}, 2, 0, "_pbct_aux_2 in constraint 7"),
    ([["'~_bxpr_aux_1'"]], {}, 0, 1, "~_bxpr_aux_1 in constraint 7"),
    ([["1"], ["'_bxpr_aux_1'"]], {"k": [0, 1]}, 0, 1, "_bxpr_aux_1 in constraint 7"),
    ([["'_pbct_aux_-1'"]], {}, 2, 0, "_pbct_aux_-1 in constraint 7"),
    # numbered anyway, index 1 of a one-wide block would be the next instance's auxiliary 0
    ([["'_pbct_aux_0'", "'~_pbct_aux_1'"]], {"k": [0, 1]}, 1, 0, "~_pbct_aux_1 in constraint 7"),
    ([["1", "'plain'"]], {}, 0, 0, "Index is not pbct or bxpr: plain"),
    ([["1", "0"]], {}, 0, 0, "Literal 0 in constraint 7"),
])
def test_dumper_refusals(template, foralls, spb, sbx, message):
    a = _args(template, foralls=foralls, num=7, spb=spb, sbx=sbx)
    with pytest.raises(BuildError, match=message.replace("(", r"\(")):
        One2OneDumper.dump([a])
    assert hard_clauses(a.cnf_stor) in ([], [[1]])


@pytest.mark.parametrize("template,error", [
    # the index of an auxiliary name is read with int
    ([["1", "'_pbct_aux_x'"]], ValueError),
    ([["'~_bxpr_aux_1a'"]], ValueError),
    # a literal of a template is a text
    ([[1, "2"]], TypeError),
    ([["1"], [None]], TypeError),
])
def test_dumper_errors_of_the_language(template, error):
    a = _args(template, spb=2, sbx=2)
    with pytest.raises(error):
        One2OneDumper.dump([a])
    assert hard_clauses(a.cnf_stor) in ([], [[1]])


def test_dumper_namespace_holds_only_range():
    a = _args([["range(3)[2]"]], foralls={"k": range(1)})
    One2OneDumper.dump([a])
    assert hard_clauses(a.cnf_stor) == [[2]]
    # a name outside the namespace is not defined; a private one is refused before anything runs
    for text, refusal in (("len([1])", NameError), ("tsm.no_index", NameError), ("reduce_ex", NameError),
                          ("__import__('os').getpid()", ValueError)):
        with pytest.raises(refusal):
            One2OneDumper.dump([_args([[text]])])
        none_state = DumpArgs([[text]], None, {}, 0, 1, 0, 0, 0, None, tsm.wcnf_storage())
        with pytest.raises(refusal):
            One2OneDumper.dump([none_state])
    none_state = DumpArgs([["range(5)[4]"]], None, {}, 0, 1, 0, 0, 0, None, tsm.wcnf_storage())
    One2OneDumper.dump([none_state])
    assert hard_clauses(none_state.cnf_stor) == [[4]]
    for bad in ("range(3)", 3, {1: 2}, [0, "1"], [0.5]):
        with pytest.raises(TypeError):
            One2OneDumper.dump([_args([["1"]], foralls={"k": bad})])


# --- container ------------------------------------------------------------------------------

_CONTEXTS = []  # literals need their context alive


def _bx_vars(*names):
    ctx = bx.Context()
    _CONTEXTS.append(ctx)
    return [ctx.get_var(n) for n in names]


def test_container_clause_forms_and_counts():
    x = ModelVariable("x", {"i": 3, "j": 4}, 1)
    c = FormulaContainer({"x": x}, 13)
    a, na, aux = _bx_vars("x(i,j)", "x(0,1)", "_pbct_aux_0")
    big = bx.and_([bx.or_([a, ~na]), a, ~aux, bx.or_([aux, na]), na])
    c.add_hard_constraint(big, {"i": range(3), "j": range(4)}, 2, 1)
    assert c.num_clauses == 60 and c._cur_init_shift_variable == 13 + 36
    records = c._list_hard_constraint_dump_args
    assert records[0].template_constraint == [["x(i,j)", "-x(0,1)"], ["x(i,j)"], ["'~_pbct_aux_0'"],
                                              ["'_pbct_aux_0'", "x(0,1)"], ["x(0,1)"]]
    assert records[0].eval_state["x"] is not x and records[0].eval_state["x"].map == x.map
    c.add_hard_constraint(bx.or_([na, aux]), {}, 1, 0)
    c.add_hard_constraint(a, {"i": [0], "j": [1]}, 0, 0)
    assert c.num_clauses == 62
    assert c._list_hard_constraint_dump_args[0].template_constraint == [["x(i,j)"]]
    assert c._list_hard_constraint_dump_args[0].num_formula == 2
    m1, m2 = c.mapping, c.mapping
    assert m1 == m2 and m1 is not m2 and m1["x[2,3]"] == 12
    m1["x[0,0]"] = 99
    assert c.mapping["x[0,0]"] == 1


def test_hard_templates_are_dumped_one_addition_late_and_counted():
    x = ModelVariable("x", {"i": 4}, 1)
    c = FormulaContainer({"x": x}, 5)
    a, b = _bx_vars("x(i)", "x(0)")
    c.add_hard_constraint(bx.or_([a, b]), {"i": range(4)}, 0, 0)
    assert hard_clauses(c.cnf_storage) == []
    c.add_hard_constraint(~b, {}, 0, 0)
    assert hard_clauses(c.cnf_storage) == [[1, 1], [1, 2], [1, 3], [1, 4]]
    c.build_cnf_formula("cnt")
    store = c.cnf_storage
    assert hard_clauses(store)[-1] == [-1] and store.get_model_name() == "cnt"
    assert store.get_variable_count() == 4 and store.get_clause_count() == 5


def test_target_counts_and_replacement():
    x = ModelVariable("x", {"i": 20}, 1)
    c = FormulaContainer({"x": x}, 21)
    lits = _bx_vars(*[f"x({k})" for k in range(20)])
    c.add_hard_constraint(bx.and_(lits), {}, 0, 0)
    first = bx.and_([~v for v in lits[:9]])
    second = bx.and_([~v for v in lits[:7]])
    c.add_target_constraint(first, {}, 0, 0)
    c.add_target_constraint(second, {}, 0, 0)
    c.build_cnf_formula("t")
    assert c.cnf_storage.get_clause_count() == 27
    clauses = hard_clauses(c.cnf_storage)
    assert len(clauses) == 27 and clauses[20:] == [[-k] for k in range(1, 8)]
    c.reset_target()
    c.build_cnf_formula("t")
    assert c.cnf_storage.get_clause_count() == 20 and len(hard_clauses(c.cnf_storage)) == 20
    c.add_target_constraint(second, {}, 0, 0)
    c.build_wcnf_formula("t")
    assert c.cnf_storage.get_clause_count() == 20


def test_soft_weights_limit_and_zero_weights():
    x = ModelVariable("x", {"i": 3}, 1)
    c = FormulaContainer({"x": x}, 4)
    a, b = _bx_vars("x(i)", "x(0)")
    c.add_soft_formula(bx.and_([a, ~b]), [2, 3], {"i": range(3)}, 0, 0)
    c.add_soft_formula(b, [5], {}, 0, 0)
    c.add_soft_formula(bx.and_([a, b]), [0, 1], {"i": [1, 2]}, 0, 0)
    c.build_wcnf_formula("w")
    store = c.cnf_storage
    assert c.hard_weight == 1 + 5 * 3 + 5 + 1 * 2 and store.get_weight_limit() == 23.0
    assert hard_clauses(store) == []
    assert soft_clauses(store) == [(2.0, [1]), (3.0, [-1]), (2.0, [2]), (3.0, [-1]), (2.0, [3]), (3.0, [-1]),
                                   (5.0, [1]), (1.0, [1]), (1.0, [1])]
    assert store.get_clause_count() == 9


def test_a_dump_that_raised_writes_once_when_run_again():
    x = ModelVariable("x", {"i": 3}, 1)
    c = FormulaContainer({"x": x}, 4)
    (a,) = _bx_vars("x(i)")
    c.add_hard_constraint(a, {"i": [0, 1, 2, 3]}, 0, 0)
    with pytest.raises(IndexError):
        c.add_hard_constraint(~a, {"i": [0]}, 0, 0)
    c._list_hard_constraint_dump_args[0].foralls = {"i": [0, 1, 2]}
    c.build_cnf_formula("again")
    assert hard_clauses(c.cnf_storage) == [[1], [2], [3]]


def test_dump_args_record_and_dumper_classes():
    import dataclasses
    assert [f.name for f in dataclasses.fields(DumpArgs)] == [
        "template_constraint", "weights", "foralls", "num_formula", "init_shift_variable", "shift_pb_variable",
        "shift_bx_variable", "offset_shift_for_formula", "eval_state", "cnf_stor"]
    assert _args([["1"]], store=False) == _args([["1"]], store=False)
    from castorel.core.dumper import Dumper
    with pytest.raises(TypeError):
        Dumper()

    class Own(One2OneDumper):
        @staticmethod
        def _dump_cnf(a):
            return {"seen": a.num_formula}

    assert Own.dump([_args([["bad text"]], num=3), _args([["bad"]], num=5)]) == {"seen": 5}
