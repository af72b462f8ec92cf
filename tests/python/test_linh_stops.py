"""Runs of LINH's MIP roads ended early: stop() from another thread in the
first 50 ms, and the parallel road's time and node limits. A stopped run
answers 102 however early the stop comes, or the optimum when the search
ended first; a point it reports fits the model."""
import math
import pathlib
import random
import threading
import time

import pytest

import norlet.tesmire as tsm

from test_linh_solve import store_of
from test_pmip_verdicts import steiner_cover

I = math.inf
ROADS = {
    "single": {},
    "plps_use": {"linh.plps_use": "true"},
    "pmip 2": {"linh.pmip_use": "true", "linh.pmip_threads": "2"},
    "pmip 4": {"linh.pmip_use": "true", "linh.pmip_threads": "4"},
}


def market_split(seed, rows=3, cols=24):
    """Rows of random weights, each equal to half its sum with a slack pair:
    the search for a point with both slacks 0 takes long."""
    rng = random.Random(seed)
    n = cols + 2 * rows
    cost = [0.0] * cols + [1.0] * (2 * rows)
    spec_rows = []
    for i in range(rows):
        a = {j: float(rng.randint(0, 99)) for j in range(cols)}
        coefs = {j: v for j, v in a.items() if v}
        coefs[cols + 2 * i] = 1.0
        coefs[cols + 2 * i + 1] = -1.0
        b = math.floor(sum(a.values()) / 2)
        spec_rows.append((coefs, b, b))
    return dict(cost=cost, rows=spec_rows, upper=[1.0] * cols + [I] * (2 * rows), integer=range(cols))


def knapsack():
    return dict(cost=[-1, -2, -3, -1], rows=[({0: 1, 1: 1, 2: 1, 3: 1}, -I, 5), ({1: 1, 2: 1}, -I, 3)],
                upper=[3, 3, 3, 3], integer=(0, 1, 2, 3))


def fits(spec, x, tol=1e-6):
    lower = spec.get("lower") or [0.0] * len(spec["cost"])
    if any(v < l - tol or v > u + tol for v, l, u in zip(x, lower, spec["upper"])):
        return False
    if any(abs(x[j] - round(x[j])) > tol for j in spec["integer"]):
        return False
    return all(left - tol <= sum(a * x[j] for j, a in coefs.items()) <= right + tol for coefs, left, right in spec["rows"])


def run(spec, road, extra=None, stop_after=None, logged=False):
    """The run's answer; with logged, its log files' lines under "log"."""
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "true" if logged else "false"})
    params = {"linh.algorithm_enable": "true", "linh.time_limit": "60"}
    params.update(ROADS[road])
    params.update(extra or {})
    assert m.set_params(params)
    m.set_input_lp_storage(store_of(**spec))
    out = {}
    # stop() after the run's end drops its solution: a run that ends first
    # is read before the stop.
    lock = threading.Lock()

    def go():
        t0 = time.monotonic()
        status = int(m.run())
        with lock:
            out["status"] = status
            # A stop that lands before run() begins leaves nothing to run: 0,
            # and LINH did not run.
            out["ran"] = m.has_run(tsm.algorithm_type.linh)
            out["seconds"] = time.monotonic() - t0
            sol = m.get_lp_solution(tsm.algorithm_type.linh)
            out["x"] = [sol.get_x(j) for j in range(sol.get_x_size())] if sol is not None and sol.is_valid() else None
            out["objective"] = sol.get_objective_value() if out["x"] is not None else None

    if stop_after is None:
        go()
    else:
        th = threading.Thread(target=go)
        th.start()
        time.sleep(stop_after)
        with lock:
            if "status" not in out:
                m.stop()
        th.join(60)
        assert not th.is_alive()
    m.stop()
    if logged:
        out["log"] = [line for f in pathlib.Path("logs").glob("*.log") for line in f.read_text().splitlines()]
    return out


MODELS = {"market split": market_split(11), "steiner cover": steiner_cover(4), "knapsack": knapsack()}
OPTIMA = {"knapsack": -11.0}


