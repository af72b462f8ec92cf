"""What a soft sum costs: each term is its own soft clause whose price is the weight times its coefficient;
maximising, a positive price is paid when the element is false and a negative one (as its magnitude) when it
is true, minimising the other way round. The reported optimum is the smallest total over all assignments,
checked here by brute force; the encoder road counts alike every shape it takes."""
import itertools

import pytest

import norlet.tesmire as tsm

from castorel import Model, One, Sum, SumIt, Zero

from castorel_helpers import running_engine

engine = pytest.fixture(name="engine")(running_engine)


def _cost(terms, weight, minimization, values):
    total = 0
    for element, coefficient in terms:
        price = weight * coefficient
        missed = values[element] == (1 if minimization else 0)
        total += abs(price) if (price > 0) == missed and price != 0 else 0
    return total


# soft term (as built), its (element, coefficient) terms, weight, minimization; hard clauses over x0, x1, x2
SOFTS = {
    "x0 - x0": (lambda x, k: x[0] - x[0], [(0, 1), (0, -1)], 5, False),
    "-1 * x0": (lambda x, k: -1 * x[0], [(0, -1)], 3, False),
    "-1 * x0, minimising": (lambda x, k: -1 * x[0], [(0, -1)], 3, True),
    "2 x0 - 3 x1": (lambda x, k: 2 * x[0] - 3 * x[1], [(0, 2), (1, -3)], 1, False),
    "x0 + x0": (lambda x, k: x[0] + x[0], [(0, 1), (0, 1)], 2, False),
    "SumIt with a cancelling pair, minimising": (lambda x, k: SumIt([x[0], -1 * x[0], 4 * x[2]]),
                                                 [(0, 1), (0, -1), (2, 4)], 2, True),
    "Sum over a repeated element": (lambda x, k: Sum(x[k], k=[0, 0, 1]), [(0, 1), (0, 1), (1, 1)], 2, False),
    "Sum, minimising": (lambda x, k: Sum(x[k], k=range(3)), [(0, 1), (1, 1), (2, 1)], 3, True),
    "one element": (lambda x, k: x[1], [(1, 1)], 7, False),
}
HARD = {"none": [], "x0 | x1": [(0, 1)], "not x0, x2": [(~0,), (2,)]}


def _hard(m, x, clauses):
    for clause in clauses:
        lits = [x[i] if i >= 0 else ~x[~i] for i in clause]
        m.add_constraint(lits[0] if len(lits) == 1 else lits[0] | lits[1])


def _holds(clauses, values):
    return all(any(values[i] if i >= 0 else not values[~i] for i in clause) for clause in clauses)


@pytest.mark.parametrize("hard", list(HARD))
@pytest.mark.parametrize("label", list(SOFTS))
def test_a_soft_sum_costs_its_prices_on_both_roads(engine, label, hard):
    make, terms, weight, minimization = SOFTS[label]
    clauses = HARD[hard]
    best = min(_cost(terms, weight, minimization, values)
               for values in itertools.product((0, 1), repeat=3) if _holds(clauses, values))
    for road in (False, True):
        m = Model(engine.manager, "soft", use_formula_encoder=road)
        x = m.create_variables("x", k=3)
        k = m.get_indexes(["k"])
        _hard(m, x, clauses)
        try:
            m.add_soft_constraint(make(x, k), weight, minimization)
        except ValueError as error:
            # the encoder road takes elements and Sum over elements only, and says so when it is added
            assert road and error.args[0].startswith("The formula encoder cannot take"), (label, error)
            continue
        assert m.build_wcnf()
        status, witness = engine.run("msat")
        assert status == 30 and witness.get_optimum_value() == best, (label, hard, road)
        if not road:
            # the witness pays what the optimum says (the encoder road reads back only elements its clauses use)
            values = [int(v) for v in engine.values("x")]
            assert _holds(clauses, values) and _cost(terms, weight, minimization, values) == best


@pytest.mark.parametrize("term, minimization, price", [
    ("One", False, 0), ("One", True, 5), ("Zero", False, 5), ("Zero", True, 0)])
def test_a_soft_constant_on_the_encoder_road_follows_the_flag(term, minimization, price):
    # hard y[0]; the constant of weight 5 is paid where it fails, or with the flag where it holds
    m0 = tsm.manager()
    assert m0.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false",
                    "msat.algorithm_enable": "true"})
    m0.use_witness_interpreter(True)
    md = Model(m0, "w", use_formula_encoder=True)
    y = md.create_variables("y", k=2)
    md.add_constraint(y[0])
    md.add_soft_constraint({"One": One, "Zero": Zero}[term], 5, minimization=minimization)
    md.build_wcnf()
    assert m0.run() == 30
    assert m0.get_witness_data(tsm.algorithm_type.msat).get_optimum_value() == price
    m0.stop()
