"""Every LP road of the engine against the oracle (oracle_models,
oracle_roads): a seeded slice of every LP, MIP, QP and semi-continuous
family on each road,
models whose verdicts went wrong before, and numbers no solver can take in
model files. bench/bench_oracle.py runs the full counts.

A road fails on a wrong verdict, an optimum whose point fails the checks, or
no answer (0) on these small models; a 101 outside the road's known
refusals is printed."""

import math

import numpy as np
import pytest

import oracle_models as om
import oracle_roads as orr

# models per family and kind in the slice (families take turns); grow or shrink here
PER_FAMILY = {"lp": 3, "mip": 3, "qp": 2, "semi": 3}
SEED = 0
FAILING = ("wrong", "bad_point", "unknown")


@pytest.fixture(scope="module")
def slice_models():
    """(model, truth, relaxed truth) per kind, the truths found before any
    engine run."""
    out = {}
    for kind, per in PER_FAMILY.items():
        models = [om.make_model(kind, i, SEED) for i in range(per * len(om.FAMILIES[kind]))]
        out[kind] = [(m, om.truth_of(m), om.truth_of(m, relax=True) if kind in ("mip", "semi") else None)
                     for m in models]
    return out


def run_cases(road, cases, folder):
    """Runs (model, truth, relaxed truth) cases; the failing ones and the
    unexpected refusals as texts."""
    failures, refusals = [], []
    for model, truth, relaxed in cases:
        o = orr.judge_run(road, model, relaxed if model.kind in road.relax else truth,
                          *orr.run_road(road, model, folder))
        text = "%s %s: %d (%s) %s" % (model.name, model.family, o.status, o.category, o.detail)
        if o.category in FAILING:
            failures.append(text + "\n" + om.describe(model))
        elif o.category == "refused" and not o.expected_refusal:
            refusals.append(text)
    return failures, refusals


@pytest.mark.parametrize("road", [r.name for r in orr.ROADS])
def test_seeded_families_agree_with_the_oracle(road, slice_models, tmp_path):
    r = orr.ROAD_BY_NAME[road]
    cases = [c for kind in r.kinds for c in slice_models[kind]]
    failures, refusals = run_cases(r, cases, str(tmp_path))
    if refusals:
        print("refused:\n" + "\n".join(refusals))
    assert not failures, "\n".join(failures)


I = math.inf


def known(name, cost, rows, lo, up, ints=(), q=None, maximize=False, offset=0.0):
    """A hand-made model: rows as ({column: cell}, left, right)."""
    n = len(cost)
    a = [[cells.get(j, 0.0) for j in range(n)] for cells, _, _ in rows]
    integer = [j in ints for j in range(n)]
    return om._model(name, "qp" if q is not None else "mip" if ints else "lp", "known", cost, a,
                     [r[1] for r in rows], [r[2] for r in rows], lo, up, integer,
                     q=None if q is None else np.array(q, float), maximize=maximize, offset=offset)


