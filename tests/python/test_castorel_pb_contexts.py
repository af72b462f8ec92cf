"""Comparisons inside formulas on both roads: a comparison whose clauses need
auxiliary variables, negated or standing on both sides of ^, Equiv,
Implication and IfThenElse, keeps exactly its models; every assignment is
fixed by unit clauses and the verdict is checked against the statement
evaluated in Python. Also the container road's weight limit near 2^64 and
the shapes of the clauses a comparison gives in each place."""
import itertools

import pytest

from castorel import Equiv, IfThenElse, Implication, Model, SumIt

from castorel_helpers import Engine, hard_clauses, soft_clauses

ROADS = (False, True)
# four summed elements: the unit set <= 2 already needs auxiliary variables
SETS = {"unit": ([1, 1, 1, 1], 2), "weighted": ([2, 3, 4, 5], 6), "mixed": ([-3, -1, 5, 2], 3)}
COMPARATORS = {"<=": lambda s, b: s <= b, ">=": lambda s, b: s >= b, "==": lambda s, b: s == b}


def _implies(a, b):
    return (not a) or b


# name: (statement from the comparison C, the extra element y and the elements x; its truth from c, y and x)
CONTEXTS = {
    "not": (lambda C, y, x: ~C, lambda c, y, x: not c),
    "xor": (lambda C, y, x: C ^ y, lambda c, y, x: c != y),
    "equiv": (lambda C, y, x: Equiv(C, y), lambda c, y, x: c == y),
    "implication": (lambda C, y, x: Implication(C, y), lambda c, y, x: _implies(c, y)),
    "ite": (lambda C, y, x: IfThenElse(C, y, ~x[0]), lambda c, y, x: y if c else not x[0]),
    "not_xor": (lambda C, y, x: ~(C ^ y), lambda c, y, x: c == y),
    "implication_of_not": (lambda C, y, x: Implication(~C, y), lambda c, y, x: _implies(not c, y)),
    "ite_of_equiv": (lambda C, y, x: IfThenElse(Equiv(C, y), x[1], ~C), lambda c, y, x: x[1] if c == y else not c),
    "or_and_not": (lambda C, y, x: (C | y) & ~(C & x[2]), lambda c, y, x: (c or y) and not (c and x[2])),
}



@pytest.fixture(scope="module")
def engine():
    # one engine for the module: the table runs some five thousand small models
    made = Engine()
    yield made
    made.manager.stop()


def _verdict(engine, road, statement_of, values):
    """The run's verdict with every element fixed; 20 for a contradiction found while adding."""
    m = Model(engine.manager, "context", use_formula_encoder=road)
    x = m.create_variables("x", k=len(values))
    try:
        m.add_constraint(statement_of(x))
    except Exception as error:  # noqa: BLE001 - only a contradiction may end the case here
        assert "Contradiction" in str(error), error
        return 20
    for j, v in enumerate(values):
        m.add_constraint(x[j] if v else ~x[j])
    assert m.build_cnf()
    return engine.run()[0]


def _cases():
    for road in ROADS:
        for s, c, x in itertools.product(SETS, COMPARATORS, CONTEXTS):
            yield pytest.param(road, s, c, x, id="%s-%s-%s-%s" % ("encoder" if road else "container",
                                                                                s, c, x))


@pytest.mark.parametrize("road,coefficient_set,comparator,context", list(_cases()))
def test_comparison_in_context_keeps_exactly_its_models(engine, road, coefficient_set, comparator, context):
    coefficients, border = SETS[coefficient_set]
    compare = COMPARATORS[comparator]
    build, truth = CONTEXTS[context]
    n = len(coefficients)
    wrong = []
    for values in itertools.product((False, True), repeat=n + 1):
        def statement(x):
            return build(compare(SumIt([k * x[j] for j, k in enumerate(coefficients)]), border), x[n], x)

        holds = truth(compare(sum(k for k, v in zip(coefficients, values) if v), border), values[n], values)
        if _verdict(engine, road, statement, values) != (10 if holds else 20):
            wrong.append(values)
    assert wrong == []


# ---------------------------------------------------------------- the reproducers

def _negated(x):
    return ~(SumIt([2 * x[0], 3 * x[1], 4 * x[2]]) <= 4)


def _xor(x):
    return (SumIt([2 * x[0], 3 * x[1], 4 * x[2]]) <= 4) ^ x[3]


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("name,statement_of,values", [
    ("r3_negated", _negated, (False, False, False)),
    ("r3b_xor", _xor, (False, False, False, True)),
])
def test_reproducers_of_weighted_comparisons(engine, road, name, statement_of, values):
    assert _verdict(engine, road, statement_of, values) == 20


