"""Comparisons in every place of a formula on the modelling package's encoder
road: unit, weighted and mixed-sign coefficients under ~, ^, Equiv, as an
Implication antecedent, as an IfThenElse condition and nested two deep. Each
model's store, with every assignment of x fixed by unit clauses, must be
satisfiable exactly when the statement holds for that assignment."""

import itertools

import pytest

import norlet.tesmire as tsm
from castorel import Equiv, IfThenElse, Implication, Model, SumIt
from encoder_models import run_store
from sat_helpers import hard_clauses

COEFFICIENTS = {"unit": [1, 1, 1], "weighted": [2, 3, 4], "mixed": [-3, -1, 5]}
# (comparison, its value, bounds to try)
COMPARISONS = [
    ("<=", lambda s, b: s <= b),
    (">=", lambda s, b: s >= b),
    ("==", lambda s, b: s == b),
]
# (name, statement from the comparison c and x3, its value from c's value and x3)
CONTEXTS = [
    ("not", lambda c, x3: ~c, lambda c, x3: not c),
    ("xor", lambda c, x3: c ^ x3, lambda c, x3: c != x3),
    ("equiv", lambda c, x3: Equiv(c, x3), lambda c, x3: c == x3),
    ("antecedent", lambda c, x3: Implication(c, x3), lambda c, x3: (not c) or x3),
    ("condition", lambda c, x3: IfThenElse(c, x3, ~x3), lambda c, x3: x3 if c else not x3),
    ("not-xor", lambda c, x3: ~(c ^ x3), lambda c, x3: c == x3),
    ("not-antecedent", lambda c, x3: ~Implication(c, x3), lambda c, x3: c and not x3),
    ("antecedent-of-not", lambda c, x3: Implication(~c, x3), lambda c, x3: c or x3),
    ("condition-of-equiv", lambda c, x3: IfThenElse(Equiv(c, x3), x3, ~x3), lambda c, x3: x3 if c == x3 else not x3),
    ("positive", lambda c, x3: c | x3, lambda c, x3: c or x3),
]


def bounds(weights):
    lo = sum(w for w in weights if w < 0)
    hi = sum(w for w in weights if w > 0)
    return sorted({lo - 1, lo, (lo + hi) // 2, hi - 1, hi})


@pytest.mark.parametrize("family", sorted(COEFFICIENTS))
@pytest.mark.parametrize("op, holds", COMPARISONS, ids=[c[0] for c in COMPARISONS])
def test_every_assignment_satisfies_the_store_exactly_when_the_statement_holds(family, op, holds):
    weights = COEFFICIENTS[family]
    wrong = []
    runs = 0
    for bound in bounds(weights):
        for name, build, value in CONTEXTS:
            m0 = tsm.manager()
            assert m0.init({"log_console_enable": "false", "log_file_enable": "false"})
            model = Model(m0, "ctx", use_formula_encoder=True)
            x = model.create_variables("x", k=4)
            s = SumIt([w * x[k] for k, w in enumerate(weights)])
            c = s <= bound if op == "<=" else s >= bound if op == ">=" else s == bound
            model.add_constraint(build(c, x[3]))
            model.build_cnf()
            store = model.get_cnf_storage()
            clauses = hard_clauses(store)
            m0.stop()
            for bits in itertools.product([False, True], repeat=4):
                truth = value(holds(sum(w for w, b in zip(weights, bits) if b), bound), bits[3])
                units = [(k + 1) if b else -(k + 1) for k, b in enumerate(bits)]
                status, _, _ = run_store("cdst", 4, clauses, [], units)
                runs += 1
                if status != (10 if truth else 20):
                    wrong.append((name, bound, bits, status))
    assert runs == len(bounds(weights)) * len(CONTEXTS) * 16
    assert wrong == []