KNOWN = [
    known("unbounded MIP, integer column in no row", [-1, 0], [({1: 1}, -I, 1)], [0, 0], [I, 1], ints=(0,)),
    # 2 x0 + 2 x1 = 3 has no integer point
    known("infeasible MIP, parity", [1, 1], [({0: 2, 1: 2}, 3, 3), ({0: 1, 1: -1}, -I, 4)], [0, 0], [5, 5],
          ints=(0, 1)),
    # free integer columns: a search never ends, the row's parity proves it
    known("infeasible MIP, parity of free columns", [-1, 0], [({0: 2, 1: -2}, 1, 1)], [-I, -I], [I, I], ints=(0, 1)),
    # x2 is fixed at 1: 2 x0 = 1 is left
    known("infeasible MIP, parity beside a fixed column", [1, 1, 0], [({0: 2, 1: 4, 2: 3}, 4, 4)], [-I, 0, 1],
          [I, 3, 1], ints=(0, 1)),
    known("MIP whose even cells meet an even side", [1, 1], [({0: 2, 1: 4}, 6, 6)], [0, 0], [5, 5], ints=(0, 1)),
    known("infeasible MIP, equality rows", [6, 3, 5, -3, 2, -6],
          [({1: 1, 3: -3}, 15, 15), ({0: 5, 1: -3, 3: -4, 4: 3}, 17, 17)], [-2, 0, 0, -1, -1, -1],
          [0, 9, 5, 8, 7, 1], ints=(0, 2, 3, 5)),
    known("column bounds the wrong way round", [1, 1, 2, 3],
          [({1: 1, 2: 1, 3: 1}, 2, I), ({1: 1, 2: -1, 3: 1}, -I, 1), ({0: 1, 3: 1}, 1, I)], [2, 0, 0, 0],
          [1, 4, 4, 4]),
    known("LP with optimum -93.9", [-2, -1, -3, -4, 4, -5], [({0: -5, 1: 2, 3: -3, 4: 5}, -7, I)],
          [-3, 0, -0.5, -0.5, -2, -4], [I, 9, 3.5, 5.5, 5, 9]),
    known("unbounded LP along an equality row", [0.7, -1.2, 6.1, -2.9], [({0: -1, 1: 6, 3: -4}, -8, -8)],
          [0, 0, 0, -I], [7, I, 6, I]),
    # x3 goes down without end; the row only loosens
    known("unbounded MIP, ray down", [0, -8, 0, 4], [({0: -8, 1: -5, 2: 7, 3: 1}, -I, -15)], [-5, -I, -I, -I],
          [2, I, 5, 0], ints=(0, 1, 2, 3)),
    # x1 is held at 0 by its row and bound; x0 grows without end
    known("unbounded LP with a column held by its row", [-6, 0], [({0: -6}, -I, 12), ({1: 2}, 0, I)], [-I, -1],
          [I, 0]),
    # the optimum 43 takes x2, x3, x4; 39 (x0, x1, x4) is not the best
    known("binary knapsack", [-19, -17, -11, -29, -3], [({0: 7, 1: 15, 2: 3, 3: 18, 4: 1}, -I, 24)], [0] * 5,
          [1] * 5, ints=range(5)),
    known("infeasible MIP, fractional box", [-2, 0, 0], [({2: 2}, -26, -26)], [-I, -1.8, -I], [I, -1.2, I],
          ints=(0, 1, 2)),
    # x0 and x1 grow together along the equality row; the presolve's dual step undid to a vertex
    known("unbounded LP along a doubleton equality", [-2, 0, -4, 6, 0],
          [({0: 9, 1: -2, 4: -7}, 114, I), ({0: 2, 1: -9}, -55, -55), ({2: -9}, 20, 20), ({2: 4, 3: -4, 4: 5}, -29, -23)],
          [4, 1, -I, 1, 1], [I, I, I, I, 8]),
    # a row and its copy that miss by 1.2e-6 beside cells that span 1e7: CLP's dual ends on its errors
    known("infeasible LP whose solve CLP's errors stop", [5, -5, 0, 1, -4, -8],
          [({1: -1.0, 3: -8.0, 5: -7.0}, -I, -40.75), ({1: 5.0, 2: -7.0, 4: -7.0, 5: -7.0}, 23, 27),
           ({0: -8.0, 1: -5.0}, -37, -30), ({2: 3.0}, -5, I), ({1: 1.0, 3: 8.0, 5: 7.0}, -I, 40.74999878555536),
           ({1: 10000.0, 5: 0.001}, -I, 80001.01999999999)], [0, 4, -2, -10, 0, 0], [10, 8, 2, 10, 0, 10]),
    known("LP with an objective constant", [1, -1], [({0: 1, 1: 1}, -I, 4)], [0, 0], [3, 3], offset=15.0),
    known("maximised MIP with an objective constant", [3, 2], [({0: 2, 1: 3}, -I, 12)], [0, 0], [5, 5],
          ints=(0, 1), maximize=True, offset=-15.0),
    # the linear part alone is unbounded in x1; the quadratic term holds it
    known("QP bounded by its quadratic term", [0, -1], [({0: 1}, -I, 1)], [-I, -I], [I, I],
          q=[[2.0, 0.0], [0.0, 2.0]]),
    # min x0^2 + x1^2 - 3 x0 over a box: the optimum is inside, not at a vertex
    known("QP with an inner optimum", [-3, 0], [({0: 1, 1: 1}, -I, 4)], [0, 0], [4, 4],
          q=[[2.0, 0.0], [0.0, 2.0]]),
]


