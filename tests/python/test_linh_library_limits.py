"""LINH and PLPS on models where the solver library asserts or loses the
model's scale: huge bounds and borders, a range written as two rows, an
empty row under the barrier. Each case runs on its roads in a child
interpreter (an abort ends only the child) and must give the verdict named
with it, never a signal.

Roads: the store, both file formats with the engine's and the library's
reader, the presolve before LINH, the parallel MIP, castorel, and the
simplex and barrier solvers (which solve a MIP's relaxation)."""

import json
import math
import os
import shutil
import subprocess
import sys
import time

import pytest

import oracle_models as om
import oracle_roads as orr
from child_helpers import child_env

I = math.inf

# name: (cost, rows [(cells, lo, hi)], lo, up, integer columns, roads, status, objective)
CASES = {
    # x0 >= 3, x1 = 4, x0 + x1 <= 4; the row without cells holds 0
    "ipm_abort": ([0, 4], [({0: -1, 1: -1}, -4, I), ({}, -I, 23)], [3, 4], [I, 4], [],
                  ["linh_ipm", "linh_simplex", "linh", "linh_plps"], 20, None),
    # CglProbing asserted "up>down" on every MIP road
    "cglprobing_abort": ([3, 3], [({0: 9, 1: 8}, -I, 55)], [0, -1.5e17], [I, I], [1],
                         ["linh", "linh_plps", "linh_pmip2", "castorel", "linh_mps_own", "linh_mps_lib",
                          "linh_lp_own", "linh_lp_lib"], 30, -4.5e17),
    # x0 -> -inf is a ray; (-37958.6, 3, 0) is feasible
    "linh_parallel_rows_20": ([-8, 0, 0], [({0: -0.059292461431928296, 1: 80.11357785509539, 2: -297.626462270816}, 2491, I),
                                           ({0: -0.059292461431928296, 1: 80.11357785509539, 2: -297.626462270816}, -I, 2497)],
                              [-I, -3e19, -I], [I, 3, I], [],
                              ["linh", "linh_simplex", "linh_ipm", "linh_plps", "linh_lp_own", "linh_mps_own"], 22, None),
    # (34.25, 1, -100, 2.125, -100, 6) is feasible
    "linh_parallel_rows_20b": ([0, 0, 0, -9, 0, 0],
                               [({0: 7, 1: 5, 3: 1}, -22, I), ({0: -8, 4: -2, 5: 9}, -23, I), ({0: -8, 4: -2, 5: 9}, -I, -20),
                                ({1: 1, 2: 8, 4: -6}, -I, -23), ({1: -7, 3: -8}, -24, I), ({1: -7, 3: -8}, -I, -18)],
                               [0, -I, -1.5e18, -2, -I, -6], [I, 1, 0, I, I, 6], [],
                               ["linh", "linh_simplex", "linh_ipm", "linh_plps", "linh_lp_own", "linh_mps_own"],
                               30, -7.190217391304349e18),
    # x0 = -2500000000000011, x1 = 5, x2 in [-2, -1.8]; -2.6e10 was reported optimal
    "mip_suboptimal_huge_row": ([6, 0, 0], [({0: 4, 1: 7, 2: -5}, -1e16, 22)], [-I, 0, -2], [I, 5, -1], [0, 1],
                                ["linh", "linh_plps", "linh_pmip2", "castorel", "linh_mps_own", "linh_lp_own"],
                                30, -1.5000000000000066e16),
    # -2 x0 + 3 x1 + x2 in [9.2, 9.8] as two rows: the left side is whole; the search never ended
    "mip_split_rows": ([9, -5, 3], [({0: -2, 1: 3, 2: 1}, 9.2, I), ({0: -2, 1: 3, 2: 1}, -I, 9.8)],
                       [-I, -I, -I], [-1, 4, 7], [0, 1, 2],
                       ["linh", "linh_plps", "linh_pmip2", "linh_pmip8", "castorel", "linh_lp_own", "linh_mps_lib"],
                       20, None),
    # integer columns near 8.7e5 beside cells of 591: terms of 5e8 that cancel; the library's cuts cut off
    # the optimum 2325 (the search answered 2326)
    "mip_cancelling_terms_cut_off": ([591, -590, 591, -590], [({0: 591, 1: -590, 2: 591, 3: -590}, 2324.9, 1796173.9),
                                                              ({0: -15, 1: 15, 2: 15, 3: 5}, 17351320, 17351320)],
                                     [866100, 867567, 866100, 867568], [866106, 867573, 866102, 867570], [0, 1, 2, 3],
                                     ["linh", "linh_plps", "linh_pmip2", "castorel", "linh_mps_own", "linh_lp_own"],
                                     30, 2325.0),
    # the same as a MIP relaxation: the simplex and the barrier solve it (no whole value needed)
    "mip_split_rows_relaxed": ([9, -5, 3], [({0: -2, 1: 3, 2: 1}, 9.2, I), ({0: -2, 1: 3, 2: 1}, -I, 9.8)],
                               [-5, -5, 0], [-1, 4, 7], [0, 1, 2], ["linh_simplex", "linh_ipm"], 30, -44.666666666666667),
}

