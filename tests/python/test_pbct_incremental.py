"""pbct: IncPBConstraint and IncSimplePBConstraint, encoded incrementally through pb2cnf."""

import ctypes

import pytest

import norlet.tesmire as tsm
import norlet.tesmire.pbct as pb
from test_pbct_encoding import check_projection

W = pb.WeightedLit
C = pb.Comparator_type
T = pb.PBTYPE
NOT_ENCODED = "c [PBL] error: incremental constraint is not encoded yet"
LIBC = ctypes.CDLL(None)


def terms_of(c):
    return [(w.lit, w.weight) for w in c.get_weighted_literals()]


# ---------------------------------------------------------------- IncPBConstraint API

def test_default_constraint():
    c = pb.IncPBConstraint()
    assert (c.get_n(), c.get_leq(), c.get_geq(), c.get_comparator()) == (0, 0, 0, C.BOTH)
    assert c.get_conditionals() == [] and c.get_inc_simple_pb_constraint() is None
    assert repr(c) == "TRUE" and str(c) == ""


@pytest.mark.parametrize("args, leq, geq, text", [
    (([W(1, 2), W(-3, 5)], C.BOTH, 5), 0, 5, "2 x1, +5 -x3, >= 5  =< 0,"),
    (([W(1, 2), W(-3, 5)], C.LEQ, 5), 5, 0, "2 x1, +5 -x3, =< 5,"),
    (([W(1, 2), W(-3, 5)], C.GEQ, 5), 0, 5, "2 x1, +5 -x3, >= 5,"),
    (([W(1, 2), W(0, -1)], C.LEQ, 4, 3), 4, 3, "2 x1, +-1 x0, =< 4,"),
    (([], C.GEQ, 4, 3), 4, 3, "TRUE"),
])
def test_constructors_and_inequality_text(args, leq, geq, text):
    c = pb.IncPBConstraint(*args)
    assert (c.get_leq(), c.get_geq()) == (leq, geq) and repr(c) == text
    assert c.to_string2("[") == "[" + text
    term_text = "".join(f"[{w.lit}, {w.weight}]  " for w in args[0])
    assert str(c) == term_text and c.to_string("") == term_text


def test_texts_with_conditionals_and_log_text(capfd):
    c = pb.IncPBConstraint([W(1, 2), W(-3, 5)], C.LEQ, 4)
    c.add_conditional(7)
    assert repr(c) == "[7,] => 2 x1, +5 -x3, =< 4,"
    c.add_conditionals([])
    c.add_conditional(7)
    assert repr(c) == "[7,7,] => 2 x1, +5 -x3, =< 4,"
    empty = pb.IncPBConstraint([], C.LEQ, 3)
    empty.add_conditional(2)
    assert repr(empty) == "TRUE" and str(empty) == ""
    m = tsm.manager()
    assert m.init({})
    LIBC.fflush(None)
    capfd.readouterr()
    c.clear_conditionals()
    c.add_conditional(7)
    c.print()
    empty.print()
    both = pb.IncPBConstraint([W(2, 1)], C.BOTH, 3, 1)
    both.print()
    LIBC.fflush(None)
    lines = [line.split("|[pbct] ", 1)[1] for line in capfd.readouterr().out.splitlines() if "|[pbct] " in line]
    m.stop()
    assert lines == ["[7,] => 2 x1 +5 -x3 =< 4", "TRUE", "1 x2 >= 1 =< 3"]