# no rows or no cells at all: the columns alone make the model, which LINH
# solves (a refusal is not enough)
WITHOUT_CELLS = [
    known("LP without rows", [4], [], [1], [I]),
    known("LP whose only row holds no cell", [1, -1], [({}, -I, 3)], [-2, 0], [I, 5]),
    known("LP whose only row 0 >= 1 holds no cell", [1], [({}, 1, I)], [-2], [I]),
    known("LP whose rows hold no cell, one 0 <= -1", [1, -1], [({}, -1, 4), ({}, -I, -1)], [-2, 0], [3, 5]),
    # no integer lies in [0.2, 0.8]: the search must not end at 0 or 1
    known("MIP without rows, fractional box", [2], [], [0.2], [0.8], ints=(0,)),
]
KNOWN += WITHOUT_CELLS


@pytest.mark.parametrize("case", WITHOUT_CELLS, ids=[m.name for m in WITHOUT_CELLS])
def test_linh_solves_models_without_cells(case, tmp_path):
    truth = om.truth_of(case)
    relaxed = om.truth_of(case, relax=True) if case.kind == "mip" else None
    roads = [r for r in orr.roads_for(case.kind) if r.algo == "linh"]
    wrong = []
    for road in roads:
        o = orr.judge_run(road, case, relaxed if case.kind in road.relax else truth,
                          *orr.run_road(road, case, str(tmp_path)))
        if o.category != "agree" and not (o.expected_refusal and case.kind in road.relax):
            wrong.append("%s: %d (%s) %s" % (road.name, o.status, o.category, o.detail))
    assert not wrong, "\n".join(wrong)


# rows that hold no cell: one answer on every road, VORN's and LINH's, store,
# file and castorel (VORN refuses a store without any row, not these)
ROWS_WITHOUT_CELLS = [c for c in WITHOUT_CELLS if c.m]


@pytest.mark.parametrize("case", ROWS_WITHOUT_CELLS, ids=[m.name for m in ROWS_WITHOUT_CELLS])
def test_rows_without_cells_answer_alike_on_every_road(case, tmp_path):
    truth = om.truth_of(case)
    roads = orr.roads_for("lp") + [orr.ROAD_BY_NAME["linh_castorel"], orr.ROAD_BY_NAME["vorn_castorel"]]
    answers = {}
    for road in roads:
        o = orr.judge_run(road, case, truth, *orr.run_road(road, case, str(tmp_path)))
        # PLPS presolves: one that leaves nothing of the model says so with 101
        if not (road.presolve_only and o.expected_refusal):
            answers[road.name] = (o.status, o.category, o.detail)
    assert all(c == "agree" for _, c, _ in answers.values()), {k: v for k, v in answers.items() if v[1] != "agree"}
    assert len({s for s, _, _ in answers.values()}) == 1, answers


@pytest.mark.parametrize("case", KNOWN, ids=[m.name for m in KNOWN])
def test_models_that_went_wrong_before(case, tmp_path):
    truth = om.truth_of(case)
    relaxed = om.truth_of(case, relax=True) if case.kind == "mip" else None
    failures = []
    for road in orr.roads_for(case.kind):
        f, _ = run_cases(road, [(case, truth, relaxed)], str(tmp_path))
        failures += ["%s: %s" % (road.name, t.split("\n")[0]) for t in f]
    assert not failures, "\n".join(failures)


# min -x - y over x, y in [0, 3] with x + y >= 1 and the spoilt cell
SPOILT_MPS = """NAME          SPOILT
ROWS
 N  obj
 G  r0
 G  r1
COLUMNS
    x         obj       -1.0   r0        {cell}
    x         r1        -1.0
    y         obj       -1.0   r0        1.0
    y         r1        -1.0
RHS
    rhs       r0        1.0    r1        -4.0
BOUNDS
 UP bnd       x         3.0
 UP bnd       y         3.0
ENDATA
"""


