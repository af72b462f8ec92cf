"""pbct: pb2cnf (object and list roads) with a projection check of the clauses, and PBParser."""

import ctypes
import gc
import itertools
import os
import time

import pytest

import norlet.tesmire as tsm
import norlet.tesmire.pbct as pb

W = pb.WeightedLit
C = pb.Comparator_type
LIBC = ctypes.CDLL(None)


# ---------------------------------------------------------------- oracle

def satisfiable(clauses, assumed):
    """Small DPLL: is the CNF satisfiable with the literals of `assumed` true?"""
    value = {}

    def assign(lit):
        v, s = abs(lit), lit > 0
        if v in value:
            return value[v] == s
        value[v] = s
        return True

    for lit in assumed:
        if not assign(lit):
            return False

    def solve(clauses):
        while True:
            rest, unit = [], None
            for clause in clauses:
                open_lits, sat = [], False
                for lit in clause:
                    v = value.get(abs(lit))
                    if v is None:
                        open_lits.append(lit)
                    elif v == (lit > 0):
                        sat = True
                        break
                if sat:
                    continue
                if not open_lits:
                    return False
                if len(open_lits) == 1:
                    unit = open_lits[0]
                rest.append(open_lits)
            if not rest:
                return True
            if unit is None:
                break
            value[abs(unit)] = unit > 0
            clauses = rest
        lit = rest[0][0]
        for choice in (lit, -lit):
            saved = dict(value)
            value[abs(choice)] = choice > 0
            if solve(rest):
                return True
            value.clear()
            value.update(saved)
        return False

    return solve([list(c) for c in clauses])


def holds(terms, comparator, leq, geq, assignment):
    total = sum(w for lit, w in terms if assignment[abs(lit)] == (lit > 0))
    if comparator == C.LEQ:
        return total <= leq
    if comparator == C.GEQ:
        return total >= geq
    return geq <= total <= leq


def check_projection(clauses, variables, terms, comparator, leq, geq, conditionals=()):
    """The models of the clauses projected on `variables` are the solutions of the constraint
    (or every assignment where a conditional is false)."""
    for bits in itertools.product((False, True), repeat=len(variables)):
        assignment = dict(zip(variables, bits))
        active = all(assignment[abs(c)] == (c > 0) for c in conditionals)
        expected = not active or holds(terms, comparator, leq, geq, assignment)
        assumed = [v if b else -v for v, b in assignment.items()]
        assert satisfiable(clauses, assumed) == expected, (assignment, comparator, leq, geq)


def encode(terms, comparator, bounds, config=None, conditionals=(), first_aux=100):
    config = config or pb.PBConfig()
    c = pb.PBConstraint([W(l, w) for l, w in terms], comparator, *bounds)
    c.add_conditionals(conditionals)
    db = pb.VectorClauseDatabase(config)
    aux = pb.AuxVarManager(first_aux)
    pb.pb2cnf(config).encode2(c, db, aux)
    return db, aux


# ---------------------------------------------------------------- encode2

PB_CASES = [
    ([(1, 3), (2, 2), (3, 1), (4, 2)], C.LEQ, (4,), ()),
    ([(1, 3), (2, 2), (3, 1), (4, 2)], C.GEQ, (3,), ()),
    ([(1, 3), (-2, 2), (3, 5), (4, 1)], C.BOTH, (7, 3), ()),
    ([(1, 2), (2, -3), (3, 4)], C.LEQ, (2,), (5,)),
    ([(1, 5), (2, 3), (3, 3), (4, 2), (1, 1)], C.GEQ, (6,), (-5,)),
    ([(1, 4), (-1, 2), (2, 3), (3, 6)], C.BOTH, (8, 4), ()),
]


@pytest.mark.parametrize("encoder", list(pb.PB_Encoder_type.__members__.values()), ids=str)
@pytest.mark.parametrize("terms, comparator, bounds, conditionals", PB_CASES)
def test_projection_per_pb_encoder(encoder, terms, comparator, bounds, conditionals):
    config = pb.PBConfig()
    config.pb_encoder = encoder
    db, aux = encode(terms, comparator, bounds, config, conditionals)
    leq = bounds[0]
    geq = bounds[-1] if comparator != C.LEQ else 0
    variables = sorted({abs(l) for l, _ in terms} | {abs(c) for c in conditionals})
    clauses = db.get_clauses()
    used = {abs(l) for c in clauses for l in c} - set(variables)
    assert all(v >= 100 for v in used) and all(v < aux.get_biggest_returned_aux_var() + 1 for v in used)
    check_projection(clauses, variables, terms, comparator, leq, geq, conditionals)


# Weights near 2.5e18 with sums below 2^63, and a bound of 2^31 - 1.
HUGE = [(1, 2474831168918386452), (2, 2688492056374903572), (3, 2463914541287119753)]
HUGE_CASES = [
    (HUGE, C.LEQ, (7627237766580409776,)),
    (HUGE, C.GEQ, (4938745710205506205,)),
    (HUGE, C.BOTH, (7627237766580409776, 4938745710205506205)),
    ([(1, 10**9), (2, 10**9), (3, 10**9), (4, 1)], C.LEQ, (2147483647,)),
]