# ---------------------------------------------------------------- clause shapes on the container road

def _store_of(engine, statement_of, n=5):
    m = Model(engine.manager, "shape")
    x = m.create_variables("x", k=n)
    m.add_constraint(statement_of(x))
    assert m.build_cnf()
    store = m.get_cnf_storage()
    return hard_clauses(store), store.get_variable_count(), x(n - 1)


def test_a_conjunct_comparison_gives_its_clauses_without_a_defining_literal(engine):
    weighted = [2, 3, 4, 5]

    def total(x):
        return SumIt([k * x[j] for j, k in enumerate(weighted)])

    alone, alone_vars, _ = _store_of(engine, lambda x: total(x) <= 6)
    # x(4) adds one unit clause and nothing else
    beside, beside_vars, last = _store_of(engine, lambda x: (total(x) <= 6) & x[4])
    assert beside_vars == alone_vars and sorted(map(sorted, beside)) == sorted(map(sorted, alone + [[last]]))
    # the negation of a conjunct is its complement, sum >= 7, encoded the same way
    negated, negated_vars, _ = _store_of(engine, lambda x: ~(total(x) <= 6))
    direct, direct_vars, _ = _store_of(engine, lambda x: total(x) >= 7)
    assert (negated_vars, len(negated)) == (direct_vars, len(direct))
    # inside ^ the comparison needs both definitions: more clauses than the two encodings alone
    both, _, _ = _store_of(engine, lambda x: (total(x) <= 6) ^ x[4])
    assert len(both) > len(alone) + len(direct)


def test_a_complement_past_64_bits_is_written_over_the_negated_elements(engine):
    big = [2 ** 62, 2 ** 62, 1]
    for values in itertools.product((False, True), repeat=3):
        holds = sum(k for k, v in zip(big, values) if v) <= 2 ** 63 - 1
        verdict = _verdict(engine, False, lambda x: ~(SumIt([k * x[j] for j, k in enumerate(big)]) <= 2 ** 63 - 1),
                           values)
        assert verdict == (20 if holds else 10), values


# ---------------------------------------------------------------- weight limit

HEAVY = [2 ** 54, 2 ** 60, 3 * 2 ** 61, 2 ** 62]


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("weight", HEAVY)
def test_a_heavy_soft_weight_stays_soft(engine, road, weight):
    m = Model(engine.manager, "top", use_formula_encoder=road)
    y = m.create_variables("y", k=2)
    m.add_constraint(~y[0])
    m.add_soft_constraint(y[0], weight)
    m.add_soft_constraint(y[1], 1)
    assert m.build_wcnf()
    store = m.get_cnf_storage()
    assert sorted(w for w, _ in soft_clauses(store)) == [1.0, float(weight)]
    # the limit is held as an exact integer, which its double view may round: the run tells
    status, witness = engine.run("msat")
    assert (status, witness.get_optimum_value()) == (30, weight)
    if not road:
        assert m._formula_container.hard_weight == weight + 2


@pytest.mark.parametrize("road", ROADS)
def test_weights_a_double_cannot_hold_are_refused_when_added(engine, road):
    for weight in (2 ** 60 + 1, 3 * 2 ** 61 + 1):
        m = Model(engine.manager, "inexact", use_formula_encoder=road)
        y = m.create_variables("y", k=1)
        with pytest.raises(ValueError, match=str(weight)):
            m.add_soft_constraint(y[0], weight)


def test_a_weight_limit_a_double_holds_is_kept_exactly(engine):
    m = Model(engine.manager, "small")
    y = m.create_variables("y", k=2)
    m.add_soft_constraint(y[0], 2 ** 53)
    m.add_soft_constraint(y[1], 2 ** 52 - 1)
    assert m.build_wcnf()
    assert m.get_cnf_storage().get_weight_limit() == 2 ** 53 + 2 ** 52


def test_a_target_with_a_coefficient_past_64_bits_is_refused_when_added(engine):
    m = Model(engine.manager, "wide target")
    x = m.create_variables("x", k=2)
    target = 2 ** 40 * (2 ** 40 * x[0]) + x[1]
    with pytest.raises(ValueError, match="Coefficient %d is outside the 64-bit range" % 2 ** 80):
        m.add_target(target)
    assert not m.use_target
    m.add_target(3 * x[0] + x[1])
    assert m.build_cnf(3, False) and engine.run()[0] == 10 and engine.values("x")[0]
