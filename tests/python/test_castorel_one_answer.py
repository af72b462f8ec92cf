"""What castorel takes when it is added and what it refuses there: LP names that the store cannot keep,
rows that no value meets (refused where they are made, taken as given where they are added), truth values as
coefficients, for-all names the formula encoder would lose; an always
false hard constraint or target border is refused on the container road and answers 20 on the encoder road."""
import math

import numpy as np
import pytest

import norlet.tesmire as tsm
from castorel import LinearModel, Model, SumIt, Zero, quicksum
from castorel._exceptions import FormulaError

from castorel_helpers import running_engine

engine = pytest.fixture(name="engine")(running_engine)
INF = math.inf


@pytest.fixture
def lp(engine):
    model = LinearModel(engine.manager, "rows")
    return model, model.add_vars("y", (2,)), model.add_var("z")


NUL_NAMES = {
    "model": lambda m, y, z: LinearModel(m.manager, "a\0b"),
    "set_name": lambda m, y, z: m.set_name("a\0b"),
    "add_var": lambda m, y, z: m.add_var("a\0b"),
    "add_vars": lambda m, y, z: m.add_vars("a\0b", (2,)),
    "add_constraint": lambda m, y, z: m.add_constraint(z <= 1, name="a\0b"),
    "add_constraints names": lambda m, y, z: m.add_constraints([z <= 1, z >= 0], names=["ok", "a\0b"]),
    "add_constraints prefix": lambda m, y, z: m.add_constraints([z <= 1, z >= 0], names="a\0b"),
    "add_range_constraint": lambda m, y, z: m.add_range_constraint(z, 0, 1, name="a\0b"),
    "objective": lambda m, y, z: m.minimize(z, name="a\0b"),
    "set_objective_name": lambda m, y, z: m.set_objective_name("a\0b"),
}


@pytest.mark.parametrize("entry", list(NUL_NAMES))
def test_an_lp_name_holding_a_nul_is_refused_not_cut(lp, entry):
    model, y, z = lp
    with pytest.raises(ValueError) as error:
        NUL_NAMES[entry](model, y, z)
    assert "NUL" in error.value.args[0] and "'a\\x00b'" in error.value.args[0], error.value.args[0]
    assert model.get_variable_names() == ["y[0]", "y[1]", "z[0]"] and model.get_constraint_count() == 0
    assert model.get_name() == "rows" and "a" not in model.get_objective_name()


def _bounded_by_hand(y, z):
    row = z + 1
    row.set_bounds(INF, INF)
    return row


EMPTY_ROWS = {
    "x >= inf": lambda y, z: z >= INF, "inf <= x": lambda y, z: INF <= z, "x == inf": lambda y, z: z == INF,
    "x <= -inf": lambda y, z: z <= -INF, "x == -inf": lambda y, z: z == -INF,
    "expression >= inf": lambda y, z: 2 * z + y[0] >= INF, "bounds set by hand": _bounded_by_hand,
    "array >= [1, inf]": lambda y, z: y >= np.array([1.0, INF]), "array == -inf": lambda y, z: y == -INF,
}
OPEN_ROWS = {"x >= -inf": lambda y, z: z >= -INF, "x <= inf": lambda y, z: z <= INF,
             "array <= inf": lambda y, z: y <= INF}


def _add(model, row):
    return (model.add_constraints if hasattr(row, "shape") else model.add_constraint)(row)


# rows refused where the comparison makes them; the others are added as given, and the run refuses the model
MADE_REFUSED = {"x == inf", "x == -inf", "array >= [1, inf]", "array == -inf"}


@pytest.mark.parametrize("label", list(EMPTY_ROWS))
def test_a_row_that_no_value_meets_is_refused_when_made_or_taken_as_given(lp, label):
    model, y, z = lp
    if label in MADE_REFUSED:
        with pytest.raises(ValueError) as error:
            _add(model, EMPTY_ROWS[label](y, z))
        assert "holds for no value of its expression" in error.value.args[0], error.value.args[0]
        assert model.get_constraint_count() == 0
        return
    _add(model, EMPTY_ROWS[label](y, z))
    model.set_params({"linh.algorithm_enable": "true"})
    assert model.get_constraint_count() == 1 and model.solve() == 101


def test_range_rows_and_open_rows(lp, engine):
    model, y, z = lp
    # range rows are taken with the bounds they are given
    for call in (lambda: model.add_range_constraint(z, INF, INF), lambda: model.add_range_constraint(z, -INF, -INF),
                 lambda: model.add_range_constraints(y, [0.0, INF], INF)):
        call()
    assert model.get_constraint_count() == 4
    assert [model.get_constraint_bounds(i) for i in range(4)] == [(INF, INF), (-INF, -INF), (0.0, INF), (INF, INF)]
    model = LinearModel(engine.manager, "open rows")
    y, z = model.add_vars("y", (2,)), model.add_var("z")
    for make in OPEN_ROWS.values():
        _add(model, make(y, z))
    model.add_constraint(z <= 2)
    model.maximize(z + y[0] + y[1])
    model.set_params({"linh.algorithm_enable": "true"})
    model.add_constraint(y[0] + y[1] <= 3)
    assert model.get_constraint_count() == 6 and model.solve() == 30 and model.get_objective_value() == 5.0


@pytest.mark.parametrize("truth", [np.bool_(True), np.bool_(False)], ids=str)
def test_a_numpy_truth_value_is_no_coefficient(lp, truth):
    model, y, z = lp
    for made in (lambda: truth * z + y[0], lambda: z * truth - 1, lambda: quicksum([truth * y[0], y[1]])):
        with pytest.raises(TypeError, match="is expected for the operand of"):
            made()
    # a bool array is a sequence of numbers
    assert model.expr_to_string(y.dot([truth, True])) == model.expr_to_string(y.dot([int(truth), 1]))