@pytest.mark.parametrize("encoder", list(pb.PB_Encoder_type.__members__.values()), ids=str)
@pytest.mark.parametrize("terms, comparator, bounds", HUGE_CASES)
def test_huge_weights_per_pb_encoder(encoder, terms, comparator, bounds):
    config = pb.PBConfig()
    config.pb_encoder = encoder
    start = time.monotonic()
    try:
        db, _ = encode(terms, comparator, bounds, config)
    except MemoryError:
        # the SWC's table grows with the bound
        assert encoder == pb.PB_Encoder_type.SWC
        return
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        assert time.monotonic() - start < 1.0
    leq = bounds[0]
    geq = bounds[-1] if comparator != C.LEQ else 0
    check_projection(db.get_clauses(), sorted(abs(l) for l, _ in terms), terms, comparator, leq, geq)


CARD_TERMS = [(i, 1) for i in range(1, 6)]


@pytest.mark.parametrize("field, values", [
    ("amo_encoder", list(pb.AMO_Encoder_type.__members__.values()) + [pb.AMO_Encoder_type(9)]),
    ("amk_encoder", list(pb.AMK_Encoder_type.__members__.values())),
])
def test_projection_of_cardinality_encoders(field, values):
    for value in values:
        config = pb.PBConfig()
        setattr(config, field, value)
        for bound in (1, 2, 3):
            db, _ = encode(CARD_TERMS, C.LEQ, (bound,), config)
            check_projection(db.get_clauses(), [1, 2, 3, 4, 5], CARD_TERMS, C.LEQ, bound, 0)


@pytest.mark.parametrize("field, value, same_as", [
    ("amo_encoder", pb.AMO_Encoder_type(9), pb.AMO_Encoder_type.NESTED),
    ("amo_encoder", pb.AMO_Encoder_type(-1), pb.AMO_Encoder_type.NESTED),
    ("bimander_m_is", pb.Bimander_m_is(7), pb.Bimander_m_is.FIXED),
])
def test_enum_values_without_member_reach_the_library(field, value, same_as):
    clauses = []
    for v in (value, same_as):
        config = pb.PBConfig()
        config.amo_encoder = pb.AMO_Encoder_type.BIMANDER
        config.bimander_m = 2
        setattr(config, field, v)
        db, _ = encode(CARD_TERMS, C.LEQ, (1,), config)
        check_projection(db.get_clauses(), [1, 2, 3, 4, 5], CARD_TERMS, C.LEQ, 1, 0)
        clauses.append(db.get_clauses())
    assert clauses[0] == clauses[1]


@pytest.mark.parametrize("terms, comparator, bounds, clauses, unsat", [
    ([(1, 1), (2, 1)], C.LEQ, (-1,), [[]], True),
    ([(1, 1), (2, 1)], C.LEQ, (0,), [[-1], [-2]], False),
    ([(1, 1), (2, 1)], C.LEQ, (2,), [], False),
    ([(1, 1), (2, 1)], C.BOTH, (1, 3), [[]], True),
])
def test_trivial_and_unsatisfiable_constraints(terms, comparator, bounds, clauses, unsat):
    db, aux = encode(terms, comparator, bounds)
    if unsat:
        assert [] in db.get_clauses()
    else:
        assert sorted(db.get_clauses()) == sorted(clauses)
    assert db.is_set_to_unsat() == unsat
    assert aux.get_biggest_returned_aux_var() == 99


class Recorder(pb.ClauseDatabase):
    def __init__(self, config, fail_at=None):
        super().__init__(config)
        self.got = []
        self.fail_at = fail_at

    def addClauseIntern(self, clause):
        if len(self.got) == self.fail_at:
            raise ValueError("sink full")
        self.got.append(clause)


def test_python_database_receives_clauses_with_negated_conditionals():
    config = pb.PBConfig()
    db = Recorder(config)
    db.add_conditional(9)
    c = pb.PBConstraint([W(1, 1), W(2, 1), W(3, 1)], C.GEQ, 1)
    c.add_conditional(7)
    pb.pb2cnf(config).encode2(c, db, pb.AuxVarManager(10))
    assert len(db.got) == 1 and sorted(db.got[0]) == [-9, -7, 1, 2, 3] and db.got[0][-2:] == [-9, -7]
    assert db.get_conditionals() == [9]

    db = Recorder(config)
    db.add_conditional(8)
    terms = [(1, 3), (2, 2), (3, 2), (4, 1)]
    c = pb.PBConstraint([W(l, w) for l, w in terms], C.LEQ, 4)
    c.add_conditional(-6)
    pb.pb2cnf(config).encode2(c, db, pb.AuxVarManager(10))
    assert db.got and any(cl[-2:] == [-8, 6] for cl in db.got)
    assert all(-8 in cl for cl in db.got)
    check_projection(db.got, [1, 2, 3, 4, 6, 8], terms, C.LEQ, 4, 0, (8, -6))
    assert db.get_conditionals() == [8]


