"""The formula core end to end: for-all templates built as the model builds
them, dumped into one store and solved by CDST and MaxSAT."""
import gc
import itertools

import pytest

import norlet.tesmire as tsm

from castorel import Or, Sum
from castorel.core.formula_container import FormulaContainer

from castorel_helpers import Core, hard_clauses, soft_clauses

QUIET = {"c": "(no)", "log_console_enable": "false"}


def _solve(store, family, kind):
    m = tsm.manager()
    assert m.init({**QUIET, family + ".algorithm_enable": "true"})
    m.set_input_cnf_storage(store)
    result = m.run()
    wd = m.get_witness_data(kind)
    out = result, list(wd.get_witness()), wd.get_optimum_value()
    m.stop()
    del m
    gc.collect()
    return out


def _pigeonhole(pigeons, holes):
    core = Core()
    x = core.declare("x", p=pigeons, h=holes)
    p, h = core.index("p"), core.index("h")
    container = FormulaContainer(core.variables, core.count)
    core.hard(container, Or(x[p, h], h=range(holes)), p=range(pigeons))
    core.hard(container, Sum(x[p, h], p=range(pigeons)) <= 1, h=range(holes))
    container.build_cnf_formula("php")
    return container, x


def test_pigeonhole_four_into_three_is_unsatisfiable():
    container, _ = _pigeonhole(4, 3)
    store = container.cnf_storage
    assert store.get_model_name() == "php" and store.get_clause_count() == len(hard_clauses(store))
    assert _solve(store, "cdst", tsm.algorithm_type.cdst)[0] == 20


def test_pigeonhole_three_into_three_gives_a_placement():
    container, x = _pigeonhole(3, 3)
    store = container.cnf_storage
    mapping = container.mapping
    assert store.get_variable_count() == max(mapping.values())
    result, witness, _ = _solve(store, "cdst", tsm.algorithm_type.cdst)
    assert result == 10
    truth = {abs(lit): lit > 0 for lit in witness}
    placed = [[truth[mapping[f"x[{p},{h}]"]] for h in range(3)] for p in range(3)]
    assert all(any(row) for row in placed)
    assert all(sum(placed[p][h] for p in range(3)) <= 1 for h in range(3))


def test_soft_model_with_for_alls_and_a_zero_term():
    core = Core()
    y = core.declare("y", k=3)
    z = core.declare("z", k=3)
    k = core.index("k")
    container = FormulaContainer(core.variables, core.count)
    core.hard(container, y[k] | z[k], k=range(3))
    core.hard(container, Sum(z[k], k=range(3)) <= 1)
    core.soft(container, 3 * y[k] + 0 * z[k], minimization=True, k=range(3))
    container.build_wcnf_formula("soft")
    store = container.cnf_storage
    assert container.hard_weight == 10 and store.get_weight_limit() == 10.0
    assert sorted(w for w, _ in soft_clauses(store)) == [3.0, 3.0, 3.0]
    best = min(3 * sum(ys) for ys in itertools.product((0, 1), repeat=3) for zs in itertools.product((0, 1), repeat=3)
               if all(a or b for a, b in zip(ys, zs)) and sum(zs) <= 1)
    result, witness, optimum = _solve(store, "msat", tsm.algorithm_type.msat)
    assert best == 6 and result == 30 and optimum == best
    truth = {abs(lit): lit > 0 for lit in witness}
    mapping = container.mapping
    ys = [truth[mapping[f"y[{n}]"]] for n in range(3)]
    zs = [truth[mapping[f"z[{n}]"]] for n in range(3)]
    assert all(a or b for a, b in zip(ys, zs)) and sum(zs) <= 1 and 3 * sum(ys) == best


@pytest.mark.parametrize("reset", [True, False])
def test_after_two_targets_the_store_holds_only_the_second(reset):
    core = Core()
    x = core.declare("x", k=4)
    k = core.index("k")
    container = FormulaContainer(core.variables, core.count)
    core.hard(container, Or(x[k], k=range(4)))
    core.target(container, Sum(x[k], k=range(4)) >= 3)
    if reset:
        container.reset_target()
    core.target(container, Sum(x[k], k=range(4)) <= 1)
    container.build_cnf_formula("target")
    store = container.cnf_storage
    clauses = hard_clauses(store)
    assert store.get_clause_count() == len(clauses) > 1
    result, witness, _ = _solve(store, "cdst", tsm.algorithm_type.cdst)
    assert result == 10
    truth = {abs(lit): lit > 0 for lit in witness}
    assert sum(truth[container.mapping[f"x[{n}]"]] for n in range(4)) == 1
    container.reset_target()
    container.build_cnf_formula("target")
    assert len(hard_clauses(container.cnf_storage)) == container.cnf_storage.get_clause_count() == 1