@pytest.mark.parametrize("cell", ["nan", "inf", "-inf", "1e400"])
@pytest.mark.parametrize("road", ["vorn_mps", "linh_mps_own", "linh_mps_lib"])
def test_numbers_no_solver_can_take_in_a_file_are_refused(tmp_path, road, cell):
    # the same numbers in a store are refused with 101 on every road
    import norlet.tesmire as tsm

    path = tmp_path / "spoilt.mps"
    path.write_text(SPOILT_MPS.format(cell=cell))
    r = orr.ROAD_BY_NAME[road]
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "lp": str(path)})
    assert m.set_params({r.algo + ".algorithm_enable": "true", **r.params})
    code = m.run()
    m.stop()
    assert code == om.REFUSED


# two nearly parallel equality rows over free columns, held by a point near
# (9.3e11, 8.8e10), which HiGHS calls infeasible (a wide-scale LP of the
# generator); beside them exactly parallel rows that do miss
NEAR_PARALLEL = [({0: 0.00013258237459598822, 1: -0.001409412827424588}, 0.009992824013410999, 0.009992824013410999),
                 ({0: 0.037521317832955176, 1: -0.39886920728935366}, 8.484021959899174, 8.484021959899174)]
MISSING = [({0: 1, 1: -1}, 1, 1), ({0: 2, 1: -2}, 3, 3)]
INFEASIBLE_FROM_HIGHS = [
    (known("LP, nearly parallel equalities", [1, 0], NEAR_PARALLEL, [-I, -I], [I, I]), om.OPTIMUM),
    (known("LP, unbounded along nearly parallel equalities", [0, 0, -1], NEAR_PARALLEL, [-I, -I, 0], [I, I, I]),
     om.UNBOUNDED),
    # the integer column is in no row: feasible as the relaxation is
    (known("MIP, nearly parallel equalities", [0, 0, 1], NEAR_PARALLEL, [-I, -I, 0], [I, I, 3], ints=(2,)), None),
    (known("LP, parallel equalities that miss", [1, 0], MISSING, [-I, -I], [I, I]), om.INFEASIBLE),
    (known("MIP, parallel equalities that miss", [0, 0, 1], MISSING, [-I, -I, 0], [I, I, 3], ints=(2,)),
     om.INFEASIBLE),
]


@pytest.mark.parametrize("case,verdict", INFEASIBLE_FROM_HIGHS, ids=[c[0].name for c in INFEASIBLE_FROM_HIGHS])
def test_an_infeasible_verdict_of_highs_is_judged_by_the_exact_truth(case, verdict):
    assert om.truth_of(case).status == om.INFEASIBLE
    roads = orr.roads_for(case.kind)
    truths = orr.truths_for(case, roads)
    for road in roads:
        t = truths[road.name]
        relax = case.kind in road.relax
        if verdict is not None or relax:
            # a relaxation is the LP of the same rows
            assert t.status == (verdict or om.OPTIMUM), (road.name, t.how)
        else:
            # no exact MIP optimum: undecided, with a point that holds
            assert t.status == om.UNKNOWN and not om.point_problems(case, t.x), (road.name, t.how)
        o = orr.judge_run(road, case, t, om.INFEASIBLE, None, None)
        # the library's readers read such nearly parallel rows a rounding off
        wrong = "wrong" if road.exact_reader else "open"
        assert o.category == ("agree" if verdict == om.INFEASIBLE else wrong), (road.name, o.detail)
    if verdict == om.OPTIMUM:
        x = truths["linh"].x
        assert orr.judge_run(orr.ROAD_BY_NAME["linh"], case, truths["linh"], om.OPTIMUM, case.objective(x),
                             x).category == "agree"