@pytest.mark.timed
@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("model", MODELS)
def test_stop_in_the_first_50_ms_answers_102_or_the_optimum(tmp_path, monkeypatch, road, model):
    monkeypatch.chdir(tmp_path)
    spec = MODELS[model]
    for delay in (0.0, 0.005, 0.02, 0.05):
        r = run(spec, road, stop_after=delay)
        where = "%s, stop at %g s" % (road, delay)
        if r["status"] == 0 and not r["ran"]:
            continue
        assert r["status"] in (102, 30), where
        if r["status"] == 30:
            assert model in OPTIMA, where + ": the search cannot end this early"
            # None: the run ended between the last look and the stop, which dropped its solution.
            assert r["objective"] is None or r["objective"] == pytest.approx(OPTIMA[model], abs=1e-6), where
        if r["x"] is not None:
            assert fits(spec, r["x"]), where
            assert r["objective"] == pytest.approx(sum(c * v for c, v in zip(spec["cost"], r["x"])), abs=1e-6), where


@pytest.mark.timed
@pytest.mark.parametrize("road", ["pmip 4", "single"])
@pytest.mark.parametrize("limit", [0.05, 0.3])
def test_a_time_limit_below_1_s_is_1_s_on_the_parallel_road(tmp_path, monkeypatch, limit, road):
    """The parallel road raises the limit to 1 s and says so; the single road
    stops on the limit as given. The model does not end by itself in 1 s."""
    monkeypatch.chdir(tmp_path)
    r = run(steiner_cover(4), road, {"linh.time_limit": str(limit)}, logged=True)
    floor = "Node time limit (currently %.3f) cannot be less than 1 sec." % limit
    raised = road != "single"
    assert r["status"] == 102
    assert any(floor in line for line in r["log"]) == raised
    if raised:
        assert 0.95 <= r["seconds"] < 1.5, r["seconds"]
    else:
        assert r["seconds"] < limit + 0.25, r["seconds"]


@pytest.mark.timed
def test_parallel_node_limit_counts_the_trees_node_ids_not_the_searches_nodes(tmp_path, monkeypatch):
    """linh.pmip_node_limit bounds the ids of the tree's nodes whose results
    came in, not the branch-and-bound nodes of the root's and the nodes'
    searches: this tree keeps its one node, so a limit of 3, which the root's
    search passes at once, lets the run go on to its time limit."""
    monkeypatch.chdir(tmp_path)
    spec = steiner_cover(4)
    r = run(spec, "pmip 4", {"linh.pmip_node_limit": "3", "linh.time_limit": "2"}, logged=True)
    assert r["status"] == 102 and r["seconds"] >= 1.9, r["seconds"]
    assert not any("MIP node limit (3): scheduler will be terminated." in line for line in r["log"])
    assert r["x"] is not None and fits(spec, r["x"])


@pytest.mark.timed
def test_seeded_mips_stopped_at_random_times_answer_102_or_their_verdict(tmp_path, monkeypatch):
    """Generated MIPs of known verdict (feasible, infeasible, unbounded, and
    0-1 equality knapsacks without a point), each on one road, stopped 0-50 ms
    in (a third at once, a third in the first 3 ms): every answer is 102 or
    the verdict, with the optimum's value when it is read."""
    from pmip_random_mip import expected, make_mip
    from test_pmip_verdicts import market_split as split_rows

    monkeypatch.chdir(tmp_path)
    rng = random.Random(95)
    cases = []
    for seed in range(36):
        mip = make_mip(seed)
        spec = dict(cost=mip.cost, rows=mip.rows, lower=mip.lo, upper=mip.up, integer=mip.ints, maximize=mip.maximize)
        cases.append((spec,) + expected(mip))
    for seed in range(12):
        rows = split_rows(seed, n=14)
        cases.append((dict(cost=[0.0] * 14, rows=rows, upper=[1.0] * 14, integer=range(14)), 20, None))
    roads = list(ROADS)
    wrong, stopped = [], 0
    for k, (spec, want, objective) in enumerate(cases):
        road = roads[k % len(roads)]
        delay = rng.choice([0.0, rng.uniform(0.0, 0.003), rng.uniform(0.0, 0.05)])
        r = run(spec, road, stop_after=delay)
        if r["status"] == 0 and not r["ran"]:
            continue
        got = r["objective"]
        stopped += r["status"] == 102
        if r["status"] not in (102, want) or (r["status"] == 30 and got is not None and
                                              abs(got - objective) > 1e-6 * max(1.0, abs(objective))):
            wrong.append((k, road, round(delay, 4), want, objective, r["status"], got))
    assert not wrong
    assert stopped >= 5, "the stops land in runs"


