"""Verdicts of LINH's single road and its parallel MIP over CLP/CBC: infeasible,
unbounded and feasible MIPs at 2, 4 and 8 threads, a solution that fails its
own verification, and seeded random MIPs against scipy and brute force."""
import collections
import math
import time

import pytest

import norlet.tesmire as tsm

from pmip_random_mip import expected, make_mip
from test_linh_solve import store_of

I = math.inf
ROADS = {
    "single": {},
    "pmip 2": {"linh.pmip_use": "true", "linh.pmip_threads": "2"},
    "pmip 4": {"linh.pmip_use": "true", "linh.pmip_threads": "4"},
    "pmip 8": {"linh.pmip_use": "true", "linh.pmip_threads": "8"},
}
# name: (store arguments, status, objective)
CASES = {
    "even row, odd right-hand side": (dict(cost=[1, 1], rows=[({0: 2, 1: 2}, 3, 3), ({0: 1, 1: -1}, -I, 4)],
                                           upper=[5, 5], integer=(0, 1)), 20, None),
    "equality rows": (dict(cost=[6, 3, 5, -3, 2, -6], rows=[({1: 1, 3: -3}, 15, 15), ({0: 5, 1: -3, 3: -4, 4: 3}, 17, 17)],
                           lower=[-2, 0, 0, -1, -1, -1], upper=[0, 9, 5, 8, 7, 1], integer=(0, 2, 3, 5)), 20, None),
    "knapsack row no point reaches": (dict(cost=[-1, -1, -1], rows=[({0: 3, 1: 5, 2: 7}, 1, 2)], upper=[3, 3, 3],
                                           integer=(0, 1, 2)), 20, None),
    "integer column in no row": (dict(cost=[-1, 0], rows=[({1: 1}, -I, 1)], upper=[I, 1], integer=(0,)), 22, None),
    "columns tied by an equality row": (dict(cost=[-1, 0, 1], rows=[({0: 1, 1: -1}, 0, 0), ({1: 1, 2: 1}, 1, I)],
                                             upper=[I, I, 4], integer=(0, 1)), 22, None),
    "maximised ray": (dict(cost=[3, 2], rows=[({0: 1, 1: -1}, -I, 2), ({0: 2, 1: -2}, -3, I)], integer=(0, 1),
                           maximize=True), 22, None),
    "minimised": (dict(cost=[-1, -2, -3, -1], rows=[({0: 1, 1: 1, 2: 1, 3: 1}, -I, 5), ({1: 1, 2: 1}, -I, 3)],
                       upper=[3, 3, 3, 3], integer=(0, 1, 2, 3)), 30, -11.0),
    "maximised": (dict(cost=[5, 4], rows=[({0: 6, 1: 4}, -I, 24), ({0: 1, 1: 2}, -I, 6)], integer=(0, 1),
                       maximize=True), 30, 20.0),
    "continuous column beside integers": (dict(cost=[-2, -1], rows=[({0: 2, 1: 1}, -I, 7.5)], upper=[3, I],
                                               integer=(0,)), 30, -7.5),
}


def run(store, road, extra=None):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    params = {"linh.algorithm_enable": "true"}
    params.update(ROADS[road])
    params.update(extra or {})
    assert m.set_params(params)
    m.set_input_lp_storage(store)
    status = m.run()
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    return status, sol


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("case", CASES)
def test_verdicts_on_both_roads(tmp_path, monkeypatch, road, case):
    monkeypatch.chdir(tmp_path)
    spec, want, objective = CASES[case]
    status, sol = run(store_of(**spec), road)
    assert status == want
    if want == 30:
        assert sol is not None and sol.get_objective_value() == pytest.approx(objective, abs=1e-6)
    else:
        assert sol is None or not sol.is_valid()


def steiner_cover(dim):
    """Least cover of the lines of the affine space over Z_3 of `dim`
    dimensions: every point 1 is a cover at once, the proof takes long."""
    import itertools

    points = list(itertools.product(range(3), repeat=dim))
    index = {p: k for k, p in enumerate(points)}
    lines = set()
    for a in points:
        for d in points:
            if any(d):
                b = tuple((x + y) % 3 for x, y in zip(a, d))
                c = tuple((x + 2 * y) % 3 for x, y in zip(a, d))
                lines.add(tuple(sorted((index[a], index[b], index[c]))))
    return dict(cost=[1] * len(points), rows=[({k: 1 for k in line}, 1, I) for line in sorted(lines)],
                upper=[1] * len(points), integer=range(len(points)))


