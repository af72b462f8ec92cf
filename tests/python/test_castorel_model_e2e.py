"""Model end to end on both roads: queens, colouring, pigeonhole and soft
models solved by CDST and MaxSAT, knapsack by a rising target border,
answers checked by brute force and compared road by road."""
import gc
import importlib.util
import itertools
import pathlib
import random
import subprocess

import numpy as np
import pytest

import norlet.tesmire as tsm

from castorel import Model, Sum, SumIt, Or, Implication
from castorel._exceptions import BuildError, VariableError

from castorel_helpers import hard_clauses
from child_helpers import plain_env
from sat_helpers import log_lines

ROADS = (False, True)
ROOT = pathlib.Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("castorel_queens", ROOT / "examples" / "castorel_queens.py")
_EXAMPLE = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_EXAMPLE)


@pytest.fixture
def manager():
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false"})
    m.use_witness_interpreter(True)
    yield m
    m.stop()
    del m
    gc.collect()


def run(manager, family):
    manager.set_params({"cdst.algorithm_enable": "true" if family == "cdst" else "false",
                        "msat.algorithm_enable": "true" if family == "msat" else "false"})
    status = manager.run()
    wd = manager.get_witness_data(getattr(tsm.algorithm_type, family))
    return status, wd


def values(manager, name):
    return manager.get_witness_interpreter().get_sat_var_values(name).get_ndarray()


def queens(manager, n, road):
    model = _EXAMPLE.queens_model(manager, n, use_formula_encoder=road)
    assert model.build_cnf()
    return model


def test_queens_on_both_roads(manager):
    for n in range(2, 9):
        statuses = set()
        for road in ROADS:
            queens(manager, n, road)
            status, _ = run(manager, "cdst")
            statuses.add(status)
            if n in (2, 3):
                assert status == 20
                continue
            assert status == 10
            board = values(manager, "q")
            assert board.shape == (n, n)
            rows, cols = np.nonzero(board)
            assert len(rows) == n and len(set(rows)) == len(set(cols)) == n
            assert len(set(rows - cols)) == len(set(rows + cols)) == n
        assert len(statuses) == 1


def colourable(n, edges, colours):
    nbrs = [[] for _ in range(n)]
    for u, v in edges:
        nbrs[u].append(v)
        nbrs[v].append(u)
    colour = [-1] * n

    def place(v):
        if v == n:
            return True
        for c in range(colours):
            if all(colour[u] != c for u in nbrs[v]):
                colour[v] = c
                if place(v + 1):
                    return True
        colour[v] = -1
        return False

    return place(0)


def test_graph_colouring_on_both_roads(manager):
    rng = random.Random(47)
    for _ in range(30):
        n = rng.randint(8, 12)
        density = rng.uniform(0.3, 0.6)
        edges = [(u, v) for u, v in itertools.combinations(range(n), 2) if rng.random() < density]
        for colours in (2, 3, 4):
            expected = 10 if colourable(n, edges, colours) else 20
            for road in ROADS:
                model = Model(manager, "colouring", use_formula_encoder=road)
                c = model.create_variables("c", v=n, k=colours)
                v, k = model.get_indexes("vk")
                model.add_constraint(Or(c[v, k], k=range(colours)), v=range(n))
                for a, b in edges:
                    model.add_constraint(~(c[a, k] & c[b, k]), k=range(colours))
                assert model.build_cnf()
                status, _ = run(manager, "cdst")
                assert status == expected, (n, edges, colours, road)
                if status == 10:
                    grid = values(manager, "c")
                    assert grid.shape == (n, colours) and all(grid[x].any() for x in range(n))
                    assert all(not (grid[a] & grid[b]).any() for a, b in edges)


def test_pigeonhole_five_into_four_on_both_roads(manager):
    for road in ROADS:
        model = Model(manager, "php", use_formula_encoder=road)
        x = model.create_variables("x", p=5, h=4)
        p, h = model.get_indexes(["p", "h"])
        model.add_constraint(Or(x[p, h], h=range(4)), p=range(5))
        model.add_constraint(Sum(x[p, h], p=range(5)) <= 1, h=range(4))
        assert model.build_cnf()
        assert run(manager, "cdst")[0] == 20


def knapsack_model(manager, weights, values_, capacity):
    model = Model(manager, "knapsack")
    x = model.create_variables("x", t=len(weights))
    model.add_constraint(SumIt([w * x[t] for t, w in enumerate(weights)]) <= capacity)
    model.add_target(SumIt([v * x[t] for t, v in enumerate(values_)]))
    return model


def store_text(store):
    return hard_clauses(store), store.get_variable_count(), store.get_clause_count()