@pytest.mark.parametrize("truth", [True, False], ids=str)
def test_truth_values_are_coefficients_of_zero_or_one_alike(lp, truth):
    model, y, z = lp
    number = int(truth)
    for made, plain in ((lambda: truth * z + y[0], lambda: number * z + y[0]),
                        (lambda: z * truth - 1, lambda: z * number - 1),
                        (lambda: quicksum([truth * y[0], y[1]]), lambda: quicksum([number * y[0], y[1]])),
                        (lambda: y.dot([truth, 1]), lambda: y.dot([number, 1]))):
        assert model.expr_to_string(made()) == model.expr_to_string(plain())


# ---------------------------------------------------------------- for-all names on the encoder road

@pytest.mark.parametrize("length, taken", [(192, True), (193, False), (300, False)])
def test_the_encoder_road_refuses_a_for_all_name_it_would_cut_when_added(engine, length, taken):
    for road in (False, True):
        for declared in (True, False):
            m = Model(engine.manager, "n", use_formula_encoder=road)
            x = m.create_variables("x", k=2)
            name = ("a" if declared else "b") * length
            try:
                i = m.get_indexes([name]) if declared else None
                m.add_constraint(x[i] if declared else x[0], **{name: range(2)})
            except ValueError as error:
                assert road and not taken, (road, length, error)
                assert "keeps 192 characters" in error.args[0] or "it keeps 192" in error.args[0], error.args[0]
                continue
            assert taken or not road, (road, length, declared)
            assert m.build_cnf() and engine.run()[0] == 10


# ---------------------------------------------------------------- contradictions

CONTRADICTIONS = {
    "x & ~x": lambda x: x[0] & ~x[0],
    "a sum past its largest value": lambda x: SumIt([x[0], x[1]]) >= 3,
    "a sum below its smallest value": lambda x: SumIt([x[0], x[1]]) <= -1,
    "Zero": lambda x: Zero,
}


@pytest.mark.parametrize("label", list(CONTRADICTIONS))
def test_an_always_false_hard_constraint_is_refused_or_answers_20(engine, label):
    # the container road refuses it when it is added, the encoder road's store answers 20 on every solver
    for road in (False, True):
        m = Model(engine.manager, "false", use_formula_encoder=road)
        x = m.create_variables("x", k=2)
        m.add_constraint(x[0] | x[1])
        if not road:
            with pytest.raises(FormulaError, match=r"^Contradiction was detected in formula m\.add_constraint"):
                m.add_constraint(CONTRADICTIONS[label](x))
            assert m._formula_container._num_formula == 1
            continue
        m.add_constraint(CONTRADICTIONS[label](x))
        m.add_constraint(x[1])
        assert m.build_cnf(), (label, road)
        for family in ("cdst", "glcs", "ksat"):
            assert engine.run(family)[0] == 20, (label, road, family)


def test_an_impossible_target_border_is_refused_and_a_new_border_builds(engine):
    m = Model(engine.manager, "t")
    x = m.create_variables("x", k=3)
    m.add_constraint(x[0] | x[1])
    m.add_target(SumIt([x[0], x[1], x[2]]))
    # below the smallest sum, at it (against the hard clause), above the largest, in between
    for border, minimization, answer in ((-1, True, None), (0, True, 20), (4, False, None), (1, True, 10),
                                         (3, False, 10), (-5, True, None), (2, True, 10)):
        if answer is None:  # no assignment of the sum meets it
            with pytest.raises(FormulaError, match="^Contradiction was detected in target$"):
                m.build_cnf(border, minimization)
            continue
        assert m.build_cnf(border, minimization)
        status = engine.run()[0]
        assert status == answer, (border, minimization)
        if status == 10:
            total = sum(int(v) for v in engine.values("x"))
            assert total <= border if minimization else total >= border


# ---------------------------------------------------------------- elements no clause uses

# constraints that leave elements of x (k=3) out of every clause, or hold no clause at all
UNUSED_ELEMENTS = {
    "the first element alone": (lambda x: [SumIt([x[0]]) <= 0], [], lambda v: v[0] == 0),
    "a bound every value meets": (lambda x: [SumIt([x[1]]) <= 1], [], lambda v: True),
    "the last element unused": (lambda x: [x[0] | x[1]], [], lambda v: v[0] or v[1]),
    "a soft element beside free ones": (lambda x: [], [(lambda x: x[1], 2)], lambda v: v[1] == 1),
}


@pytest.mark.parametrize("label", list(UNUSED_ELEMENTS))
def test_elements_no_clause_uses_have_values_on_both_roads(engine, label):
    hard, soft, holds = UNUSED_ELEMENTS[label]
    for road in (False, True):
        m = Model(engine.manager, "free", use_formula_encoder=road)
        x = m.create_variables("x", k=3)
        for c in hard(x):
            m.add_constraint(c)
        for term, weight in soft:
            m.add_soft_constraint(term(x), weight)
        assert m.build_wcnf() if soft else m.build_cnf(), (label, road)
        for family in ("msat",) if soft else ("cdst", "glcs", "ksat"):
            status, _ = engine.run(family)
            assert status == (30 if soft else 10), (label, road, family)
            values = engine.manager.get_witness_interpreter().get_sat_var_values("x")
            assert values is not None, (label, road, family)
            got = [int(v) for v in values.get_ndarray().ravel()]
            assert len(got) == 3 and holds(got), (label, road, family, got)