@pytest.mark.parametrize("encoder", [pb.PB_Encoder_type.ADDER, pb.PB_Encoder_type.BDD, pb.PB_Encoder_type.SWC])
def test_exception_in_the_sink_reaches_the_caller_of_encode2(encoder):
    config = pb.PBConfig()
    config.pb_encoder = encoder
    full = Recorder(config)
    full.add_conditional(11)
    c = pb.PBConstraint([W(1, 3), W(2, 2), W(3, 2), W(4, 1)], C.LEQ, 4)
    c.add_conditional(5)
    pb.pb2cnf(config).encode2(c, full, pb.AuxVarManager(10))
    assert len(full.got) > 2
    db = Recorder(config, fail_at=2)
    db.add_conditional(11)
    aux = pb.AuxVarManager(10)
    with pytest.raises(ValueError, match="sink full"):
        pb.pb2cnf(config).encode2(c, db, aux)
    assert db.got == full.got[:2]
    assert db.get_conditionals() == [11]
    assert aux.get_biggest_returned_aux_var() >= 9
    db.fail_at = None
    db.add_clause([1])
    assert db.got[-1] == [1, -11]


def test_encoder_follows_later_config_changes_and_counts():
    config = pb.PBConfig()
    stats = pb.Statistic()
    enc = pb.pb2cnf(config, stats)
    terms = [W(1, 3), W(2, 2), W(3, 2), W(4, 1)]
    config.pb_encoder = pb.PB_Encoder_type.ADDER
    enc.encode2(pb.PBConstraint(terms, C.LEQ, 4), pb.VectorClauseDatabase(config), pb.AuxVarManager(10))
    assert (stats.adder_encodings, stats.bdd_gates_encodings, stats.pb) == (1, 0, 1)
    config.pb_encoder = pb.PB_Encoder_type.BDD
    enc.encode2(pb.PBConstraint(terms, C.LEQ, 4), pb.VectorClauseDatabase(config), pb.AuxVarManager(10))
    assert (stats.adder_encodings, stats.bdd_gates_encodings, stats.pb) == (1, 1, 2)
    del stats
    gc.collect()
    enc.encode2(pb.PBConstraint(terms, C.LEQ, 4), pb.VectorClauseDatabase(config), pb.AuxVarManager(10))


def test_constructors_and_default_configuration():
    terms = [(1, 3), (2, 2), (3, 2), (4, 1)]
    reference = None
    for enc in (pb.pb2cnf(), pb.pb2cnf(None), pb.pb2cnf(pb.PBConfig()), pb.pb2cnf(pb.PBConfig(), None),
                pb.pb2cnf(None, None), pb.pb2cnf(pb.PBConfig(), pb.Statistic())):
        for db in (pb.VectorClauseDatabase(), pb.VectorClauseDatabase(None)):
            c = pb.PBConstraint([W(l, w) for l, w in terms], C.LEQ, 4)
            enc.encode2(c, db, pb.AuxVarManager(10))
            if reference is None:
                reference = db.get_clauses()
            assert db.get_clauses() == reference
            assert repr(c) == "+3x1+2x2+2x3+x4 <= 4"
    check_projection(reference, [1, 2, 3, 4], terms, C.LEQ, 4, 0)
    with pytest.raises(TypeError):
        pb.pb2cnf(pb.PBConfig(), pb.PBConfig())
    with pytest.raises(TypeError):
        pb.pb2cnf(pb.Statistic())


@pytest.mark.parametrize("args", [
    (None, pb.VectorClauseDatabase(), pb.AuxVarManager(1)),
    (pb.PBConstraint(), None, pb.AuxVarManager(1)),
    (pb.PBConstraint(), pb.VectorClauseDatabase(), None),
])
def test_encode2_refuses_none(args):
    with pytest.raises(TypeError):
        pb.pb2cnf().encode2(*args)


def test_solver_road_is_unreachable():
    for solver in (None, pb.VectorClauseDatabase(), object()):
        with pytest.raises(TypeError):
            pb.pb2cnf().encode(pb.PBConstraint(), solver, pb.AuxVarManager(1), 10)


# ---------------------------------------------------------------- list road