CHILD = r"""
import json, sys
import numpy as np
import oracle_models as om, oracle_roads as orr
import norlet.tesmire as tsm
model = om.from_json(sys.argv[1])
for road in json.loads(sys.argv[2]):
    if road == "castorel":
        from castorel import LinearModel, quicksum
        m = tsm.manager(); m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
        lm = LinearModel(m, model.name)
        lm.set_params({"linh.algorithm_enable": "true", "linh.time_limit": "20"})
        x = [lm.add_var("x%d" % j, tsm.var_type.integer if model.integer[j] else tsm.var_type.floating,
                        float(model.lo[j]), float(model.up[j])) for j in range(model.n)]
        for i in range(model.m):
            e = quicksum(float(model.a[i, j]) * x[j] for j in range(model.n) if model.a[i, j])
            if model.rlo[i] > -np.inf: lm.add_constraint(e >= float(model.rlo[i]))
            if model.rup[i] < np.inf: lm.add_constraint(e <= float(model.rup[i]))
        lm.minimize(quicksum(float(model.c[j]) * x[j] for j in range(model.n) if model.c[j]))
        status = lm.solve()
        obj = lm.get_objective_value() if status == 30 else None
        m.stop()
    else:
        status, obj, _, _, _ = orr.run_road(orr.ROAD_BY_NAME[road], model, ".", tsm, 20.0)
    print(json.dumps([road, status, obj]), flush=True)
"""


def run_roads(model, roads, folder, limit=20.0, prefix=()):
    """{road: (status, objective)}; a road on which the child died maps to its return code as text. The
    child runs each road with the time limit, under the command `prefix` (prlimit, say)."""
    out, left = {}, list(roads)
    child = CHILD.replace("tsm, 20.0)", "tsm, %r)" % limit).replace('"linh.time_limit": "20"', '"linh.time_limit": "%g"' % limit)
    while left:
        p = subprocess.run(list(prefix) + [sys.executable, "-c", child, om.to_json(model), json.dumps(left)], cwd=folder,
                           env=child_env(), capture_output=True, text=True, timeout=600)
        for line in p.stdout.splitlines():
            road, status, obj = json.loads(line)
            out[road] = (status, obj)
        done = [r for r in left if r in out]
        left = left[len(done):]
        if left:
            out[left[0]] = ("child ended with %s: %s" % (p.returncode, p.stderr.strip()[-200:]), None)
            left = left[1:]
    return out


def case_model(name):
    cost, rows, lo, up, ints = CASES[name][:5]
    n = len(cost)
    a = [[cells.get(j, 0.0) for j in range(n)] for cells, _, _ in rows]
    return om._model(name, "mip" if ints else "lp", "limits", cost, a, [r[1] for r in rows], [r[2] for r in rows],
                     lo, up, [j in ints for j in range(n)])


def assert_verdicts(model, roads, status, objective, folder):
    """Every road gives the status (and the objective, when one is named)."""
    got = run_roads(model, roads, folder)
    wrong = []
    for road in roads:
        s, obj = got[road]
        if s != status or (objective is not None and (obj is None or not math.isclose(obj, objective, rel_tol=1e-9))):
            wrong.append("%s: %s %s (expected %s %s)" % (road, s, obj, status, objective))
    assert not wrong, "\n".join(wrong)