def test_halves_copies_and_comparator():
    c = pb.IncPBConstraint([W(1, 2), W(2, 3)], C.BOTH, 4, 1)
    c.add_conditional(9)
    c.set_comparator(C.LEQ)
    assert (c.get_leq(), c.get_geq()) == (4, 1)
    non_inc = c.get_non_inc_constraint()
    assert type(non_inc) is pb.PBConstraint
    assert (non_inc.get_comparator(), non_inc.get_leq(), non_inc.get_geq()) == (C.LEQ, 4, 0)
    assert non_inc.get_conditionals() == []
    c.set_comparator(C.BOTH)
    non_inc = c.get_non_inc_constraint()
    assert (non_inc.get_comparator(), non_inc.get_leq(), non_inc.get_geq()) == (C.BOTH, 4, 1)
    half = c.get_leq_constraint()
    assert (half.get_comparator(), half.get_leq(), half.get_geq()) == (C.LEQ, 4, 0)
    assert half.get_conditionals() == [] and half.get_inc_simple_pb_constraint() is None
    half = c.get_geq_constraint()
    assert (half.get_comparator(), half.get_leq(), half.get_geq()) == (C.GEQ, 0, 1)
    lits = c.get_weighted_literals()
    lits[0].weight = 50
    assert terms_of(c) == [(1, 2), (2, 3)]
    copy = pb.IncPBConstraint(c)
    copy.add_conditional(3)
    assert c.get_conditionals() == [9] and copy.get_conditionals() == [9, 3]


@pytest.mark.parametrize("call", [
    lambda c: c.encode_new_leq(1, None, pb.AuxVarManager(1)),
    lambda c: c.encode_new_geq(1, pb.VectorClauseDatabase(), None),
    lambda c: pb.IncPBConstraint(None),
    lambda c: c.set_comparator(None),
    lambda c: c.set_comparator(pb.Sorting_Impl_Dir.BOTH),
    lambda c: pb.IncPBConstraint([W(1, 1)], C.LEQ, 2**63),
    lambda c: pb.IncPBConstraint([pb.PBConstraint()], C.LEQ, 1),
    lambda c: c.add_conditional(2**31),
    lambda c: c.set_inc_simple_pb_constraint(pb.SimplePBConstraint()),
])
def test_refusals(call):
    with pytest.raises(TypeError):
        call(pb.IncPBConstraint([W(1, 1)], C.LEQ, 1))


def test_tightening_before_encoding():
    db, aux = pb.VectorClauseDatabase(), pb.AuxVarManager(10)
    c = pb.IncPBConstraint([W(1, 1), W(2, 1)], C.LEQ, 2)
    c.encode_new_leq(2, db, aux)
    c.encode_new_leq(5, db, aux)
    assert c.get_leq() == 2
    for call in (lambda: c.encode_new_leq(1, db, aux), lambda: c.encode_new_geq(1, db, aux)):
        with pytest.raises(RuntimeError, match="^" + NOT_ENCODED.replace("[", r"\[") + "$"):
            call()
    assert db.get_clauses() == []
    c.set_leq_inc_simple_pb_constraint(None)
    with pytest.raises(RuntimeError):
        c.encode_new_leq(0, db, aux)
    simple = pb.IncSimplePBConstraint(2, 1, 0, T.AMK, [W(1, 1), W(2, 1)], C.LEQ, 2)
    with pytest.raises(RuntimeError, match="not encoded yet"):
        simple.encode_new_leq(1, db, aux)
    with pytest.raises(RuntimeError, match="not encoded yet"):
        pb.IncSimplePBConstraint(2, 1, 0, T.AMK, [W(1, 1), W(2, 1)], C.BOTH, 2, 0).encode_new_geq(1, db, aux)
    assert db.get_clauses() == []


# ---------------------------------------------------------------- incremental encoding

INC_CASES = [
    ([(1, 3), (2, 2), (3, 1), (4, 2)], C.LEQ, (7,), [5, 3, 4, 1, 0, -1], pb.PB_Encoder_type.BEST),
    ([(1, 3), (2, 2), (3, 1), (4, 2)], C.LEQ, (7,), [5, 3, 0], pb.PB_Encoder_type.ADDER),
    ([(1, 3), (2, 2), (3, 1), (4, 2)], C.LEQ, (7,), [6, 2], pb.PB_Encoder_type.SWC),
    ([(1, 1), (2, 1), (3, 1), (4, 1), (5, 1)], C.LEQ, (4,), [3, 2, 1, 0], pb.PB_Encoder_type.BEST),
    ([(1, 2), (-2, 3), (3, 1), (4, -2)], C.LEQ, (4,), [3, 1, 0, -2], pb.PB_Encoder_type.BEST),
]