@pytest.mark.timed
@pytest.mark.parametrize("road", ROADS)
def test_search_stopped_at_its_time_limit_with_a_point_answers_102_on_every_road(tmp_path, monkeypatch, road):
    monkeypatch.chdir(tmp_path)
    status, sol = run(store_of(**steiner_cover(4)), road, {"linh.time_limit": "1"})
    assert status == 102
    assert sol is not None and sol.is_valid()
    x = [sol.get_x(j) for j in range(sol.get_x_size())]
    assert len(x) == 81 and sol.get_objective_value() == pytest.approx(sum(x)) and sum(x) >= 27


@pytest.mark.parametrize("road", ROADS)
def test_both_gaps_0_the_trees_proof_answers_the_single_roads_optimum(tmp_path, monkeypatch, road):
    """The tree proves the optimum, whose point the round-off repair takes
    to the same value: 30 as on the single road, not 10."""
    import pathlib

    monkeypatch.chdir(tmp_path)
    path = pathlib.Path(__file__).resolve().parents[1] / "data" / "pmip" / "gaps0_tree_proof.mps"
    for _ in range(2):
        m = tsm.manager()
        assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "lp": str(path)})
        assert m.set_params({"linh.algorithm_enable": "true", "linh.time_limit": "60", "linh.mip_rel_gap": "0",
                             "linh.mip_abs_gap": "0", **ROADS[road]})
        status = m.run()
        sol = m.get_lp_solution(tsm.algorithm_type.linh)
        m.stop()
        assert status == 30
        assert sol.get_objective_value() == pytest.approx(-2762.5603261115753, rel=1e-9)


@pytest.mark.timed
@pytest.mark.parametrize("road", ROADS)
def test_search_stopped_at_its_time_limit_without_a_point_answers_102(tmp_path, monkeypatch, road):
    monkeypatch.chdir(tmp_path)
    # x0 = 2 x1 and x0 = 2 x2 + 1 leave x0 no whole value, which a search over free integers never proves;
    # x3 = x4 = t gains t, so the relaxation is unbounded
    spec = dict(cost=[0, 0, 0, 2, -1], rows=[({0: 1, 1: -2}, 0, 0), ({0: 1, 2: -2}, 1, 1), ({0: -6, 3: 5, 4: -5}, 38, I)],
                lower=[-I] * 5, upper=[I] * 5, integer=range(5), maximize=True)
    status, sol = run(store_of(**spec), road, {"linh.time_limit": "1"})
    assert status == 102
    assert sol is None or not sol.is_valid()


@pytest.mark.parametrize("road", ["single", "pmip 2"])
def test_solution_failing_its_verification_ends_with_an_error(tmp_path, monkeypatch, road):
    monkeypatch.chdir(tmp_path)
    # The optimum (1, 1) gives 0.1 + 0.2 = 0.30000000000000004 in the row: above 0.3 at a tolerance of 1e-20.
    spec = dict(cost=[1, 1], rows=[({0: 0.1, 1: 0.2}, -I, 0.3)], upper=[1, 1], integer=(0, 1), maximize=True)
    status, sol = run(store_of(**spec), road, {"linh.constraint_check_tolerance": "1e-20"})
    assert status == 101
    assert sol is None
    status, sol = run(store_of(**spec), road)
    assert status == 30 and sol.get_objective_value() == pytest.approx(2.0)


def store_of_mip(mip):
    return store_of(mip.cost, mip.rows, lower=mip.lo, upper=mip.up, integer=mip.ints, maximize=mip.maximize)