def test_an_unbounded_verdict_of_highs_on_rows_parallel_but_for_rounding_is_open():
    # x2 and x3 meet the two rows in the same ratio but for 3e-17: along them
    # a ray holds to the checks' tolerance, and the exact optimum -2.57e11 too
    case = known("LP, rows parallel but for rounding",
                 [17868.47518990917, -0.024587395738888553, -2404.144609020673, 1001.3676344610925],
                 [({1: 17.113303462667055, 2: 2030009.5845902306, 3: -1691067.9066701552}, 35895.722965396446,
                   35895.722965396446),
                  ({0: 32.569823784692595, 2: 0.9030844230055959, 3: -0.7523004306734679}, 0.029485788493516987,
                   0.029485788493516987)],
                 [0.00047597793933771204, 972.20544436076, -I, -I], [0.0010471514665429664, 2430.5136109019, I, I])
    assert om.truth_of(case).status == om.UNBOUNDED
    assert om.exact_lp_truth(case).status == om.OPTIMUM
    roads = orr.roads_for("lp")
    truths = orr.truths_for(case, roads)
    for road in roads:
        assert truths[road.name].status == om.UNKNOWN, (road.name, truths[road.name].how)
        assert orr.judge_run(road, case, truths[road.name], om.UNBOUNDED, None, None).category == "open"


# LPs whose optimum HiGHS misses: wide-scale ones, optimal at points of 1e13
# to 1e19 where it says unbounded, and one with a cell of 1.5e17 split into
# ranges where it says 7626.09; glpsol --exact misses the first three too.
# On the last two HiGHS's better points hold the rows to rounding only (the
# vertices enumerated exactly give the same optimum)
EXACT_OPTIMA = [(41, 1677, -3.3639640481391336e16), (41, 1607, -6.619114821874661e18),
                (41, 557, 1.3265462356619693e17), (41, 909, 78.9), (21, 171, -66.1984520074584)]


@pytest.mark.parametrize("seed,index,optimum", EXACT_OPTIMA, ids=["lp%d_%d" % e[:2] for e in EXACT_OPTIMA])
def test_lp_optima_are_settled_by_the_exact_simplex(seed, index, optimum):
    case = om.make_model("lp", index, seed)
    reference = om.truth_of(case)
    assert reference.status != om.OPTIMUM or not om.close(reference.obj, optimum)
    # a presolve claims no optimum
    roads = [r for r in orr.roads_for("lp") if not r.presolve_only]
    truths = orr.truths_for(case, roads)
    for road in roads:
        t = truths[road.name]
        assert t.status == om.OPTIMUM and om.close(t.obj, optimum, 1e-12), (road.name, t.how)
        assert orr.judge_run(road, case, t, om.OPTIMUM, t.obj, t.x).category == "agree"
        if reference.status == om.OPTIMUM:
            assert orr.judge_run(road, case, t, om.OPTIMUM, reference.obj, reference.x).category != "agree"
        else:
            # the library's readers read these models a rounding off
            want = "wrong" if road.exact_reader or not om.at_risk(case) else "open"
            assert orr.judge_run(road, case, t, reference.status, None, None).category == want


def test_a_milp_optimum_whose_point_misses_its_rows_is_no_truth():
    # seed 41's mip782: milp's 52 sits at a point 3 off an equality row; the
    # other presolve setting finds 32, as glpsol does
    case = om.make_model("mip", 782, 41)
    saved = om.SCIPY_OPTIONS["presolve"]
    assert om.point_problems(case, om._milp(case, om._min_cost(case)).x)
    assert om.SCIPY_OPTIONS["presolve"] == saved
    t = om.truth_of(case)
    assert t.status == om.OPTIMUM and om.close(t.obj, 32.0), t.how
    assert not om.point_problems(case, t.x)


@pytest.mark.parametrize("seed,index,road,category", [
    # every road and HiGHS find -314.72511 where the exact optimum is
    # -314.7237: its rows are dependent but for their rounding
    (22, 464, "vorn_dual", "open"),
    (22, 464, "linh", "open"),
    # a knife edge: bounded a rounding off some numbers, unbounded on the
    # file's doubles, which both readers load
    (21, 389, "linh_mps_lib", "agree"),
    (21, 389, "linh_mps_own", "agree"),
])
def test_verdicts_that_turn_on_roundings_are_open(seed, index, road, category, tmp_path):
    case = om.make_model("lp", index, seed)
    r = orr.ROAD_BY_NAME[road]
    truth = orr.truths_for(case, [r])[road]
    outcome = orr.judge_run(r, case, truth, *orr.run_road(r, case, str(tmp_path)))
    assert outcome.category == category, outcome.detail