@pytest.mark.parametrize("method, args, terms, comparator, leq, geq", [
    ("encode_leq", ([3, 2, 2, 1], [1, 2, 3, 4], 4), [(1, 3), (2, 2), (3, 2), (4, 1)], C.LEQ, 4, 0),
    ("encode_geq", ([3, 2, 2, 1], [1, -2, 3, 4], 3), [(1, 3), (-2, 2), (3, 2), (4, 1)], C.GEQ, 0, 3),
    ("encode_both", ([3, 2, 2, 1], [1, 2, 3, 4], 5, 2), [(1, 3), (2, 2), (3, 2), (4, 1)], C.BOTH, 5, 2),
    ("encode_at_most_k", ([1, 2, 3, 4], 2), [(1, 1), (2, 1), (3, 1), (4, 1)], C.LEQ, 2, 0),
    ("encode_at_least_K", ([1, 2, 3, 4], 2), [(1, 1), (2, 1), (3, 1), (4, 1)], C.GEQ, 0, 2),
])
def test_list_road(method, args, terms, comparator, leq, geq):
    formula = [[7]]
    last = getattr(pb.pb2cnf(), method)(*args, formula, 10)
    assert formula[0] == [7] and len(formula) > 1
    made = formula[1:]
    assert isinstance(last, int) and last >= 9
    assert all(abs(l) <= 4 or 10 <= abs(l) <= last for c in made for l in c)
    check_projection(made, [1, 2, 3, 4], terms, comparator, leq, geq)
    db, aux = encode(terms, comparator, (leq, geq) if comparator == C.BOTH else (leq or geq,), first_aux=10)
    assert last == aux.get_biggest_returned_aux_var()
    assert made == [list(c) for c in db.get_clauses()]


def test_list_road_appends_to_the_callers_list_only():
    formula = []
    assert pb.pb2cnf().encode_leq([3, 2, 1], [1, 2, 3], 4, formula, 4) == 5
    assert formula
    check_projection(formula, [1, 2, 3], [(1, 3), (2, 2), (3, 1)], C.LEQ, 4, 0)
    # Sequences that are not lists cannot take the clauses: they stay as given.
    given = ([5],)
    assert pb.pb2cnf().encode_leq([3, 2, 1], [1, 2, 3], 4, given, 4) == 5
    assert given == ([5],)
    # A trivially true constraint adds nothing; an unsatisfiable one the empty clause.
    formula = [[1]]
    pb.pb2cnf().encode_at_most_k([1, 2], 2, formula, 3)
    assert formula == [[1]]
    pb.pb2cnf().encode_at_least_K([1, 2], 3, formula, 3)
    assert formula[0] == [1] and [] in formula[1:]


@pytest.mark.parametrize("call", [
    lambda f: pb.pb2cnf().encode_leq([3, 2, 1], [1, 2, 3], 4, f, 3),
    lambda f: pb.pb2cnf().encode_geq([3, 2, 1], [1, -2, 3], 2, f, 2),
    lambda f: pb.pb2cnf().encode_both([3, 2, 1], [1, 2, -3], 4, 1, f, 1),
    lambda f: pb.pb2cnf().encode_at_most_k([1, -5, 3], 1, f, 5),
    lambda f: pb.pb2cnf().encode_at_least_K([1, 2, 3], 2, f, 0),
])
def test_list_road_refuses_first_aux_not_above_the_variables(call):
    formula = [[9]]
    with pytest.raises(ValueError, match="not above the constraint's largest variable"):
        call(formula)
    assert formula == [[9]]


def refused_encode2(db, aux, conditionals=()):
    c = pb.PBConstraint([W(1, 3), W(2, 2), W(3, 1)], C.LEQ, 4)
    c.add_conditionals(list(conditionals))
    pb.pb2cnf().encode2(c, db, aux)


def refused_inc(db, aux, conditionals=()):
    c = pb.IncPBConstraint([W(1, 3), W(2, 2), W(3, 1)], C.LEQ, 4)
    c.add_conditionals(list(conditionals))
    pb.pb2cnf().encode_inc_inital(c, db, aux)


@pytest.mark.parametrize("road", [refused_encode2, refused_inc])
@pytest.mark.parametrize("first, conditionals, db_conditionals", [
    (2, (), ()),        # the manager's first variable inside the constraint's
    (3, (), (-8,)),     # equal to the largest
    (4, (-6,), ()),     # a conditional's variable is the largest
])
def test_object_road_refuses_a_manager_below_the_variables(road, first, conditionals, db_conditionals):
    db = pb.VectorClauseDatabase()
    for lit in db_conditionals:
        db.add_conditional(lit)
    aux = pb.AuxVarManager(first)
    with pytest.raises(ValueError, match="auxiliary variables would start at %d" % first):
        road(db, aux, conditionals)
    assert db.get_clauses() == [] and not db.is_set_to_unsat()
    assert aux.get_biggest_returned_aux_var() == first - 1
    assert db.get_conditionals() == list(db_conditionals)
    # The same call with the manager above every variable encodes.
    road(db, pb.AuxVarManager(9), conditionals)
    assert db.get_clauses()


def test_list_road_size_mismatch(capfd):
    m = tsm.manager()
    assert m.init({})
    LIBC.fflush(None)
    capfd.readouterr()
    assert pb.pb2cnf().encode_leq([1, 2], [1], 3, [], 10) == 0
    LIBC.fflush(None)
    out = capfd.readouterr()
    m.stop()
    text = out.out + out.err
    assert "c [PBL] error: size of weights differ from size of literals, can not encode constraint" in text
    assert pb.pb2cnf().encode_at_most_k([], 0, [], 5) == 4
    with pytest.raises(TypeError):
        pb.pb2cnf().encode_leq([1.5], [1], 3, [], 10)
    with pytest.raises(TypeError):
        pb.pb2cnf().encode_leq([1], [1], 3, [[1, "x"]], 10)