def test_seeded_random_mips_on_the_parallel_road(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    wrong = []
    for seed in range(99):
        mip = make_mip(seed)
        want, objective = expected(mip)
        road = ("pmip 2", "pmip 4", "pmip 8")[seed // 3 % 3]
        status, sol = run(store_of_mip(mip), road)
        got = sol.get_objective_value() if sol is not None and sol.is_valid() else None
        if status != want or (want == 30 and (got is None or abs(got - objective) > 1e-6 * max(1.0, abs(objective)))):
            wrong.append((seed, mip.kind, road, want, objective, status, got))
    assert not wrong


def market_split(seed, n=10, rows=2):
    """0-1 equality knapsacks sum_j a_ij x_j = floor(sum_j a_ij / 2), zero costs; those no point of the box meets."""
    import itertools
    import random

    rng = random.Random(seed)
    while True:
        a = [[rng.randint(0, 60) for _ in range(n)] for _ in range(rows)]
        rhs = [sum(r) // 2 for r in a]
        if not any(all(sum(c * v for c, v in zip(r, x)) == b for r, b in zip(a, rhs))
                   for x in itertools.product((0, 1), repeat=n)):
            return [({j: float(c) for j, c in enumerate(r) if c}, b, b) for r, b in zip(a, rhs)]


# The first: a model whose tree closes before the root worker's proof while
# the root's preprocessed search reports a point that does not carry back.
SPLIT = [({0: 19, 1: 33, 3: 28, 4: 5, 5: 33, 6: 47, 7: 42, 8: 27, 9: 24}, 129, 129),
         ({0: 2, 1: 35, 2: 21, 4: 9, 5: 28, 6: 59, 7: 36, 8: 8, 9: 45}, 121, 121)]


@pytest.mark.parametrize("road", ["pmip 2", "pmip 4", "pmip 8"])
def test_infeasible_knapsacks_answer_20_on_every_parallel_run(tmp_path, monkeypatch, road):
    monkeypatch.chdir(tmp_path)
    models = [SPLIT] + [market_split(seed) for seed in range(5)]
    statuses = collections.Counter()
    for k, rows in enumerate(models):
        for _ in range(12 if k == 0 else 4):
            status, sol = run(store_of([0.0] * 10, rows, upper=[1] * 10, integer=range(10)), road)
            statuses[status] += 1
            assert sol is None or not sol.is_valid()
    assert statuses == {20: 32}


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("case", CASES)
def test_verdicts_with_the_presolve_before_the_search(tmp_path, monkeypatch, road, case):
    # A presolved model found infeasible or unbounded is solved again as
    # given, so a parallel road runs two searches in one run; the time limit
    # bounds a second search that never ends.
    monkeypatch.chdir(tmp_path)
    spec, want, objective = CASES[case]
    status, sol = run(store_of(**spec), road, {"linh.plps_use": "true", "linh.time_limit": "10"})
    assert status == want
    if want == 30:
        assert sol is not None and sol.get_objective_value() == pytest.approx(objective, abs=1e-6)
    else:
        assert sol is None or not sol.is_valid()


# The presolve leaves an infeasible model whose verdict is checked on the model
# as given: a second parallel search in the same run. Then runs on one manager
# after it: each search starts with workers, nodes and verdicts of its own.
RESOLVED = [
    ("presolved infeasible, solved again as given",
     dict(cost=[1, -2, 2, -1, 2], rows=[({0: -3, 1: -3, 2: 2, 3: -1, 4: 2}, 6, I), ({0: -1, 2: -3, 3: 5, 4: -1}, 13, 13)],
          lower=[-1, 0, -2, 2, -3], upper=[-1, 0, 3, 3, 2], integer=(0, 1, 2, 3, 4)), 20, None),
    ("minimised after it", CASES["minimised"][0], 30, -11.0),
    ("maximised after it", CASES["maximised"][0], 30, 20.0),
    ("even row after it", CASES["even row, odd right-hand side"][0], 20, None),
]


@pytest.mark.parametrize("road", ["pmip 2", "pmip 4"])
def test_presolved_parallel_runs_on_one_manager_answer_in_time(tmp_path, monkeypatch, road):
    monkeypatch.chdir(tmp_path)
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    params = dict(ROADS[road], **{"linh.algorithm_enable": "true", "linh.plps_use": "true", "linh.time_limit": "5"})
    assert m.set_params(params)
    got, want = [], []
    try:
        for _ in range(3):
            for name, args, status, objective in RESOLVED:
                m.set_input_lp_storage(store_of(**args))
                start = time.monotonic()
                answer = m.run()
                sol = m.get_lp_solution(tsm.algorithm_type.linh)
                value = sol.get_objective_value() if answer == 30 and sol is not None else None
                got.append((name, answer, value, time.monotonic() - start < 2.5))
                want.append((name, status, objective, True))
    finally:
        m.stop()
    assert got == want