@pytest.mark.parametrize("name", list(CASES))
def test_library_limits_give_the_right_verdict_on_every_road(name, tmp_path):
    _, _, _, _, _, roads, status, objective = CASES[name]
    assert_verdicts(case_model(name), roads, status, objective, str(tmp_path))


def test_plps_alone_refuses_bounds_its_library_aborts_on(tmp_path):
    # bounds of +-1e23 below PLPS's infinity (1e30); and a cell times a bound
    # of 3e21 (CoinPresolveImpliedFree asserted "fabs(tgtrow_rhs) <= large")
    huge = om._model("plps_alone", "lp", "limits", [8, 7, 0, 0], [[6, 4, 2, 8], [0, 0, -2, -2]], [-99, -13], [I, I],
                     [-I, 0, -1.5e23, -I], [1e23, I, I, I])
    product = om.from_json(om.to_json(huge))
    product.lo[2], product.up[0] = -1.5e15, 1e15
    product.a[0, 2], product.a[1, 2] = 2e6, -2e6
    for model in (huge, product):
        got = run_roads(model, ["plps", "linh_plps"], str(tmp_path))
        assert got["plps"][0] == 101, got
        assert got["linh_plps"][0] in (om.OPTIMUM, om.UNBOUNDED), got


def test_simplex_and_barrier_solve_a_mips_relaxation_and_say_so(tmp_path):
    import norlet.tesmire as tsm

    model = case_model("mip_split_rows_relaxed")
    for solver in ("simplex", "ipm"):
        m = tsm.manager()
        assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "true",
                       "log_file_name": str(tmp_path / ("run_%s.log" % solver))})
        m.set_params({"linh.algorithm_enable": "true", "linh.solver": solver})
        m.set_input_lp_storage(om.to_store(model, tsm))
        assert m.run() == 30
        x = list(m.get_lp_solution(tsm.algorithm_type.linh).get_full_x())
        m.stop()
        assert not om.point_problems(model, x, relax=True)
        assert om.point_problems(model, x, relax=False), "the relaxation's optimum is not whole here"


def test_a_near_limit_model_solved_unpresolved_says_why_without_an_error(tmp_path):
    import norlet.tesmire as tsm

    # a cell times a bound of 3e21, beyond what the presolve takes; and
    # bounds of 1e12, where the presolve's "unbounded" is not proven (max x0 = 2e12)
    beyond = om._model("beyond", "lp", "limits", [8, 7, 0, 0], [[6, 4, 2e6, 8], [0, 0, -2e6, -2]], [-99, -13], [I, I],
                       [-I, 0, -1.5e15, -I], [1e15, I, I, I])
    near = om._model("near", "lp", "limits", [-1, 0], [[1, 1]], [-I], [1e12], [0, -1e12], [I, 0])
    cases = [(beyond, 30, "PLPS presolve is skipped for model <beyond>: the cell 2e+06 of row 0 times the bound "
                          "1.5e+15 of column <x2> reaches 1e+16, beyond what the presolve takes"),
             (near, 30, "PLPS presolve kept model <near> as it is: it is solved unpresolved.")]
    for model, status, notice in cases:
        shutil.rmtree(tmp_path / "logs", ignore_errors=True)
        m = tsm.manager()
        assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "true"})
        m.set_params({"linh.algorithm_enable": "true", "linh.plps_use": "true"})
        m.set_input_lp_storage(om.to_store(model, tsm))
        assert m.run() == status, model.name
        m.stop()
        lines = [t for f in (tmp_path / "logs").glob("*.log") for t in f.read_text().splitlines()]
        assert any("{NOTIC}" in t and notice in t for t in lines), (model.name, lines)
        assert not [t for t in lines if "{ERROR}" in t], model.name
        assert any("{WARNG}" in t and "Unable to presolve model. Original LP model will be used" in t for t in lines)