def knapsacks(count=20, seed=1247):
    """(weights, values, capacity) of the seeded knapsacks, in turn."""
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        items = rng.randint(4, 12)
        weights = [rng.randint(1, 9) for _ in range(items)]
        values_ = [rng.randint(1, 9) for _ in range(items)]
        out.append((weights, values_, rng.randint(5, sum(weights) - 1)))
    return out


@pytest.mark.parametrize("weights, values_, capacity", knapsacks(), ids=["knapsack%d" % i for i in range(20)])
def test_knapsack_by_a_rising_target_border(manager, weights, values_, capacity):
    best = max(sum(v for v, b in zip(values_, bits) if b) for bits in itertools.product((0, 1), repeat=len(weights))
               if sum(w for w, b in zip(weights, bits) if b) <= capacity)
    model = knapsack_model(manager, weights, values_, capacity)
    last, border = None, 1
    while True:
        assert model.build_cnf(border, False)
        built = store_text(manager.get_input_cnf_storage())
        fresh = knapsack_model(manager, weights, values_, capacity)
        assert fresh.build_cnf(border, False)
        assert store_text(manager.get_input_cnf_storage()) == built
        model.build_cnf(border, False)
        status, _ = run(manager, "cdst")
        if status == 20:
            break
        assert status == 10
        chosen = values(manager, "x")
        assert sum(w * b for w, b in zip(weights, chosen)) <= capacity
        assert sum(v * b for v, b in zip(values_, chosen)) >= border
        last, border = border, border + 1
    assert last == best


def soft_cost(bits, softs):
    cost = 0
    for coefs, weight, minimization in softs:
        for c, x in zip(coefs, bits):
            a = weight * c
            cost += (abs(a) * (x if a > 0 else 1 - x) if minimization else abs(a) * (1 - x if a > 0 else x))
    return cost


def soft_model(manager, road, n, hard_or, hard_impl, softs, unit):
    model = Model(manager, "soft", use_formula_encoder=road)
    y = model.create_variables("y", k=n)
    k = model.get_indexes(["k"])
    for clause in hard_or:
        model.add_constraint(Or(y[k], k=clause))
    for a, b in hard_impl:
        model.add_constraint(Implication(y[a], ~y[b]))
    for number, (coefs, weight, minimization) in enumerate(softs):
        if unit:
            # coefficients 0 and 1 only: a lone element for all k, or a Sum over k
            chosen = [t for t in range(n) if coefs[t]]
            if number % 2:
                model.add_soft_constraint(y[k], weight, minimization, k=chosen)
            else:
                model.add_soft_constraint(Sum(y[k], k=chosen), weight, minimization)
        elif number % 2:
            model.add_soft_constraint(SumIt([c * y[t] for t, c in enumerate(coefs)]), weight, minimization)
        else:
            for c in sorted(set(coefs)):
                model.add_soft_constraint(c * y[k], weight, minimization, k=[t for t in range(n) if coefs[t] == c])
    assert model.build_wcnf()
    return model


def soft_models(seed, unit):
    rng = random.Random(seed)
    for _ in range(50):
        n = rng.randint(3, 12)
        hard_or = [sorted(rng.sample(range(n), rng.randint(1, 3))) for _ in range(rng.randint(0, 3))]
        hard_impl = [tuple(rng.sample(range(n), 2)) for _ in range(rng.randint(0, 3))]
        choices = [0, 1] if unit else [-3, -1, 0, 1, 2, 4]
        softs = [([rng.choice(choices) for _ in range(n)], rng.randint(1, 5), rng.random() < 0.5)
                 for _ in range(rng.randint(1, 3))]
        if unit:
            for coefs, _, _ in softs:
                coefs[rng.randrange(n)] = 1
            # every element in some clause: see the unused-element test below
            hard_or.append(list(range(n)))
        yield n, hard_or, hard_impl, softs


def solve_soft(manager, road, model_args, unit):
    n, hard_or, hard_impl, softs = model_args
    feasible = [bits for bits in itertools.product((0, 1), repeat=n)
                if all(any(bits[t] for t in c) for c in hard_or) and all(not (bits[a] and bits[b])
                                                                          for a, b in hard_impl)]
    soft_model(manager, road, n, hard_or, hard_impl, softs, unit)
    status, wd = run(manager, "msat")
    if not feasible:
        assert status == 20
        return status, None
    best = min(soft_cost(bits, softs) for bits in feasible)
    assert status == 30
    assert wd.get_optimum_value() == best
    bits = [int(b) for b in values(manager, "y")]
    assert tuple(bits) in feasible and soft_cost(bits, softs) == best
    return status, wd.get_optimum_value()


@pytest.mark.parametrize("road", [False, pytest.param(True, marks=pytest.mark.xfail(
    raises=ValueError, strict=True,
    reason="the formula encoder cannot take weighted soft terms such as '3 * (x(0).to_pb())' and element lists "
           "'Sum(*[x(0).to_pb(), x(1).to_pb()])': the model refuses them when they are added"))])