@pytest.mark.parametrize("terms, comparator, bounds, tightenings, encoder", INC_CASES)
def test_incremental_upper_bounds(terms, comparator, bounds, tightenings, encoder):
    config = pb.PBConfig()
    config.pb_encoder = encoder
    c = pb.IncPBConstraint([W(l, w) for l, w in terms], comparator, *bounds)
    db, aux = pb.VectorClauseDatabase(config), pb.AuxVarManager(50)
    pb.pb2cnf(config).encode_inc_inital(c, db, aux)
    variables = sorted({abs(l) for l, _ in terms})
    check_projection(db.get_clauses(), variables, terms, C.LEQ, bounds[0], 0)
    assert c.get_inc_simple_pb_constraint() is not None
    smallest = bounds[0]
    for bound in tightenings:
        c.encode_new_leq(bound, db, aux)
        smallest = min(smallest, bound)
        assert c.get_leq() == bound
        check_projection(db.get_clauses(), variables, terms, C.LEQ, smallest, 0)


def test_looser_bound_after_tighter_one_keeps_earlier_clauses():
    terms = [(1, 1), (2, 1), (3, 1), (4, 1)]
    c = pb.IncPBConstraint([W(l, w) for l, w in terms], C.LEQ, 3)
    db, aux = pb.VectorClauseDatabase(), pb.AuxVarManager(50)
    pb.pb2cnf().encode_inc_inital(c, db, aux)
    c.encode_new_leq(1, db, aux)
    c.encode_new_leq(2, db, aux)
    assert c.get_leq() == 2
    check_projection(db.get_clauses(), [1, 2, 3, 4], terms, C.LEQ, 1, 0)


@pytest.mark.parametrize("comparator, bounds, steps", [
    (C.GEQ, (1,), [("geq", 2), ("geq", 3), ("geq", 5)]),
    (C.BOTH, (6, 1), [("geq", 2), ("leq", 5), ("geq", 4), ("leq", 3)]),
    (C.BOTH, (8, 0), [("leq", 4), ("geq", 5)]),
])
def test_incremental_lower_and_both_bounds(comparator, bounds, steps):
    terms = [(1, 2), (2, 1), (3, 3), (-4, 1)]
    c = pb.IncPBConstraint([W(l, w) for l, w in terms], comparator, *bounds)
    c.add_conditional(6)
    db, aux = pb.VectorClauseDatabase(), pb.AuxVarManager(50)
    db.add_conditional(7)
    pb.pb2cnf().encode_inc_inital(c, db, aux)
    assert db.get_conditionals() == [7]
    leq = bounds[0] if comparator == C.BOTH else 10**6
    geq = bounds[-1]
    variables = [1, 2, 3, 4, 6, 7]
    check_projection(db.get_clauses(), variables, terms, C.BOTH, leq, geq, (6, 7))
    for kind, bound in steps:
        if kind == "geq":
            c.encode_new_geq(bound, db, aux)
            geq = max(geq, bound)
        else:
            c.encode_new_leq(bound, db, aux)
            leq = min(leq, bound)
        check_projection(db.get_clauses(), variables, terms, C.BOTH, leq, geq, (6, 7))
    assert db.get_conditionals() == [7]


def test_split_form_drives_only_the_parts():
    terms = [(1, 2), (2, 1), (3, 3)]
    lits = [W(l, w) for l, w in terms]
    c = pb.IncPBConstraint(lits, C.BOTH, 5, 1)
    db, aux = pb.VectorClauseDatabase(), pb.AuxVarManager(50)
    enc = pb.pb2cnf()
    enc.encode_inc_inital(c, db, aux)
    whole = c.get_inc_simple_pb_constraint()
    whole_bounds = (whole.get_leq(), whole.get_geq())
    upper, lower = c.get_leq_constraint(), c.get_geq_constraint()
    enc.encode_inc_inital(upper, db, aux)
    enc.encode_inc_inital(lower, db, aux)
    c.set_leq_inc_simple_pb_constraint(upper.get_inc_simple_pb_constraint())
    c.set_geq_inc_simple_pb_constraint(lower.get_inc_simple_pb_constraint())
    c.encode_new_leq(4, db, aux)
    c.encode_new_geq(3, db, aux)
    assert (whole.get_leq(), whole.get_geq()) == whole_bounds
    assert c.get_inc_simple_pb_constraint() is whole
    check_projection(db.get_clauses(), [1, 2, 3], terms, C.BOTH, 4, 3)
    copy = pb.IncPBConstraint(c)
    copy.encode_new_leq(3, db, aux)
    check_projection(db.get_clauses(), [1, 2, 3], terms, C.BOTH, 3, 3)