def test_wide_integer_boxes_are_searched_within_an_address_space_limit(tmp_path):
    """14 columns, integer boxes of 2e6 values and more: the library's fast complete search dived for as many
    levels, each holding a copy of its factorisation, until an allocation under a 4 GB address space threw
    (101 "Solver library stopped with an exception" after 0.3 s). The model has points (the one below meets
    every row exactly); at a 2 s limit each road answers 102 (with or without a point) or a point."""
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("a sanitizer's shadow memory needs the address space unlimited")
    c = [0, 8, 2, -6, -2, -4, 0, -9, 6, -6, 5, -8, 9, -1]
    a = [[0, -6, 0, 0, 0, 10, -2, 10, 4, 0, 10, 0, 8, 0], [991, 0, 997, 0, 991, 0, 0, 0, 0, 997, 0, 0, 0, 0],
         [1021, 997, 1021, 0, 1009, 991, 997, 997, 0, 1009, -1013, 997, 997, 0],
         [0, 1021, 0, 1009, 1009, -983, -983, 0, 0, 0, 0, -1013, -1013, 1009],
         [1, 0, 0.5, 0, 1, 1, -0.5, 0, 0, 0, 1.5, 0, 0, -0.5], [-0.5, 0, 0, 0, -0.5, 0, 0, 0, -0.5, 0, 0, 1.5, 2.5, 0]]
    big = 1e6
    model = om._model("wide_boxes", "mip", "limits", c, a, [134, 33739, 52216, 24951, -I, -I],
                      [I, 33739, 52216, 25951, 42.37, -18.8],
                      [-big, -16, -10, -I, -big, -big, -12, -big, -big, -big, 0, -I, -I, -11],
                      [big, 7, 15, I, big, big, 2, big, big, big, I, I, I, 10], [True] * 12 + [False] * 2)
    from fractions import Fraction as F
    witness = [-5448, -16, -10, 1389845, -1000000, -1000000, -12, 999999, 999999, 999441, 1336996, 3529912,
               F(-2164727538, 997), 10]
    for row, lo, up in zip(a, model.rlo, model.rup):
        act = sum(F(v) * w for v, w in zip(row, witness))
        assert (lo == -I or act >= F(lo)) and (up == I or act <= F(up))
    roads = ["linh", "linh_pmip2"]
    t0 = time.monotonic()
    got = run_roads(model, roads, str(tmp_path), limit=2.0, prefix=["prlimit", "--as=4000000000"])
    assert time.monotonic() - t0 < 30
    assert all(got[r][0] in (om.FEASIBLE, om.TIMEOUT, om.OPTIMUM) for r in roads), got


def test_cancelling_terms_do_not_end_the_process(tmp_path):
    """Integer columns near 9e5 beside cells of 757, maximised: terms of 6.8e8 that cancel. The library's RINS
    asserted in its primal ("reducedCost(bestSequence) > 0.0"), which ended the process; the search starts
    those columns at 0 and answers the optimum -1230 (every point of the box enumerated below)."""
    import itertools

    import numpy as np

    a = [[757, -756, 757, -756], [9, -6, 0, 3]]
    model = om._model("cancelling_terms", "mip", "limits", [-4, 2, 5, -3], a, [-45448330.4, 5412696], [-673.4, 5412696],
                      [902701, 903896, 902699, 903896], [902708, 903897, 902703, 903903], [True] * 4, maximize=True)
    best = max(int(np.dot(model.c, x)) for x in itertools.product(*[range(int(l), int(u) + 1)
                                                                      for l, u in zip(model.lo, model.up)])
               if all(model.rlo[i] <= np.dot(a[i], x) <= model.rup[i] for i in range(2)))
    assert best == -1230
    # with both gaps 0, on the roads of oracle_lattice, each in a child
    child = ("import json, sys\nimport oracle_models as om, oracle_roads as orr, oracle_lattice as ol\n"
             "import norlet.tesmire as tsm\nmodel = om.from_json(sys.argv[1])\n"
             "print(json.dumps(orr.run_road(ol.ROAD_BY_NAME[sys.argv[2]], model, '.', tsm)[:2]), flush=True)\n")
    for road in ("linh", "linh_presolve_off", "linh_pmip2", "linh_mps_own", "linh_castorel"):
        p = subprocess.run([sys.executable, "-c", child, om.to_json(model), road], cwd=str(tmp_path),
                           env=child_env(), capture_output=True, text=True, timeout=300)
        assert p.returncode == 0, (road, p.returncode, p.stderr[-300:])
        assert json.loads(p.stdout.splitlines()[-1]) == [30, -1230.0], road