def test_a_better_point_that_misses_its_rows_beyond_rounding_is_bad():
    case = om.make_model("lp", 464, 22)
    truth = orr.truths_for(case, [orr.ROAD_BY_NAME["linh"]])["linh"]
    assert truth.status == om.OPTIMUM and truth.x is not None
    # the exact optimum's point pushed out along its cost by a share of 1e-6
    x = np.asarray(truth.x, float) + 1e-6 * np.sign(case.c) * (1 if case.maximize else -1) * np.maximum(1.0, np.abs(truth.x))
    v = om.judge(case, truth, om.OPTIMUM, case.objective(x), x)
    assert v.category in ("bad_point", "wrong"), v


def test_an_unbounded_milp_verdict_whose_exact_relaxation_is_bounded_is_open():
    # seed 41's mip369: milp's relaxation ray exists only within the rounding
    # of nearly parallel rows; the exact relaxation is bounded, at an integer
    # point of 6.8e17 (VORN's 30 there, LINH's 22 both stand)
    case = om.make_model("mip", 369, 41)
    assert om.truth_of(case).status == om.UNBOUNDED
    road = orr.ROAD_BY_NAME["vorn_dual"]
    t = orr.truths_for(case, [road])[road.name]
    assert t.status == om.UNKNOWN, t.how
    relaxed = om.exact_lp_truth(case)
    assert relaxed.status == om.OPTIMUM and not om.point_problems(case, relaxed.x)
    assert orr.judge_run(road, case, t, om.OPTIMUM, relaxed.obj, relaxed.x).category == "open"
    assert orr.judge_run(orr.ROAD_BY_NAME["linh"], case, t, om.UNBOUNDED, None, None).category == "open"


# --------------------------------------------------------------------------- semi-continuous columns


def known_semi(name, cost, rows, lo, up, semi, ints=(), maximize=False):
    """A hand-made model whose columns in `semi` are 0 or in [lo, up] (semi-integer when also in `ints`)."""
    m = known(name, cost, rows, lo, up, ints=ints, maximize=maximize)
    m.kind = "semi"
    m.semi = np.array([j in semi for j in range(len(cost))], bool)
    return m


SEMI_KNOWN = [
    # x = y = 0 holds (0); [2, 5] taken for x gives 2
    (known_semi("semi column off at the optimum", [1, 1], [({0: 1, 1: 1}, 0, I)], [2, 0], [5, I], (0,)), 0.0),
    (known_semi("semi-integer column off at the optimum", [1, 1], [({0: 1, 1: 1}, 0, I)], [2, 0], [5, I], (0,),
                ints=(0,)), 0.0),
    # the row holds x in the gap between 0 and 2.5, the search's bounds there aborted the process
    (known_semi("semi column held in its gap", [-1, -1], [({0: 1}, 1.25, 1.875), ({0: 1, 1: 1}, -I, 3)], [2.5, 0],
                [I, 1], (0,)), None),
    # x >= 1 takes x on, at 2
    (known_semi("semi column on at its lower end", [1, 3], [({0: 1, 1: 1}, 1, I)], [2, 0], [5, I], (0,)), 2.0),
    # 0 or in [-5, -2]: max x is 0
    (known_semi("semi column below 0", [1, 0], [({0: 1, 1: 1}, -I, 4)], [-5, 0], [-2, 1], (0,), maximize=True), 0.0),
    # semi-integer from 0: LINH's presolve took it as continuous, and its postsolved point failed (101)
    (known_semi("semi-integer column from 0 beside the presolve", [-8.456, -7.777],
                [({1: 4}, -1, I), ({0: 4, 1: -7}, 10.88, 10.88)], [1, 0], [7, 5], (1,), ints=(1,)), -68.15032),
    # x grows without end once on
    (known_semi("semi column without an upper bound on a ray", [-1, 1], [({0: 1, 1: -1}, -3, I)], [2, 0], [I, 1],
                (0,)), "unbounded"),
]