# ---------------------------------------------------------------- PBParser

OPB = """* #variable= 3 #constraint= 2
* a comment
+1 x1 +2 x2 >= 2 ;
+1 x2 -1 ~x3 = 1 ;
"""


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    return str(path)


def test_new_parser_state():
    p = pb.PBParser()
    assert p.is_ok() and not p.has_objective_function() and p.get_max_var_id() == 0
    obj = p.get_obj_constraint()
    assert obj.get_n() == 0 and obj.get_comparator() == C.LEQ and (obj.get_leq(), obj.get_geq()) == (0, 0)


def test_parse_constraints_and_objective(tmp_path):
    p = pb.PBParser()
    constraints = p.parse_file(write(tmp_path, "a.opb", OPB))
    assert [repr(c) for c in constraints] == ["+x1+2x2 >= 2", "1 <= +x2-1x-3 <= 1"]
    assert all(type(c) is pb.PBConstraint and c.get_conditionals() == [] for c in constraints)
    first, second = constraints
    assert (first.get_comparator(), first.get_geq(), first.get_leq()) == (C.GEQ, 2, 0)
    assert (second.get_comparator(), second.get_geq(), second.get_leq()) == (C.BOTH, 1, 1)
    assert p.is_ok() and p.get_max_var_id() == 3 and not p.has_objective_function()

    text = ("* #variable= 4 #constraint= 1\nmin: +2 x1 -3 x4 ;\n+5 x1 +3 x2 B 5 2 ;\n")
    constraints = p.parse_file(write(tmp_path, "b.opb", text))
    assert len(constraints) == 1
    (c,) = constraints
    assert (c.get_comparator(), c.get_leq(), c.get_geq()) == (C.BOTH, 5, 2)
    assert p.has_objective_function() and p.get_max_var_id() == 4
    obj = p.get_obj_constraint()
    assert [(w.lit, w.weight) for w in obj.get_weighted_literals()] == [(1, 2), (4, -3)]
    assert (obj.get_comparator(), obj.get_leq(), obj.get_geq()) == (C.LEQ, 0, 0)
    obj.add_conditional(3)
    assert p.get_obj_constraint().get_conditionals() == []


def test_parse_failures(tmp_path):
    p = pb.PBParser()
    p.parse_file(write(tmp_path, "a.opb", OPB))
    big = "* #variable= 2 #constraint= 1\n+%d x1 >= 1 ;\n" % 2**63
    assert p.parse_file(write(tmp_path, "big.opb", big)) == []
    assert not p.is_ok() and p.get_max_var_id() == 3
    assert p.parse_file(str(tmp_path / "missing.opb")) == []
    assert not p.is_ok()
    with pytest.raises(TypeError):
        p.parse_file(None)
    with pytest.raises(TypeError):
        p.is_ok(1)


@pytest.mark.parametrize("text", [
    "* #variable= 2 #constraint= 1 #product= sizeproduct= 2\n+1 x1 x2 >= 1 ;\n",
    "* #variable= 2 #constraint= 1 #product= 1 sizeproduct=\n+1 x1 x2 >= 1 ;\n",
    "* #variable= 2 #constraint= 1\n+ x1 >= 1 ;\n",
    "* #variable= 2 #constraint= 1\n+1 x >= 1 ;\n",
    "* #variable= 2 #constraint= 1\n+1 x1 >= ;\n",
    "* #variable= 2 #constraint= 1\n+1 x1 B 3 ;\n",
    "* #variable= 2 #constraint= 1\nmin: +1 x1 + ;\n+1 x1 >= 1 ;\n",
    # The product's variable would be 2^31.
    "* #variable= 2147483647 #constraint= 1\n+1 x1 x2 >= 1 ;\n",
])
def test_parse_refuses_missing_numbers(tmp_path, text):
    p = pb.PBParser()
    assert p.parse_file(write(tmp_path, "m.opb", text)) == [] and not p.is_ok()


def test_parse_keeps_64_bit_coefficients_exactly(tmp_path):
    big, top = 6917529027641081856, 2 ** 63 - 1
    text = ("* #variable= 2 #constraint= 2\nmin: +%d x1 -%d x2 ;\n+%d x1 +%d x2 >= 1 ;\n-%d x1 +%d ~x2 = -%d ;\n"
            % (top, top, big, big, top, top, top))
    p = pb.PBParser()
    first, second = p.parse_file(write(tmp_path, "b.opb", text))
    assert p.is_ok()
    assert [(w.lit, w.weight) for w in first.get_weighted_literals()] == [(1, big), (2, big)] and first.get_geq() == 1
    assert [(w.lit, w.weight) for w in second.get_weighted_literals()] == [(1, -top), (-2, top)]
    assert (second.get_leq(), second.get_geq()) == (-top, -top)
    assert [w.weight for w in p.get_obj_constraint().get_weighted_literals()] == [top, -top]