def test_maxsat_by_soft_sums_with_coefficients(manager, road):
    for model_args in soft_models(4747, unit=False):
        solve_soft(manager, road, model_args, unit=False)


def test_maxsat_soft_elements_and_sums_equal_on_both_roads(manager):
    for model_args in soft_models(4748, unit=True):
        answers = [solve_soft(manager, road, model_args, unit=True) for road in ROADS]
        assert answers[0] == answers[1]


@pytest.mark.parametrize("road", ROADS)
def test_an_element_no_clause_uses_still_reads_back(manager, road):
    model = Model(manager, "unused", use_formula_encoder=road)
    y = model.create_variables("y", k=3)
    model.add_constraint(y[0] | y[1])
    assert model.build_cnf()
    assert run(manager, "cdst")[0] == 10
    assert values(manager, "y") is not None


def test_witnesses_of_both_roads_agree_on_a_unique_solution(tmp_path):
    manager = tsm.manager()
    assert manager.init({"c": "(no)", "log_console_enable": "false", "log_file_output_level": "trace"})
    witnesses = []
    for road in ROADS:
        model = Model(manager, "chain", use_formula_encoder=road)
        x = model.create_variables("x", k=5)
        k = model.get_indexes(["k"])
        model.add_constraint(x[0])
        model.add_constraint(Implication(x[k], x[k + 1]), k=range(4))
        assert model.build_cnf()
        status, wd = run(manager, "cdst")
        assert status == 10
        witnesses.append(list(wd.get_witness()))
    model.set_witness(witnesses[1])
    model.set_another_witness(witnesses[0])
    assert model.check_another_witness() is True
    flipped = list(witnesses[0])
    flipped[2] = -flipped[2]
    model.set_another_witness(flipped)
    assert model.check_another_witness() is False
    manager.stop()
    _, lines = log_lines(tmp_path)
    assert sum(line == "Witness python != witness cpp" for line in lines) == 1


def test_queens_example_prints_a_valid_board():
    r = subprocess.run(["/usr/bin/python3", str(ROOT / "examples" / "castorel_queens.py")], cwd=ROOT,
                       capture_output=True, text=True, env=plain_env(ROOT),
                       timeout=120)
    assert r.returncode == 0, r.stderr
    board = [line.split() for line in r.stdout.splitlines()]
    assert len(board) == 8 and all(len(row) == 8 for row in board)
    queens_at = [(a, b) for a, row in enumerate(board) for b, cell in enumerate(row) if cell == "Q"]
    assert len(queens_at) == 8
    for key in (lambda p: p[0], lambda p: p[1], lambda p: p[0] - p[1], lambda p: p[0] + p[1]):
        assert len({key(p) for p in queens_at}) == 8


# The witness interpreter's array of a block keeps a leading size of 1 (its sizes of 1 after the first are left
# out, the engine's arrays hold the used sizes first): y[0, k] forced to k % 2 == 0. The encoder road refuses a
# size of 1 before the last size and reads the others alike.
@pytest.mark.parametrize("road", [False, True], ids=["container", "encoder"])
@pytest.mark.parametrize("dims, numpy_shape", [({"i": 1, "j": 3}, (1, 3)), ({"i": 1}, (1,)),
                                               ({"i": 1, "j": 1, "k": 3}, (1, 3)), ({"i": 3, "j": 1}, (3,)),
                                               ({"i": 2, "j": 1, "k": 2}, (2, 2)), ({"i": 4, "j": 1, "k": 1}, (4,)),
                                               ({"i": 2, "j": 3, "k": 1}, (2, 3))])
def test_witness_arrays_keep_a_leading_size_of_one(manager, dims, numpy_shape, road):
    manager.set_params({"cdst.algorithm_enable": "true"})
    md = Model(manager, "shapes", use_formula_encoder=road)
    sizes = list(dims.values())
    if road and 1 in sizes[:-1]:
        with pytest.raises(VariableError, match=r"a size of 1 before the last size \(\[%s\]\)"
                           % ", ".join(map(str, sizes))):
            md.create_variables("y", **dims)
        return
    y = md.create_variables("y", **dims)
    cells = list(itertools.product(*(range(n) for n in dims.values())))
    for k, cell in enumerate(cells):
        md.add_constraint(y[cell] if k % 2 == 0 else ~y[cell])
    md.build_cnf()
    assert manager.run() == 10
    values = manager.get_witness_interpreter().get_sat_var_values("y")
    want = np.array([1 - k % 2 for k in range(len(cells))]).reshape(numpy_shape)
    got = values.get_ndarray()
    assert got.shape == numpy_shape and np.array_equal(got, want)