def test_copy_shares_the_incremental_simple_constraint():
    terms = [(1, 1), (2, 1), (3, 1), (4, 1)]
    c = pb.IncPBConstraint([W(l, w) for l, w in terms], C.LEQ, 3)
    db, aux = pb.VectorClauseDatabase(), pb.AuxVarManager(50)
    pb.pb2cnf().encode_inc_inital(c, db, aux)
    copy = pb.IncPBConstraint(c)
    assert copy.get_inc_simple_pb_constraint() is c.get_inc_simple_pb_constraint()
    copy.encode_new_leq(2, db, aux)
    assert c.get_inc_simple_pb_constraint().get_leq() == 2 and c.get_leq() == 3
    check_projection(db.get_clauses(), [1, 2, 3, 4], terms, C.LEQ, 2, 0)


class Recorder(pb.ClauseDatabase):
    def __init__(self, fail_at=None):
        super().__init__()
        self.got = []
        self.fail_at = fail_at

    def addClauseIntern(self, clause):
        if len(self.got) == self.fail_at:
            raise ValueError("sink full")
        self.got.append(clause)


def test_incremental_encoding_into_a_python_database():
    terms = [(1, 3), (2, 2), (3, 1), (4, 2)]
    c = pb.IncPBConstraint([W(l, w) for l, w in terms], C.LEQ, 7)
    c.add_conditional(9)
    db, aux = Recorder(), pb.AuxVarManager(50)
    pb.pb2cnf().encode_inc_inital(c, db, aux)
    c.encode_new_leq(3, db, aux)
    check_projection(db.got, [1, 2, 3, 4, 9], terms, C.LEQ, 3, 0, (9,))
    failing = Recorder(fail_at=1)
    c2 = pb.IncPBConstraint([W(l, w) for l, w in terms], C.LEQ, 7)
    c2.add_conditional(9)
    with pytest.raises(ValueError, match="sink full"):
        pb.pb2cnf().encode_inc_inital(c2, failing, pb.AuxVarManager(50))
    assert len(failing.got) == 1 and failing.get_conditionals() == []


# ---------------------------------------------------------------- IncSimplePBConstraint

LITS = [W(1, 1), W(2, 1), W(-3, 1)]


def test_inc_simple_constructors():
    c = pb.IncSimplePBConstraint(1, 1, 0, T.AMK, LITS, C.GEQ, 2)
    assert (c.get_geq(), c.get_leq(), c.get_type()) == (2, 0, T.AMK)
    db = pb.VectorClauseDatabase()
    c.encode_new_leq(2, db, pb.AuxVarManager(10))
    assert db.get_clauses() == [] and c.get_leq() == 2
    d = pb.IncSimplePBConstraint()
    assert (d.get_type(), d.get_leq(), d.get_geq(), str(d)) == (T.DONTCARE, 0, 0, "DONTCARE\n")
    with pytest.raises(TypeError):
        d.set_incremental_data(None)
    with pytest.raises(TypeError):
        pb.IncSimplePBConstraint(None)