def test_parse_products_and_header_labels(tmp_path):
    text = "* #variable= 3 #constraint= 1 #product= 1 sizeproduct= 2\n+1 x1 x2 +1 x3 >= 1 ;\n"
    p = pb.PBParser()
    constraints = p.parse_file(write(tmp_path, "p.opb", text))
    assert p.is_ok() and p.get_max_var_id() == 4 and len(constraints) > 1
    assert [(w.lit, w.weight) for w in constraints[0].get_weighted_literals()] == [(4, 1), (3, 1)]
    text = "* #variable= 3 #constraint= 1 #equal= 1 intsize= 2\n+1 x1 +1 x3 = 1 ;\n"
    assert len(p.parse_file(write(tmp_path, "e.opb", text))) == 1 and p.get_max_var_id() == 3


def test_python_databases_filled_from_several_threads():
    import threading

    terms = [(1, 3), (2, 2), (3, 2), (4, 1), (5, 2)]
    results = {}

    def work(index):
        config = pb.PBConfig()
        config.pb_encoder = list(pb.PB_Encoder_type.__members__.values())[index % 6]
        config.use_formula_cache = index >= 6
        db = Recorder(config)
        for _ in range(20):
            db.got.clear()
            pb.pb2cnf(config).encode2(pb.PBConstraint([W(l, w) for l, w in terms], C.LEQ, 5), db,
                                      pb.AuxVarManager(10))
        results[index] = db.got

    threads = [threading.Thread(target=work, args=(i,), daemon=True) for i in range(12)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
        assert not t.is_alive()
    assert sorted(results) == list(range(12))
    for clauses in results.values():
        check_projection(clauses, [1, 2, 3, 4, 5], terms, C.LEQ, 5, 0)


def test_parser_survives_random_and_mutated_input(tmp_path):
    import random

    rng = random.Random(7)
    p = pb.PBParser()
    seeds = [OPB.encode(), b"* #variable= 2 #constraint= 1\nmin: +1 x1 ;\n+1 x1 +1 x2 B 2 1 ;\n"]
    for i in range(200):
        if i % 2:
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(80)))
        else:
            data = bytearray(rng.choice(seeds))
            for _ in range(rng.randrange(1, 6)):
                data[rng.randrange(len(data))] = rng.choice(b"x~+-=>;B0123456789 \n*#:min")
        path = tmp_path / f"f{i}.opb"
        path.write_bytes(bytes(data))
        constraints = p.parse_file(str(path))
        assert isinstance(constraints, list) and isinstance(p.is_ok(), bool)
        if not p.is_ok():
            assert constraints == []


# ---------------------------------------------------------------- limits

def _wide_constraint(n, bits, seed=5):
    rng = __import__("random").Random(seed)
    weights = [rng.randint(1, 2 ** bits) for _ in range(n)]
    return weights, list(range(1, n + 1)), sum(weights) // 3


def _leq_with(encoder, limit, weights, literals, bound, given=()):
    config = pb.PBConfig()
    config.pb_encoder = encoder
    config.max_clauses_per_constraint = limit
    clauses = [list(c) for c in given]
    last = pb.pb2cnf(config).encode_leq(weights, literals, bound, clauses, len(literals) + 1)
    return clauses, last


def test_best_goes_on_past_a_candidate_over_the_clause_limit():
    # the sorting network (the estimates' choice) needs about 54,000 clauses, the adder about 11,800
    weights, literals, bound = _wide_constraint(60, 20)
    given = [[1, 2], [-3]]
    adder = _leq_with(pb.PB_Encoder_type.ADDER, 20000, weights, literals, bound, given)
    best = _leq_with(pb.PB_Encoder_type.BEST, 20000, weights, literals, bound, given)
    # the network's clauses and variables were given back: same clauses, same numbering
    assert best == adder
    assert best[0][:2] == given



def test_best_gives_a_python_database_only_the_written_candidate():
    weights, literals, bound = _wide_constraint(60, 20)
    got = {}
    for encoder in (pb.PB_Encoder_type.ADDER, pb.PB_Encoder_type.BEST):
        config = pb.PBConfig()
        config.pb_encoder = encoder
        config.max_clauses_per_constraint = 20000
        db = Recorder(config)
        db.add_conditional(70)
        aux = pb.AuxVarManager(61)
        pb.pb2cnf(config).encode2(pb.PBConstraint([W(l, w) for l, w in zip(literals, weights)], C.LEQ, bound), db,
                                  aux)
        got[encoder] = db.got, aux.get_variable(), db.get_conditionals()
    assert got[pb.PB_Encoder_type.BEST] == got[pb.PB_Encoder_type.ADDER]
    assert all(clause[-1] == -70 for clause in got[pb.PB_Encoder_type.BEST][0])