@pytest.mark.parametrize("case,optimum", SEMI_KNOWN, ids=[c[0].name for c in SEMI_KNOWN])
def test_semi_models_on_every_road(case, optimum, tmp_path):
    truth = om.truth_of(case)
    want = om.INFEASIBLE if optimum is None else om.UNBOUNDED if optimum == "unbounded" else om.OPTIMUM
    assert truth.status == want, truth.how
    if want == om.OPTIMUM:
        assert truth.obj == pytest.approx(optimum, abs=1e-12)
    relaxed = om.truth_of(case, relax=True)
    failures = []
    for road in orr.roads_for("semi"):
        f, refused = run_cases(road, [(case, truth, relaxed)], str(tmp_path))
        failures += ["%s: %s" % (road.name, t.split("\n")[0]) for t in f + refused]
    assert not failures, "\n".join(failures)


def _record(road, obj, category="open", truth=om.UNKNOWN, truth_obj=None, holds=True):
    return {"road": road, "status": om.OPTIMUM, "obj": obj, "category": category, "truth": truth,
            "truth_obj": truth_obj, "detail": "oracle undecided (x)" + ("; the run's point holds" if holds else "")}


@pytest.mark.parametrize("maximize, records, short", [
    # an undecided truth: the best optimum whose point holds counts; one whose point was not shown to hold does not
    (False, [_record("a", -5.0), _record("b", -4.9), _record("c", -5.000000001), _record("d", -6.0, holds=False)],
     ["b"]),
    (True, [_record("a", 5.0), _record("b", 4.9), _record("c", 5.1, holds=False)], ["b"]),
    # the truth of another road's reading beats a run whose own truth is undecided
    (False, [_record("a", -4.9), _record("b", -5.0, "agree", truth=om.OPTIMUM, truth_obj=-5.0)], ["a"]),
    (False, [_record("a", -5.0), _record("b", -5.0)], []),
])
def test_an_optimum_beaten_by_another_holding_one_is_short(maximize, records, short):
    model = known("short", [1.0], [], [0.0], [1.0], maximize=maximize)
    marked = orr.short_optima(model, records)
    assert sorted(r["road"] for r in marked) == short
    assert all(r["category"] == "short" for r in marked)


# the dense wide-scale family (oracle_models.lp_dense_wide: cells 1e-8..1e8,
# ranged rows, 7-30 rows x 10-400 columns) within and beyond the engine's
# exact cap, on which VORN's dual or primal went round until the time limit
# (the first four), said 22 (171) or ended short of the optimum (141, 167)
# before. The exact optima of the models beyond the exact simplex's cap are
# glpsol --exact's (10-30 s each), kept here; their points are checked in
# exact arithmetic.
DENSE_SLICE = [16, 11, 65, 59, 141, 167, 171]
DENSE_OPTIMA = {59: -523825.17299457, 141: 31079.7948986018, 167: -2472426.18821813, 171: -94261304146.9328}


@pytest.mark.parametrize("index", DENSE_SLICE, ids=["dw%d" % i for i in DENSE_SLICE])
def test_dense_wide_scale_family_on_every_lp_road(index, tmp_path):
    model = om.make_model("lp", index, SEED, "lp_dense_wide")
    roads = orr.roads_for("lp")
    if index in DENSE_OPTIMA:
        assert not om.exact_fits(model)
        truth = om.Truth(om.OPTIMUM, DENSE_OPTIMA[index], None, "glpsol --exact, kept")
        truths = {r.name: truth for r in roads}
    else:
        truths = orr.truths_for(model, roads)
    outcomes = orr.run_model(model, roads, str(tmp_path), truths=truths)
    orr.short_optima(model, outcomes)
    failures = ["%s: %d (%s) %s" % (o.road, o.status, o.category, o.detail) for o in outcomes
                if o.category in FAILING + ("short",)]
    assert not failures, "%s (%s)\n" % (model.name, model.note) + "\n".join(failures)