def test_inc_simple_copy_takes_current_lower_bound_as_initial():
    c = pb.IncSimplePBConstraint(3, 1, 0, T.AMK, LITS, C.BOTH, 10, -5)
    db, aux = pb.VectorClauseDatabase(), pb.AuxVarManager(10)
    c.encode_new_geq(-2, db, aux)
    assert c.get_geq() == -2 and db.get_clauses() == []
    copy = pb.IncSimplePBConstraint(c)
    assert copy.get_geq() == -2
    copy.encode_new_geq(-3, db, aux)
    assert copy.get_geq() == -2
    c.encode_new_geq(-3, db, aux)
    assert c.get_geq() == -3 and db.get_clauses() == []


@pytest.mark.parametrize("offset, bound", [(0, 5), (2, 3), (-1, 6)])
def test_inc_simple_bound_at_initial_upper_bound_adds_nothing(offset, bound):
    c = pb.IncSimplePBConstraint(3, 1, offset, T.AMK, LITS, C.LEQ, 5)
    db = pb.VectorClauseDatabase()
    c.encode_new_leq(bound, db, pb.AuxVarManager(10))
    assert db.get_clauses() == [] and c.get_leq() == 5


@pytest.mark.parametrize("bound", [2, -1])
def test_inc_simple_unsatisfiable_upper_bound(bound):
    c = pb.IncSimplePBConstraint(3, 1, 0, T.AMK, LITS, C.BOTH, 10, 3)
    c.add_conditional(4)
    db = Recorder()
    db.add_conditional(8)
    c.encode_new_leq(bound, db, pb.AuxVarManager(10))
    assert db.got == [[-8, -4]] and db.is_set_to_unsat() and db.get_conditionals() == [8]


def test_inc_simple_zero_bound_gives_unit_clauses():
    c = pb.IncSimplePBConstraint(3, 1, 1, T.AMK, LITS, C.LEQ, 5)
    c.add_conditional(4)
    db = Recorder()
    db.add_conditional(8)
    c.encode_new_leq(-1, db, pb.AuxVarManager(10))
    assert db.got == [[-1, -8, -4], [-2, -8, -4], [3, -8, -4]]
    assert c.get_leq() == 0 and db.get_conditionals() == [8]


def test_inc_simple_lower_bounds_without_clauses():
    c = pb.IncSimplePBConstraint(3, 1, 0, T.AMK, LITS, C.BOTH, 2, -4)
    db = Recorder()
    c.encode_new_geq(0, db, pb.AuxVarManager(10))
    assert db.got == [] and c.get_geq() == 0
    c.encode_new_geq(3, db, pb.AuxVarManager(10))
    assert db.got == [[]] and db.is_set_to_unsat()


@pytest.mark.parametrize("comparator, method, message", [
    (C.LEQ, "encode_new_geq", "c [PBL] error: a LEQ incremental constraint has no lower bound to tighten"),
    (C.GEQ, "encode_new_leq", "c [PBL] error: a GEQ incremental constraint has no upper bound to tighten"),
])
def test_one_sided_constraint_refuses_its_other_side(comparator, method, message):
    terms = [(1, 1), (2, 2), (3, 1)]
    bound = 2 if comparator == C.LEQ else 1
    c = pb.IncPBConstraint([W(l, w) for l, w in terms], comparator, bound)
    db, aux = pb.VectorClauseDatabase(), pb.AuxVarManager(50)
    pb.pb2cnf().encode_inc_inital(c, db, aux)
    before = db.get_clauses()
    with pytest.raises(RuntimeError) as info:
        getattr(c, method)(1 if comparator == C.LEQ else -1, db, aux)
    assert str(info.value) == message
    assert db.get_clauses() == before
    leq, geq = (2, 0) if comparator == C.LEQ else (10**6, 1)
    check_projection(db.get_clauses(), [1, 2, 3], terms, C.BOTH, leq, geq)


def test_inc_simple_zero_bound_with_literal_zero_gives_an_empty_clause():
    c = pb.IncSimplePBConstraint(3, 1, 1, T.AMK, [W(0, 1), W(2, 1)], C.LEQ, 5)
    db = Recorder()
    db.add_conditional(8)
    c.encode_new_leq(-1, db, pb.AuxVarManager(10))
    assert db.got == [[-8], [-2, -8]]