@pytest.mark.parametrize("make, error, words", [
    # with the limit 0 only the binary merge has an estimate, and it passes the limit
    (lambda: _leq_with(pb.PB_Encoder_type.BEST, 0, [3, 2, 4], [1, 2, 3], 5), RuntimeError,
     ["3 literals", "max_clauses_per_constraint = 0"]),
    # the configured counter table cannot be allocated
    (lambda: _leq_with(pb.PB_Encoder_type.SWC, 10 ** 6, [2 ** 61] * 3 + [1], [1, 2, 3, 4], 2 ** 62), MemoryError,
     ["4 literals", "sum <= 4611686018427387904", "the SWC encoding"]),
])
def test_a_constraint_no_encoder_writes_is_refused(make, error, words, capfd):
    with pytest.raises(error) as raised:
        make()
    for word in words:
        assert word in str(raised.value)
    err = capfd.readouterr().err
    assert "could not encode a constraint" in err and "current constraint:" in err


@pytest.mark.parametrize("road", ["list", "encode2", "incremental"])
def test_a_refused_constraint_leaves_the_database_and_the_manager_as_they_were(road):
    config = pb.PBConfig()
    config.pb_encoder = pb.PB_Encoder_type.SWC
    terms = [W(1, 2 ** 61), W(2, 2 ** 61), W(3, 2 ** 61), W(4, 1)]
    encoder = pb.pb2cnf(config)
    if road == "list":
        clauses = [[1, 2]]
        with pytest.raises(MemoryError):
            encoder.encode_leq([t.weight for t in terms], [t.lit for t in terms], 2 ** 62, clauses, 5)
        assert clauses == [[1, 2]]
        return
    db = pb.VectorClauseDatabase(config)
    db.add_clause([1, 2])
    aux = pb.AuxVarManager(5)
    with pytest.raises(MemoryError):
        if road == "encode2":
            encoder.encode2(pb.PBConstraint(terms, C.LEQ, 2 ** 62), db, aux)
        else:
            encoder.encode_inc_inital(pb.IncPBConstraint(terms, C.LEQ, 2 ** 62), db, aux)
    assert db.get_clauses() == [[1, 2]] and db.get_conditionals() == []
    assert aux.get_variable() == 5


def test_incremental_best_goes_on_past_the_counter():
    # the counter's estimate leaves 64 bits: the adder writes it, and a later bound still tightens it
    terms = [W(1, 2 ** 61), W(2, 2 ** 61), W(3, 2 ** 61), W(4, 1)]
    stats = pb.Statistic()
    config = pb.PBConfig()
    encoder = pb.pb2cnf(config, stats)
    db = pb.VectorClauseDatabase(config)
    c = pb.IncPBConstraint(terms, C.LEQ, 2 ** 62)
    encoder.encode_inc_inital(c, db, pb.AuxVarManager(5))
    assert stats.adder_encodings == 1
    check_projection(db.get_clauses(), [1, 2, 3, 4], [(t.lit, t.weight) for t in terms], C.LEQ, 2 ** 62, 0)


SHORT_OF_MEMORY = r"""
import os, random, resource, sys
import norlet.tesmire.pbct as pb
kind, road, extra = sys.argv[1], sys.argv[2], int(sys.argv[3])
W, C = pb.WeightedLit, pb.Comparator_type
config = pb.PBConfig()
config.max_clauses_per_constraint = 10 ** 9
rng = random.Random(3)
if kind == "SWC":
    weights, lits, cmp, bound = [377438, 61683, 772687, 482363], [-1, 3, 3, 2], C.GEQ, 452438
elif kind == "BDD":
    weights = [rng.randint(1, 2 ** 24) for _ in range(40)]
    lits, cmp, bound = list(range(1, 41)), C.LEQ, sum(weights) // 2
elif kind in ("CARD", "PAIRWISE"):
    n = 100000 if kind == "CARD" else 4000
    weights, lits, cmp, bound = [1] * n, list(range(1, n + 1)), C.LEQ, n // 2 if kind == "CARD" else 1
else:
    weights = [rng.randint(1, 2 ** 20) for _ in range(3000)]
    lits, cmp, bound = list(range(1, 3001)), C.LEQ, sum(weights) // 2
if kind == "CARD":
    config.amk_encoder = pb.AMK_Encoder_type.CARD
elif kind == "PAIRWISE":
    config.amo_encoder = pb.AMO_Encoder_type.PAIRWISE
else:
    config.pb_encoder = getattr(pb.PB_Encoder_type, kind)
e = pb.pb2cnf(config)
first = max(abs(l) for l in lits) + 1
terms = [W(l, w) for l, w in zip(lits, weights)]
clauses = [[1, -2]]
db = pb.VectorClauseDatabase(config)
db.add_clause([1, -2])
mapped = int(open("/proc/self/statm").read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
resource.setrlimit(resource.RLIMIT_AS, (mapped + extra, resource.getrlimit(resource.RLIMIT_AS)[1]))
try:
    if road == "list":
        (e.encode_geq if cmp == C.GEQ else e.encode_leq)(weights, lits, bound, clauses, first)
    elif road == "database":
        e.encode2(pb.PBConstraint(terms, cmp, bound), db, pb.AuxVarManager(first))
    else:
        e.encode_inc_inital(pb.IncPBConstraint(terms, cmp, bound), db, pb.AuxVarManager(first))
    print("encoded")
except MemoryError as ex:
    kept = clauses == [[1, -2]] and db.get_clauses() == [[1, -2]]
    print("MemoryError", kept, str(ex))
"""


