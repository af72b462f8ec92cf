"""Linear constraints beside the clauses: the propagator_data class and its
place in the clause store, and CDST runs through the manager that enforce
the constraints (enumeration as the oracle, proofs checked)."""

import gc
import itertools
import random

import pytest

import norlet.tesmire as tsm
from sat_helpers import log_lines, satisfies, store_of

IT = tsm.ineq_type
INF = float("inf")
BASE = {"log_console_enable": "false", "cdst.algorithm_enable": "true", "cdst.extern_propagator_use": "true"}
CHECKED = {**BASE, "cdst.check_internal": "true", "cdst.check_proof": "true"}
FORCED = {"cdst.probe_interval": "1", "cdst.subsume_interval": "1", "cdst.elim_interval": "1",
          "cdst.reduce_interval": "10"}
FAULTS = ("Failed to check derived clause", "Deleted clause not in proof", "Finalize check failed",
          "Failed to build chain for clause", "Something went wrong")


def expression(name, kind, rhs, terms):
    e = tsm.linear_expression(name, kind, rhs if kind != IT.less_equal else -INF, rhs)
    for v, c in terms.items():
        e.set_var(v, c)
    return e


def test_propagator_data_binding():
    d = tsm.propagator_data()
    assert d.get_linear_expression_count() == 0 and d.get_linear_expressions() == []
    # Refused: no coefficients, no variable count, no name.
    assert d.add_linear_expression(tsm.linear_expression()) is False
    counted_zero = tsm.linear_expression("z", IT.less_equal, -INF, 1.0)
    counted_zero.set_var(1, 1.0)
    counted_zero.set_var_count(0)
    assert d.add_linear_expression(counted_zero) is False
    assert d.add_linear_expression(expression("", IT.less_equal, 1.0, {1: 1.0})) is False
    assert d.get_linear_expression_count() == 0
    with pytest.raises(TypeError):
        d.add_linear_expression(None)
    # Accepted copies: later changes to the Python object do not reach them.
    e = expression("row", IT.less_equal, 1.0, {1: 1.0, 2: 2.0})
    assert d.add_linear_expression(e) is True and d.add_linear_expression(e) is True
    e.set_var(1, 5.0)
    got = d.get_linear_expressions()
    assert d.get_linear_expression_count() == 2 and [x.get_var(1) for x in got] == [1.0, 1.0]
    assert got[0].get_name() == "row" and got[0].get_right_border() == 1.0
    d.clear_linear_expressions()
    assert d.get_linear_expression_count() == 0 and got[1].get_var(2) == 2.0
    # The store's object is shared, and can be replaced or detached.
    s = tsm.cnf_storage()
    first = s.get_propagator_data()
    assert first is not None and first.get_linear_expression_count() == 0
    first.add_linear_expression(expression("r", IT.equality, 1.0, {3: 1.0}))
    assert s.get_propagator_data().get_linear_expression_count() == 1
    s.set_propagator_data(d)
    assert s.get_propagator_data().get_linear_expression_count() == 0
    s.set_propagator_data(None)
    assert s.get_propagator_data() is None


def run(params, store):
    m = tsm.manager()
    assert m.init(params)
    m.set_input_cnf_storage(store)
    result = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.cdst)
    witness = list(wd.get_witness()) if wd is not None else []
    m.stop()
    del m
    gc.collect()
    return result, witness


def random_constraint(rng, nvars):
    """Coefficients and right side in tenths: unit, integer or fractional
    weights, some negative; kind <=, >= or =."""
    size = rng.randint(2, min(7, nvars))
    style = rng.randrange(4)
    terms = {}
    for v in rng.sample(range(1, nvars + 1), size):
        c = {0: 10, 1: 10 * rng.randint(1, 5), 2: rng.randint(1, 35), 3: 10 * rng.randint(1, 3)}[style]
        if style == 3 or (style and rng.random() < 0.25):
            c = rng.choice((c, -c))
        terms[v] = c
    kind = rng.choice((IT.less_equal, IT.greater_equal, IT.equality))
    low = sum(c for c in terms.values() if c < 0)
    high = sum(c for c in terms.values() if c > 0)
    if kind == IT.equality:
        rhs = sum(c for c in terms.values() if rng.random() < 0.5) + (1 if rng.random() < 0.2 else 0)
    else:
        rhs = rng.randint(low, high)
    return kind, rhs, terms


def holds(constraint, truth):
    kind, rhs, terms = constraint
    total = sum(c for v, c in terms.items() if truth[v])
    return total <= rhs if kind == IT.less_equal else (total >= rhs if kind == IT.greater_equal else total == rhs)


def enumerate_sat(nvars, clauses, constraints):
    for bits in itertools.product((False, True), repeat=nvars):
        truth = dict(zip(range(1, nvars + 1), bits))
        if all(any(truth[abs(l)] == (l > 0) for l in c) for c in clauses) and all(
                holds(k, truth) for k in constraints):
            return True
    return False


def test_seeded_instances_agree_with_enumeration(tmp_path):
    rng = random.Random(3131)
    answers = {10: 0, 20: 0}
    for round_ in range(200):
        nvars = rng.randint(6, 11)
        clauses = [rng.sample([v * rng.choice((1, -1)) for v in range(1, nvars + 1)], 3)
                   for _ in range(nvars + rng.randrange(nvars))]
        constraints = [random_constraint(rng, nvars) for _ in range(rng.randint(1, 3))]
        store = store_of(clauses, nvars)
        data = store.get_propagator_data()
        for i, (kind, rhs, terms) in enumerate(constraints):
            assert data.add_linear_expression(expression(f"k{i}", kind, rhs / 10, {v: c / 10 for v, c in terms.items()}))
        params = {**CHECKED, **FORCED, "cdst.propagat_lazy": "true" if round_ % 4 == 1 else "false",
                  "cdst.propagat_freq": "3" if round_ % 3 == 2 else "1"}
        if round_ % 2 == 0:
            params.update({"cdst.lrat_use": "true", "cdst.check_proof_lrat": "true"})
        result, witness = run(params, store)
        expected = 10 if enumerate_sat(nvars, clauses, constraints) else 20
        assert result == expected, f"round {round_}"
        answers[result] += 1
        if result == 10:
            truth = {abs(l): l > 0 for l in witness}
            assert satisfies(witness, clauses), f"round {round_}"
            assert all(holds(k, truth) for k in constraints), f"round {round_}"
    assert answers[10] > 30 and answers[20] > 30
    logs = list((tmp_path / "logs").glob("*.log"))
    assert logs
    faults = [line for f in logs for line in f.read_text().splitlines() if any(x in line for x in FAULTS)]
    assert not faults


def test_unsupported_row_ends_the_run(tmp_path):
    store = store_of([[1, 2]])
    store.get_propagator_data().add_linear_expression(expression("cost", IT.objective, 1.0, {1: 1.0}))
    assert run(BASE, store)[0] == 101
    _, lines = log_lines(tmp_path)
    at = next(i for i, line in enumerate(lines) if line.endswith("Unsupported comparison type(3)!"))
    assert any(line.endswith("Failed to initialize external propagator") for line in lines[at:])