# LPs and QPs (seeded) whose simplex stopped by a limit sat outside their
# rows, and a MIP near the library's limits stopped at 1 ms whose point
# missed a row by 3e9: that point was handed back with 102
LIMITED = [("lp", 0), ("lp", 2), ("lp", 4), ("lp", 12), ("lp", 16), ("qp", 0), ("qp", 1), ("qp", 5), ("mip", 248)]
LIMITS = [("linh.simplex_iteration_limit", "0"), ("linh.simplex_iteration_limit", "1"),
          ("linh.simplex_iteration_limit", "3"), ("linh.qp_iteration_limit", "1"), ("linh.time_limit", "0"),
          ("linh.time_limit", "0.001")]


@pytest.mark.parametrize("road", ["linh", "linh_plps", "linh_mps_lib", "linh_ipm"])
def test_a_solve_ended_by_a_limit_hands_back_no_point_off_its_rows(tmp_path, road):
    import dataclasses

    import oracle_models as om
    import oracle_roads as orr

    base = orr.ROAD_BY_NAME[road]
    wrong = []
    for kind, index in LIMITED:
        if kind not in base.kinds:
            continue
        model = om.make_model(kind, index, seed=7)
        for key, value in LIMITS:
            limited = dataclasses.replace(base, params=dict(base.params, **{key: value}))
            status, obj, x, _, _ = orr.run_road(limited, model, str(tmp_path), tsm,
                                                float(value) if key == "linh.time_limit" else 10.0)
            problems = om.point_problems(model, x, kind in base.relax) if x is not None else []
            if status not in (102, 30, 10, 20, 22) or problems:
                wrong.append("%s%d %s=%s: %s %s" % (kind, index, key, value, status, problems[:2]))
    assert not wrong, "\n".join(wrong)


# Unbounded MIPs (seeded, index and seed): the check of the relaxation
# stopped by the iteration limit was taken for no verdict, and the search on
# the unbounded relaxation answered 20, or 30 at one of its points; the search
# for a point that settles an unbounded relaxation, ended by the node limit,
# was taken for a proof that there is none (20)
UNBOUNDED_MIPS = [(112, 7), (148, 7), (264, 7), (276, 7), (298, 7), (352, 7), (4, 23)]
MIP_LIMITS = [("linh.simplex_iteration_limit", "0"), ("linh.simplex_iteration_limit", "1"),
              ("linh.simplex_iteration_limit", "3"), ("linh.mip_max_nodes", "0"), ("linh.mip_max_nodes", "1"),
              (None, None)]


@pytest.mark.parametrize("road", ["linh", "linh_mps_own"])
def test_an_unbounded_mip_at_a_limit_answers_102_or_22(tmp_path, road):
    import dataclasses

    import oracle_models as om
    import oracle_roads as orr

    base = orr.ROAD_BY_NAME[road]
    wrong = []
    for index, seed in UNBOUNDED_MIPS:
        model = om.make_model("mip", index, seed=seed)
        for key, value in MIP_LIMITS:
            params = dict(base.params, **({key: value} if key else {}))
            status = orr.run_road(dataclasses.replace(base, params=params), model, str(tmp_path), tsm, 10.0)[0]
            if status not in (102, 22) or (status == 102 and key is None):
                wrong.append("mip%d (seed %d) %s=%s: %s" % (index, seed, key, value, status))
    assert not wrong, "\n".join(wrong)