# dense wide-scale models on which the presolve road ended short of the
# optimum: the postsolve's warm primal took CLP's float simplex from the
# presolved model's exact optimum to a worse point it called optimal.
PLPS_SHORT = [5, 10, 33, 57, 67]


@pytest.mark.parametrize("index", PLPS_SHORT, ids=["dw%d" % i for i in PLPS_SHORT])
def test_dense_wide_scale_optimum_kept_through_the_postsolve(index, tmp_path):
    model = om.make_model("lp", index, SEED, "lp_dense_wide")
    assert om.exact_fits(model)
    roads = orr.roads_for("lp", ["linh_plps"])
    outcomes = orr.run_model(model, roads, str(tmp_path), truths=orr.truths_for(model, roads))
    orr.short_optima(model, outcomes)
    assert [o.category for o in outcomes] == ["agree"], "\n".join(
        "%s: %d (%s) %s" % (o.road, o.status, o.category, o.detail) for o in outcomes)


# QPs whose Hessian is indefinite (oracle_models.qp_indefinite: a saddle pair,
# a negative eigenvalue, a block whose 2 x 2 minors hold), which LINH answered
# 102 or solved to a saddle point before; and infeasible 0-1 equality
# knapsacks (mip_market_split), which the parallel MIP answered 0.
@pytest.mark.parametrize("family, kind, index", [("qp_indefinite", "qp", i) for i in range(6)] +
                         [("mip_market_split", "mip", i) for i in range(3)])
def test_families_run_on_their_own_on_every_road(family, kind, index, tmp_path):
    model = om.make_model(kind, index, SEED, family)
    roads = orr.roads_for(kind)
    outcomes = orr.run_model(model, roads, str(tmp_path))
    failures = ["%s: %d (%s) %s" % (o.road, o.status, o.category, o.detail) for o in outcomes
                if o.category in FAILING or (o.category == "refused" and not o.expected_refusal)]
    assert not failures, "%s (%s)\n" % (model.name, model.note) + "\n".join(failures)


# Convex QPs with flat directions (eigenvalues 0, 1e-9, 1e-6 beside 1e2 to
# 1e6), which LINH answered 30 short of the optimum; indefinite blocks beside
# an unconnected large entry, which it solved; PSD blocks with rounding-level
# negatives; null directions of cost 2^-16 to 2^-34, which it answered 30 at
# a point run off along them. The QP roads at default and tight tolerances.
@pytest.mark.parametrize("family, index", [(f, i) for f in ("qp_flat_spectrum", "qp_hidden_block", "qp_rounding_psd",
                                                             "qp_null_cost") for i in range(4)])
def test_qp_families_of_flat_and_hidden_directions_on_every_road(family, index, tmp_path):
    model = om.make_model("qp", index, SEED, family)
    roads = [r for r in orr.roads_for("qp") if not r.presolve_only]
    outcomes = orr.run_model(model, roads, str(tmp_path))
    # no verdict (0) is no fault at tolerances of 1e-10, nor on a ray that rounding hides
    excused = lambda o: o.category == "unknown" and (o.road == "linh_qp_tight" or family == "qp_null_cost")
    failures = ["%s: %d (%s) %s" % (o.road, o.status, o.category, o.detail) for o in outcomes
                if (o.category in FAILING and not excused(o)) or (o.category == "refused" and not o.expected_refusal)]
    assert not failures, "%s (%s)\n" % (model.name, model.note) + "\n".join(failures)
    if model.expect == om.OPTIMUM and family != "qp_null_cost":
        assert all(o.status == om.OPTIMUM for o in outcomes if o.road.startswith("linh") and o.road != "linh_qp_tight")


def test_a_verdict_on_a_non_convex_qp_is_wrong():
    model = om.make_model("qp", 0, SEED, "qp_indefinite")
    x = np.clip(np.zeros(model.n), model.lo, model.up)
    for road in orr.roads_for("qp"):
        if road.presolve_only:
            continue
        assert orr.judge_run(road, model, om.Truth(om.OPTIMUM), om.OPTIMUM, model.objective(x), x).category == "wrong"