# Each configured encoder, short of memory, on the roads that encode: in its own work, in the pre-encoding, or
# handing the clauses over (the Python lists take several times the clauses' room). Every failure is a
# MemoryError that names the constraint, and the list or database is as it was given.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer maps far more than the limit")
@pytest.mark.parametrize("kind, road, megabytes", [
    ("SWC", "list", 1000), ("SWC", "list", 300), ("SWC", "database", 256), ("ADDER", "list", 64),
    ("BDD", "list", 64), ("SORTINGNETWORKS", "database", 64), ("BINARY_MERGE", "list", 64), ("BEST", "list", 64),
    ("CARD", "incremental", 64), ("CARD", "list", 64), ("PAIRWISE", "list", 64), ("PAIRWISE", "database", 256),
])
def test_every_memory_failure_of_an_encoder_names_the_constraint(kind, road, megabytes, tmp_path):
    import re
    import subprocess
    import sys
    from child_helpers import child_env
    done = subprocess.run([sys.executable, "-c", SHORT_OF_MEMORY, kind, road, str(megabytes * 10 ** 6)],
                          cwd=tmp_path, env=child_env(), capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    out = done.stdout.split(None, 2)
    assert out[:2] == ["MemoryError", "True"], done.stdout
    assert re.match(r"could not encode a constraint of \d+ literals \(largest weight \d+, (sum [<>]= \d+|\d+ <= sum "
                    r"<= \d+)\): .*more memory than is available$", out[2]), done.stdout


CEILING = """
import norlet.tesmire.pbct as pb
n = 100000
clauses = []
try:
    pb.pb2cnf(pb.PBConfig()).encode_leq([1] * n, list(range(1, n + 1)), n // 2, clauses, n + 1)
    print("written", len(clauses))
except RuntimeError as e:
    print("refused", len(clauses), e)
"""


def test_best_refuses_what_no_candidate_writes_within_the_memory(tmp_path):
    # at most 100 MB a table: the networks pass the clause limit, the adder's two million clauses the memory
    import subprocess
    import sys
    from child_helpers import child_env
    script = tmp_path / "ceiling.py"
    script.write_text(CEILING)
    env = dict(child_env(), TESMIRE_MEMORY_CEILING=str(100 * 10 ** 6))
    done = subprocess.run([sys.executable, str(script)], env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr[-2000:]
    words = done.stdout.split()
    assert words[:2] == ["refused", "0"], done.stdout
    assert "100000 literals" in done.stdout and "more memory than is available" in done.stdout
    assert "could not encode a constraint" in done.stderr
    # without the ceiling the adder writes it
    done = subprocess.run([sys.executable, str(script)], env=child_env(), capture_output=True, text=True, timeout=600)
    assert done.stdout.split()[0] == "written", done.stdout


BIG_BEST = """
import random, resource, sys
import norlet.tesmire.pbct as pb
rng = random.Random(7190006)
n = 2000
weights = [rng.randint(1, 2 ** 30) for _ in range(n)]
literals = [v * rng.choice((1, -1)) for v in range(1, n + 1)]
clauses = []
pb.pb2cnf(pb.PBConfig()).encode_leq(weights, literals, sum(weights) // 3, clauses, n + 1)
print(len(clauses), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
"""


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer maps far more than the limit")
@pytest.mark.parametrize("ceiling", [None, 150 * 10 ** 6])
def test_best_writes_a_wide_constraint_under_a_4_gb_address_space(tmp_path, ceiling):
    # the sorting network and the BDD's estimate once filled the address space here; with tables of
    # at most 150 MB the estimate's own memo cannot grow and the estimate is left out
    import resource
    import subprocess
    import sys
    script = tmp_path / "big_best.py"
    script.write_text(BIG_BEST)
    from child_helpers import child_env
    env = child_env()
    if ceiling:
        env["TESMIRE_MEMORY_CEILING"] = str(ceiling)
    limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (4 * 10 ** 9, 4 * 10 ** 9))
    done = subprocess.run([sys.executable, str(script)], env=env, capture_output=True, text=True,
                          preexec_fn=limit, timeout=600)
    assert done.returncode == 0, done.stderr[-2000:]
    clauses, peak_mb = map(int, done.stdout.split())
    assert clauses == 601024
    assert peak_mb < 2000
