"""VORN through the manager: LP files solved by the engine's own simplex."""

import math
import os
import re
import shutil
import subprocess
import sys

import pytest

import norlet.tesmire as tsm

from child_helpers import child_env
from corpus import NO_CORPUS, answers, corpus_file

QUIET = {"log_console_enable": "false"}


def lp_file(name):
    """The corpus LP model (or its test copy) as a path text; "" when neither is there."""
    path = corpus_file("lp/" + name)
    return str(path) if path else ""


AFIRO = lp_file("afiro.mps")
AFIRO_OPT = -464.7531429


def read_solution(folder):
    files = [f for f in os.listdir(folder) if f.endswith(".sol")]
    assert len(files) == 1, files
    text = open(os.path.join(folder, files[0])).read()
    objective = float(re.search(r"^Objective (\S+)$", text, re.M).group(1))
    values = [line for line in text.splitlines() if re.match(r"^\d+ \S+ \S+$", line)]
    return objective, values


def manager(extra=None, params=None):
    m = tsm.manager()
    init = dict(QUIET)
    init.update(extra or {})
    assert m.init(init)
    p = {"vorn.algorithm_enable": "true"}
    p.update(params or {})
    assert m.set_params(p)
    return m


@pytest.mark.skipif(not os.path.exists(AFIRO), reason=NO_CORPUS)
@pytest.mark.parametrize("route", ["lp_key", "set_lp_file"])
def test_afiro_is_solved_and_its_solution_written(tmp_path, route):
    local = tmp_path / "afiro.mps"
    shutil.copy(AFIRO, local)
    out = tmp_path / "sol"
    out.mkdir()
    extra = {"lp": str(local)} if route == "lp_key" else None
    m = manager(extra, {"vorn.write_solution_dir": str(out)})
    if route == "set_lp_file":
        m.set_lp_file(str(local))
    assert m.run() == 30
    m.stop()
    objective, values = read_solution(out)
    assert objective == pytest.approx(AFIRO_OPT, rel=1e-8)
    assert len(values) == 32


@pytest.mark.parametrize("method", ["true", "false"])
@pytest.mark.parametrize("text, code, objective", [
    # max x + y with x + 2y <= 4, 3x + y <= 6 -> (1.6, 1.2)
    ("NAME t\nROWS\n N obj\n L a\n L b\nCOLUMNS\n x obj -1 a 1\n x b 3\n y obj -1 a 2\n y b 1\n"
     "RHS\n r a 4 b 6\nENDATA\n", 30, -2.8),
    # x + y >= 5 with x <= 2, y <= 2: infeasible
    ("NAME t\nROWS\n N obj\n G a\nCOLUMNS\n x obj 1 a 1\n y obj 1 a 1\nRHS\n r a 5\n"
     "BOUNDS\n UP b x 2\n UP b y 2\nENDATA\n", 20, None),
    # min -x with x - y <= 1, y free above: unbounded
    ("NAME t\nROWS\n N obj\n L a\nCOLUMNS\n x obj -1 a 1\n y a -1\nRHS\n r a 1\nENDATA\n", 22, None),
])
def test_small_models_give_their_status(tmp_path, text, code, objective, method):
    (tmp_path / "m.mps").write_text(text)
    out = tmp_path / "sol"
    out.mkdir()
    m = manager(None, {"vorn.write_solution_dir": str(out), "vorn.use_dual_simplex": method})
    m.set_lp_file(str(tmp_path / "m.mps"))
    assert m.run() == code
    m.stop()
    if objective is None:
        assert os.listdir(out) == []
    else:
        assert read_solution(out)[0] == pytest.approx(objective, abs=1e-9)


def test_contradictory_bounds_give_20_and_no_files(tmp_path):
    (tmp_path / "bad.mps").write_text("NAME bad\nROWS\n N obj\n L a\nCOLUMNS\n x obj 1 a 1\nRHS\n r a 4\n"
                                      "BOUNDS\n LO b x 3\n UP b x 1\nENDATA\n")
    out = tmp_path / "sol"
    out.mkdir()
    m = manager(None, {"vorn.write_solution_dir": str(out), "vorn.saving_statistics": "true",
                       "vorn.statistics_dir": str(out)})
    m.set_lp_file(str(tmp_path / "bad.mps"))
    assert m.run() == 20
    m.stop()
    assert os.listdir(out) == []


def log_text(folder):
    return "".join(p.read_text() for p in (folder / "logs").glob("*.log"))


def test_missing_file_gives_101(tmp_path):
    m = manager()
    missing = str(tmp_path / "absent.mps")
    m.set_lp_file(missing)
    assert m.run() == 101
    m.stop()
    text = log_text(tmp_path)
    assert "Parsing LP file failed: <%s>" % missing in text
    assert "Error parsing input data from LP storage. Returned (101)" in text


def test_contradictory_bounds_notice_is_logged(tmp_path):
    (tmp_path / "bad.mps").write_text("NAME bad\nROWS\n N obj\n L a\nCOLUMNS\n x obj 1 a 1\nRHS\n r a 4\n"
                                      "BOUNDS\n LO b x 3\n UP b x 1\nENDATA\n")
    m = manager()
    m.set_lp_file(str(tmp_path / "bad.mps"))
    assert m.run() == 20
    m.stop()
    assert ("Model <bad> is infeasible by its input data (contradictory bounds or borders): solving is not started."
            in log_text(tmp_path))


@pytest.mark.skipif(not os.path.exists(lp_file("25fv47.mps")), reason=NO_CORPUS)
def test_time_limit_gives_102(tmp_path):
    local = tmp_path / "25fv47.mps"
    shutil.copy(lp_file("25fv47.mps"), local)
    m = manager(None, {"vorn.time_limit": "0.01"})
    m.set_lp_file(str(local))
    assert m.run() == 102
    m.stop()
    assert "Simplex solver search was interrupted due to timeout" in log_text(tmp_path)


MAROS_R7 = lp_file("maros-r7.mps.gz")


def unpacked(tmp_path, packed):
    """The gzip model expanded into tmp_path, and an empty folder for the solution."""
    import gzip
    local = tmp_path / os.path.basename(packed)[:-3]
    with gzip.open(packed, "rb") as src, open(local, "wb") as dst:
        shutil.copyfileobj(src, dst)
    out = tmp_path / "sol"
    out.mkdir()
    return local, out


@pytest.mark.skipif(not os.path.exists(MAROS_R7), reason=NO_CORPUS)
def test_inaccurate_factorization_raises_the_pivot_threshold(tmp_path):
    # At a loose stability threshold the bases of this model factorise
    # inaccurately and the dual refactorised for ever; a stricter threshold
    # solves it.
    local, out = unpacked(tmp_path, MAROS_R7)
    m = manager({"log_file_enable": "true"}, {"vorn.write_solution_dir": str(out), "vorn.time_limit": "120",
                                               "vorn.lu_fact_pivot_threshold": "1e-6"})
    m.set_lp_file(str(local))
    assert m.run() == 30
    m.stop()
    assert read_solution(out)[0] == pytest.approx(1497185.1664796, rel=1e-8)
    assert "LU pivot threshold raised to 0.1 after an inaccurate factorization." in log_text(tmp_path)


@pytest.mark.skipif(not os.path.exists(MAROS_R7), reason=NO_CORPUS)
def test_an_ill_conditioned_initial_basis_is_reported(tmp_path):
    # The estimate of the initial basis's condition number overflows on this
    # model; the warning names it and the run goes on.
    local, out = unpacked(tmp_path, MAROS_R7)
    m = manager({"log_file_enable": "true"}, {"vorn.write_solution_dir": str(out), "vorn.iteration_limit": "1"})
    m.set_lp_file(str(local))
    m.run()
    m.stop()
    assert re.search(r"Matrix condition number upper bound is too high: (inf|\d)", log_text(tmp_path))


PILOT = lp_file("pilot.mps.gz")


@pytest.mark.skipif(not os.path.exists(PILOT), reason=NO_CORPUS)
@pytest.mark.timed
def test_primal_phase_one_of_pilot_reaches_the_optimum(tmp_path):
    # Phase one over the breakpoints of the sum of infeasibilities, then
    # phase two, within the time limit.
    local, out = unpacked(tmp_path, PILOT)
    m = manager(None, {"vorn.use_dual_simplex": "false", "vorn.show_solution_progress": "false",
                       "vorn.time_limit": "20", "vorn.write_solution_dir": str(out)})
    m.set_lp_file(str(local))
    assert m.run() == 30
    m.stop()
    assert read_solution(out)[0] == pytest.approx(-557.4897062, rel=1e-8)



@pytest.mark.skipif(not os.path.exists(PILOT), reason=NO_CORPUS)
def test_dual_of_pilot_keeps_every_step_positive(tmp_path):
    # The entering cost is shifted so that each dual step gains: without the
    # shift the dual of pilot took 32071 pivots and large cost shifts (the
    # drift-check case of the C++ driver tests).
    local, out = unpacked(tmp_path, PILOT)
    m = manager({"log_file_enable": "true"}, {"vorn.show_solution_progress": "false", "vorn.time_limit": "60",
                                               "vorn.write_solution_dir": str(out)})
    m.set_lp_file(str(local))
    assert m.run() == 30
    m.stop()
    assert read_solution(out)[0] == pytest.approx(-557.4897062, rel=1e-6)
    text = log_text(tmp_path)
    assert int(re.search(r"total LP iters : (\d+)", text).group(1)) <= 8000
    # The box of the dual's first phase leaves some columns dual infeasible:
    # their costs are shifted and the run goes on.
    assert "Infeasible after first phase." in text


NAN, INF = float("nan"), float("inf")


def box_store(c=1.0, b=4.0, objective=(-1.0, -1.0), bounds=((0.0, 10.0), (0.0, 10.0))):
    """min -x - y with x + c*y <= b and the boxes (optimum -4)."""
    s = tsm.lp_storage()
    s.set_model_name("box")
    for name, (lower, upper) in zip("xy", bounds):
        j = s.add_var(name)
        s.set_var_bound_info(j, lower, upper)
    row = tsm.linear_expression("r", tsm.ineq_type.less_equal, -INF, b)
    row.set_var_count(2)
    row.set_by_coefs([0, 1], [1.0, c])
    s.add_row_from_expression(row, "r")
    obj = tsm.linear_expression("obj", tsm.ineq_type.objective)
    obj.set_var_count(2)
    obj.set_by_coefs([0, 1], list(objective))
    s.add_objective_from_expression(obj, "obj")
    return s


@pytest.mark.parametrize("method", ["true", "false"])
@pytest.mark.parametrize("store, finding", [
    (dict(c=NAN), "Matrix cell of row <r> (index 0) and column <y> (index 1) is nan"),
    (dict(c=INF), "Matrix cell of row <r> (index 0) and column <y> (index 1) is inf"),
    (dict(b=NAN), "Row <r> (index 0) has borders no solver can take: left = -inf; right = nan"),
    (dict(b=-INF), "Row <r> (index 0) has borders no solver can take: left = -inf; right = -inf"),
    (dict(objective=(NAN, -1.0)), "Objective coefficient of column <x> (index 0) is nan"),
    (dict(objective=(-1.0, -INF)), "Objective coefficient of column <y> (index 1) is -inf"),
    (dict(bounds=((-INF, -INF), (0.0, 10.0))),
     "Column <x> (index 0) has bounds no solver can take: lower = -inf; upper = -inf"),
    (dict(bounds=((0.0, 10.0), (NAN, 10.0))),
     "Column <y> (index 1) has bounds no solver can take: lower = nan; upper = 10"),
])
def test_numbers_no_solver_can_take_are_refused_from_a_store(tmp_path, store, finding, method):
    m = manager(None, {"vorn.use_dual_simplex": method})
    m.set_input_lp_storage(box_store(**store))
    assert m.run() == 101
    assert m.get_lp_solution(tsm.algorithm_type.vorn) is None
    m.stop()
    text = log_text(tmp_path)
    assert finding in text
    assert "Model <box> holds numbers that cannot be solved: solving is not started. (101)" in text


@pytest.mark.parametrize("method", ["true", "false"])
@pytest.mark.parametrize("store", [dict(bounds=((2.0, 1.0), (0.0, 10.0))), dict(b=-1.0, bounds=((0.0, 10.0), (0.0, 0.0)))],
                         ids=["column bounds", "row borders"])
def test_contradictory_limits_of_a_store_give_20(tmp_path, store, method):
    # A store made by hand is not validated on the way in: the run checks it.
    s = box_store(**store)
    if "b" in store:
        s.set_row_borders(0, 0.0, -1.0)
    m = manager(None, {"vorn.use_dual_simplex": method})
    m.set_input_lp_storage(s)
    assert m.run() == 20
    assert m.get_lp_solution(tsm.algorithm_type.vorn) is None
    m.stop()
    assert "is infeasible by its input data (contradictory bounds or borders)" in log_text(tmp_path)


@pytest.mark.parametrize("b, code", [(-1e300, 30), (-1e305, 101)])
def test_phase_one_step_beyond_the_double_range_is_reported(tmp_path, b, code):
    # x fixed at 0 and -1e-6 y <= b: y >= -1e6 b. For b = -1e305 the breakpoint of the row lies beyond the
    # double range, so phase one finds an infinite step while the row is still violated.
    m = manager(None, {"vorn.use_dual_simplex": "false"})
    m.set_input_lp_storage(box_store(c=-1e-6, b=b, objective=(0.0, 1.0), bounds=((0.0, 0.0), (0.0, INF))))
    assert m.run() == code
    solution = m.get_lp_solution(tsm.algorithm_type.vorn)
    m.stop()
    assert ("Unbounded feasibility problem!?" in log_text(tmp_path)) == (code == 101)
    if code == 30:
        assert list(solution.get_full_x()) == pytest.approx([0.0, -1e6 * b])


def test_box_store_is_solved():
    m = manager()
    m.set_input_lp_storage(box_store())
    assert m.run() == 30
    assert m.get_lp_solution(tsm.algorithm_type.vorn).get_objective_value() == pytest.approx(-4.0)
    m.stop()


@pytest.mark.parametrize("bound, finding", [
    # MPS reads 1e30 and beyond as infinite.
    (" UP bnd x -1e30", "Column <x> (index 0) has bounds no solver can take: lower = -inf; upper = -inf"),
    (" LO bnd x 1e30", "Column <x> (index 0) has bounds no solver can take: lower = inf; upper = inf"),
])
def test_numbers_no_solver_can_take_are_refused_from_a_file(tmp_path, bound, finding):
    (tmp_path / "box.mps").write_text("NAME box\nROWS\n N obj\n L r\nCOLUMNS\n x obj -1 r 1\n y obj -1 r 1\n"
                                      "RHS\n rhs r 4\nBOUNDS\n%s\n UP bnd y 10\nENDATA\n" % bound)
    out = tmp_path / "sol"
    out.mkdir()
    m = manager(None, {"vorn.write_solution_dir": str(out)})
    m.set_lp_file(str(tmp_path / "box.mps"))
    assert m.run() == 101
    m.stop()
    assert finding in log_text(tmp_path) and os.listdir(out) == []


# min -x - y over x + a y <= r, b x + c y <= s: the simplex's optimum meets its rows only up to rounding, and
# under a check tolerance of 1e-20 it fails. The model is then decided in exact arithmetic: the nearest doubles
# of the exact optimum (138/73, 67/73) of the first pass the check; those of the second still fail it.
@pytest.mark.parametrize("a, b, c, r, s, point", [
    ("1.1", "1.3", "0.7", "2.9", "3.1", (138 / 73, 67 / 73)),
    ("0.8", "1.5", "1.9", "3.4", "3.9", None),
], ids=["exact_point_holds", "exact_point_fails"])
def test_solution_failing_its_verification(tmp_path, a, b, c, r, s, point):
    (tmp_path / "m.mps").write_text("NAME t\nROWS\n N obj\n L a\n L b\nCOLUMNS\n x obj -1 a 1\n x b %s\n"
                                    " y obj -1 a %s\n y b %s\nRHS\n r a %s b %s\nENDATA\n" % (b, a, c, r, s))
    out = tmp_path / "sol"
    out.mkdir()
    m = manager(None, {"vorn.write_solution_dir": str(out), "vorn.constraint_check_tolerance": "1e-20"})
    m.set_lp_file(str(tmp_path / "m.mps"))
    code = m.run()
    sol = m.get_lp_solution(tsm.algorithm_type.vorn)
    m.stop()
    text = log_text(tmp_path)
    assert "exact solve : verdict decided in exact arithmetic: optimal" in text
    if point is None:
        assert code == 101 and sol is None
        assert "Solution of model <t> failed its verification: it is not reported. (101)" in text
        assert os.listdir(out) == []
        return
    assert code == 30
    assert list(sol.get_full_x()) == pytest.approx(point, rel=1e-15)
    assert sol.get_objective_value() == pytest.approx(-205 / 73, rel=1e-15)
    assert "failed its verification: it is not reported" not in text
    assert os.listdir(out) != []


@pytest.mark.parametrize("road", ["store", "file"])
@pytest.mark.parametrize("c, method", [(1e308, "true"), (1e308, "false"), (1e200, "false")])
def test_huge_finite_coefficient_keeps_the_optimum(tmp_path, c, road, method):
    # x + c*y <= 4 in the boxes: (4, 0) is optimal; pricing scores beyond the double range ranked as NaN before
    # and the run answered 20. (The dual's answer for c from about 1e12 to 1e200 is x = 10 with y = -6/c, within
    # the primal tolerance of its bound: feasible within the tolerances, not tested here.)
    m = manager(None, {"vorn.use_dual_simplex": method})
    if road == "store":
        m.set_input_lp_storage(box_store(c=c))
    else:
        (tmp_path / "box.mps").write_text("NAME box\nROWS\n N obj\n L r\nCOLUMNS\n x obj -1 r 1\n y obj -1 r %r\n"
                                          "RHS\n rhs r 4\nBOUNDS\n UP bnd x 10\n UP bnd y 10\nENDATA\n" % c)
        m.set_lp_file(str(tmp_path / "box.mps"))
    assert m.run() == 30
    x = list(m.get_lp_solution(tsm.algorithm_type.vorn).get_full_x())
    m.stop()
    assert x == pytest.approx([4.0, 0.0])


def solved_with_log(tmp_path, name, params=None):
    """Runs the corpus model name with the file log on; the objective, the iterations and the log."""
    local = tmp_path / name
    shutil.copy(lp_file(name), local)
    out = tmp_path / "sol"
    out.mkdir()
    p = {"vorn.show_solution_progress": "false", "vorn.time_limit": "60", "vorn.write_solution_dir": str(out)}
    p.update(params or {})
    m = manager({"log_file_enable": "true"}, p)
    m.set_lp_file(str(local))
    assert m.run() == 30
    m.stop()
    log = log_text(tmp_path)
    return read_solution(out)[0], int(re.search(r"total LP iters : (\d+)", log).group(1)), log


@pytest.mark.parametrize("name, objective, most", [
    # Flipping every ratio-test candidate left a rounding remainder of the
    # slope: phase one gave up after a few pivots, the dual went on with
    # large cost shifts and the primal cleaned up (3716, 2049, 969 pivots).
    ("pilotnov.mps", -4497.276188, 1200),
    ("cycle.mps", -5.226393025, 1000),
    ("pilot4.mps", -2581.13926, 900),
])
def test_dual_takes_the_last_candidate_when_flips_leave_a_rounding_remainder(tmp_path, name, objective, most):
    if not os.path.exists(lp_file(name)):
        pytest.skip(NO_CORPUS)
    value, iterations, log = solved_with_log(tmp_path, name)
    assert value == pytest.approx(objective, rel=1e-8)
    assert iterations <= most
    assert "Dual: infeasibility not proven" not in log
    assert "Re-optimizing with primal simplex" not in log


@pytest.mark.skipif(not os.path.exists(lp_file("pilot4.mps")), reason=NO_CORPUS)
@pytest.mark.parametrize("threshold, refactors", [("1e-4", True), ("1e-20", False)])
def test_dual_small_row_pivot_refactorizes_first(tmp_path, threshold, refactors):
    # A row pivot below vorn.dual_small_pivot_threshold is taken only after a
    # refactorisation has made the reduced costs exact.
    value, _, log = solved_with_log(tmp_path, "pilot4.mps", {"vorn.show_solution_progress": "true",
                                                             "vorn.iter_display_frequency": "1000000",
                                                             "vorn.dual_small_pivot_threshold": threshold})
    assert value == pytest.approx(-2581.13926, rel=1e-8)
    assert ("| small_pivot" in log) == refactors


@pytest.mark.skipif(not os.path.exists(lp_file("grow22.mps")), reason=NO_CORPUS)
def test_dual_ends_steps_that_gain_little_for_the_objective(tmp_path):
    # Positive but tiny dual steps (gains far below the objective's size)
    # went on for ever near the optimum; the Harris bound with the ministep
    # floor ends them without perturbing the costs, which only
    # vorn.perturb_costs_in_dual asks for.
    value, iterations, log = solved_with_log(tmp_path, "grow22.mps", {"vorn.time_limit": "20"})
    assert value == pytest.approx(-160834336.5, rel=1e-8)
    assert iterations <= 2000
    assert "perturbed" not in log


@pytest.mark.skipif(not os.path.exists(lp_file("pilot4.mps")), reason=NO_CORPUS)
@pytest.mark.parametrize("tolerance, raised", [("1e-20", True), ("1e-8", False)])
def test_dual_tolerance_grows_to_the_residual_of_fresh_reduced_costs(tmp_path, tolerance, raised):
    # Basic reduced costs computed from scratch are rounding noise; a
    # tolerance below that noise is raised to it, only ever upwards.
    value, _, log = solved_with_log(tmp_path, "pilot4.mps", {"vorn.dual_feasib_tolerance": tolerance})
    assert value == pytest.approx(-2581.13926, rel=1e-8)
    steps = [(float(t), float(r)) for t, r in
             re.findall(r"Changing dual feasibility tolerance to (\S+) \(residual = (\S+)\)", log)]
    assert bool(steps) == raised
    if raised:
        assert all(t == r or t == 1e-4 for t, r in steps)
        assert [t for t, _ in steps] == sorted(t for t, _ in steps)
        assert steps[0][0] > 1e-20 and steps[-1][0] <= 1e-4


@pytest.mark.skipif(not os.path.exists(AFIRO), reason=NO_CORPUS)
@pytest.mark.parametrize("dual", ["true", "false"])
def test_a_run_reports_its_basis_progress_and_result(tmp_path, dual):
    local = tmp_path / "afiro.mps"
    shutil.copy(AFIRO, local)
    m = manager(None, {"vorn.use_dual_simplex": dual, "vorn.show_solution_progress": "true",
                       "vorn.iter_display_frequency": "1"})
    m.set_lp_file(str(local))
    assert m.run() == 30
    m.stop()
    text = log_text(tmp_path)
    # The solver's start line names the dual whatever the method.
    for line in [r"   dual simplex : algorithm is started", r"input LP file : [^\n]*afiro\.mps",
                 r"simplex param : solution progress show = true; iteration display frequency = 1;",
                 r"Basic infeasibl variables = \d+", r"Basic variables at bound  = \d+",
                 r"Primal infeasib \(bounds\)  = \S+e[-+]\d+", r"Dual infeasib \(reduced\)   = \S+e[-+]\d+",
                 r"\| iteration \| +(objective_value|infeasibilities_sum) \|   leave_var \|   enter_var \|   phase \| reason",
                 r"Primal residual           = \S+e[-+]\d+", r"Dual residual             = \S+e[-+]\d+",
                 r"total LP iters : \d+  \(phase-1 iters = \d+; phase-2 iters = \d+\)",
                 r"VORN solve time : [0-9.]+ \((mks|ms|sec)\)"]:
        assert re.search(line, text), line


# Settings far from the defaults that reach the loops' recovery paths, each
# with the line it logs: etas that drop entries above 1e-3 or 1e-2 make the
# two estimates of a pivot disagree and leave entering columns unsafe; a
# minimum pivot of 0.5 lets a pivot leave its row uncovered. (Lines logged
# once per process are left out: another test may have logged them first.)
@pytest.mark.parametrize("model, params, lines", [
    ("bandm.mps", {"vorn.drop_tolerance": "1e-3"}, ["Dual: pivot estimates disagree (btran "]),
    ("bandm.mps", {"vorn.drop_tolerance": "1e-2"}, ["Dual: excluding unsafe entering col "]),
    ("adlittle.mps", {"vorn.min_acceptable_pivot": "0.5"}, ["Pivot leaves row uncovered: iter = "]),
    # The primal pivots after a reduced-cost drift and refactorises next: on pilotnov the precise reduced cost of
    # an entering column has the other sign, so its range towards the bound it moves to is 0.
    ("pilotnov.mps", {"vorn.use_dual_simplex": "false"},
     ["Recomputing reduced costs, value = ", "Ratio for entering variable (0.000000) should be more than zero!"]),
])
def test_recovery_paths_log_their_lines(tmp_path, model, params, lines):
    path = lp_file(model)
    if not path:
        pytest.skip(NO_CORPUS)
    p = {"vorn.show_solution_progress": "false", "vorn.time_limit": "30", "vorn.write_solution_dir": str(tmp_path)}
    p.update(params)
    m = manager(None, p)
    m.set_lp_file(path)
    assert m.run() in (10, 20, 22, 30, 101, 102)
    m.stop()
    text = log_text(tmp_path)
    for line in lines:
        assert line in text


# Settings far from the defaults must never turn into a wrong verdict: each
# of these once answered infeasible (20), unbounded (22) or a wrong optimum.
# With a minimum pivot of 1.0 the primal passes over blocking rows of smaller
# pivots (once declaring unboundedness past them) and leaves variables past
# their bounds when they leave the basis; etas and update rows dropping
# entries below 1e-2 once hid the entering candidates of a row. On the primal
# route the columns a basis repair takes out once kept the zero weights of
# basic ones, so pricing found no candidate and phase one declared vtpbase
# infeasible; a singular threshold of 0.5, where every factorisation needs a
# repair, did the same to stair. The run may give up (no answer, or a
# feasible point at the re-optimisation limit), but an optimum it reports is
# the right one (israel and vtpbase at 1e-2 run to the time limit on the
# dual route). The lines are those of the dual route.
@pytest.mark.parametrize("dual", ["true", "false"])
@pytest.mark.parametrize("model, params, lines", [
    ("afiro.mps", {"vorn.min_acceptable_pivot": "1.0"}, []),
    ("israel.mps", {"vorn.min_acceptable_pivot": "1.0"}, []),
    ("bore3d.mps", {"vorn.min_acceptable_pivot": "1.0"}, []),
    ("agg.mps", {"vorn.min_acceptable_pivot": "1.0"}, []),
    ("scsd1.mps", {"vorn.min_acceptable_pivot": "1.0"},
     ["Couldn't avoid small pivot.", "Direction coefficient for leaving row below minimum acceptable pivot!"]),
    ("israel.mps", {"vorn.drop_tolerance": "1e-3"}, []),
    ("israel.mps", {"vorn.drop_tolerance": "1e-2"}, []),
    ("vtpbase.mps", {"vorn.drop_tolerance": "1e-2"}, []),
    ("vtpbase.mps", {"vorn.drop_tolerance": "1e-3"}, []),
    ("stair.mps", {"vorn.lu_fact_singular_threshold": "0.5"}, []),
])
def test_settings_far_from_the_defaults_give_no_wrong_verdict(tmp_path, model, params, lines, dual):
    path = lp_file(model)
    if not path:
        pytest.skip(NO_CORPUS)
    out = tmp_path / "sol"
    out.mkdir()
    p = {"vorn.show_solution_progress": "false", "vorn.time_limit": "10", "vorn.write_solution_dir": str(out),
         "vorn.use_dual_simplex": dual}
    p.update(params)
    m = manager({"log_file_enable": "true"}, p)
    m.set_lp_file(path)
    code = m.run()
    m.stop()
    assert code in (10, 30, 101, 102)
    if code == 30:
        assert read_solution(out)[0] == pytest.approx(float(answers("lp")[model]), rel=1e-6)
    text = log_text(tmp_path)
    for line in lines if dual == "true" else []:
        assert line in text


SINGULAR_RUN = """
import sys
import norlet.tesmire as tsm
m = tsm.manager()
assert m.init({"log_console_enable": "false", "log_file_enable": sys.argv[2]})
assert m.set_params({"vorn.algorithm_enable": "true", "vorn.lu_fact_singular_threshold": "0.5",
                     "vorn.basis_refactor_period": "1", "vorn.iteration_limit": "20",
                     "vorn.show_solution_progress": "false"})
m.set_lp_file(sys.argv[1])
print("status", m.run())
m.stop()
"""
SINGULAR_MPS = ("NAME s\nROWS\n N obj\n G a\n G b\nCOLUMNS\n x obj 1 a 0.01\n x b 0.02\n y obj 1 a 0.03\n y b 0.01\n"
                "RHS\n r a 1 b 1\nENDATA\n")


def test_first_singular_basis_of_a_process_is_dumped_next_to_its_log(tmp_path):
    # Only the first singular basis of a process is diagnosed and dumped: the run gets a process of its own.
    # Every pivot is below the singular threshold of 0.5, so the first factorisation with a structural column fails.
    (tmp_path / "s.mps").write_text(SINGULAR_MPS)
    subprocess.run([sys.executable, "-c", SINGULAR_RUN, str(tmp_path / "s.mps"), "true"], cwd=tmp_path,
                   env=child_env(), check=True, timeout=60)
    logs = list((tmp_path / "logs").glob("*.log"))
    assert len(logs) == 1
    found = re.search(r"Singular-basis diag: basis dumped to <(.+)> \(n = 2, nnz = 3\)\. "
                      r"Check rank externally \(numpy/scipy\)\.$", logs[0].read_text(), re.M)
    assert found
    dump = tmp_path / found.group(1)
    assert dump.name == logs[0].name[:-len(".log")] + "_singular_basis_dump.txt"
    lines = dump.read_text().splitlines()
    assert lines[0] == "# singular basis dump: n = 2 (square); format: row col value (0-based)"
    assert len(lines) == 4


def test_without_log_files_a_singular_basis_writes_no_dump(tmp_path):
    # The dump is a diagnostic of the log: with file logging off the run (every pivot under the threshold)
    # leaves no folder or file behind.
    (tmp_path / "s.mps").write_text(SINGULAR_MPS)
    done = subprocess.run([sys.executable, "-c", SINGULAR_RUN, str(tmp_path / "s.mps"), "false"], cwd=tmp_path,
                          env=child_env(), check=True, timeout=60, capture_output=True, text=True)
    assert sorted(p.name for p in tmp_path.rglob("*")) == ["s.mps"]
    assert done.stdout.startswith("status ")


def test_dual_pivot_below_the_reduced_costs_update_keeps_them_exact(tmp_path):
    # With a minimum pivot of 1e-20 the dual takes x0's pivot of 1e-15 in r0; the reduced costs refuse to be updated
    # by it and stay marked exact with an update pending, so the row r1 (x1 <= 0.5 cannot reach 1) proves
    # infeasibility on a basis that should have been refactorised first.
    (tmp_path / "t.mps").write_text("NAME t\nROWS\n N obj\n G r0\n G r1\nCOLUMNS\n x0 obj 1 r0 1e-15\n x1 r1 1\n"
                                    "RHS\n rhs r0 2 r1 1\nBOUNDS\n UP bnd x1 0.5\nENDATA\n")
    m = manager({"log_file_enable": "true"}, {"vorn.min_acceptable_pivot": "1e-20"})
    m.set_lp_file(str(tmp_path / "t.mps"))
    assert m.run() == 20
    m.stop()
    text = log_text(tmp_path)
    assert "Pivot (1e-15) mmustn't be zero!" in text
    assert "Basis should be refactorized!" in text


# 10 rows, 8 columns, infeasible (glpsol --exact): the primal's phase one with
# steepest-edge pricing goes round degenerate bases; it goes on with another
# rule and ends with the proof instead of a critical error (101).
PRIMAL_CYCLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "vorn", "vorn_primal_cycle.mps")


@pytest.mark.parametrize("algorithm, params, switched", [
    ("vorn", {"vorn.use_dual_simplex": "false"}, "dantzig"),
    ("vorn", {"vorn.use_dual_simplex": "false", "vorn.feasibility_rule": "dantzig"}, None),
    ("vorn", {"vorn.use_dual_simplex": "false", "vorn.feasibility_rule": "devex"}, None),
    ("vorn", {"vorn.use_dual_simplex": "false", "vorn.use_scaling": "true"}, None),
    ("vorn", {"vorn.use_dual_simplex": "true"}, None),
    ("linh", {}, None),
], ids=["primal", "primal_dantzig", "primal_devex", "primal_scaled", "dual", "linh"])
def test_a_primal_phase_one_that_goes_round_ends_with_the_verdict(tmp_path, algorithm, params, switched):
    local = tmp_path / "cycle.mps"
    shutil.copy(PRIMAL_CYCLE, local)
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "true", "lp": str(local)})
    assert m.set_params({algorithm + ".algorithm_enable": "true", algorithm + ".time_limit": "30", **params})
    assert m.run() == 20
    m.stop()
    text = log_text(tmp_path)
    assert "critical error" not in text and "phase one ends undecided" not in text
    if switched:
        assert "phase one goes on with the %s rule" % switched in text
    else:
        assert "phase one goes on with" not in text


def test_a_second_phase_that_cannot_go_on_is_solved_again(tmp_path):
    # max x + y over 0.01 x + 0.03 y <= 1, 0.02 x + 0.01 y <= 1 (optimum 60 at x = 40, y = 20): with pivots of
    # 0.025 and less refused, the primal's second phase repairs its basis by taking x out, takes x in again and
    # meets the same basis a third time. The run is solved again another way, not ended with 101.
    path = tmp_path / "p.mps"
    path.write_text("NAME p\nROWS\n N obj\n L a\n L b\nCOLUMNS\n x obj -1 a 0.01\n x b 0.02\n y obj -1 a 0.03\n"
                    " y b 0.01\nRHS\n r a 1 b 1\nENDATA\n")
    m = manager({"log_file_enable": "true"}, {"vorn.use_dual_simplex": "false", "vorn.lu_fact_singular_threshold": "0.025"})
    m.set_lp_file(str(path))
    assert m.run() == 30
    assert m.get_lp_solution(tsm.algorithm_type.vorn).get_objective_value() == pytest.approx(-60.0, rel=1e-12)
    m.stop()
    text = log_text(tmp_path)
    assert "A critical error occurred during {phase 2} of primal simplex" in text
    assert "Verdict <101> not proven at the model's scale; solving again" in text


def test_the_primal_point_sits_on_the_bounds_of_its_nonbasic_columns(tmp_path):
    # 7 columns, 5 rows scaled by 10^U(-6,6) on dependent rows: the primal's second phase passes over a small pivot
    # and left x2 nonbasic at -1e-10 below its lower bound 0, a point off the model by its whole size there (and a
    # better objective than the optimum, -23.000125). Nonbasic values are their bounds: the point meets every bound
    # exactly and every row to rounding.
    import oracle_models as om
    import oracle_roads as orr

    inf = math.inf
    model = om._model(
        "primal_point", "lp", "fixture",
        [-3.7703938918718966e-05, -106324.8452742694, 2001104.9920734756, 3.155714458013059e-05, -0.020223313208148755,
         -30.50103460896456, 59.99886753452185],
        [[-4.634331982985418e-08, 294.04763842611396, -2767.0870135952628, 4.363657344302965e-08,
          -7.457168923742744e-05, -0.014058735399024743, 0.0],
         [1.2455380989070481e-07, 526.8613152129482, -2478.970943440839, -3.909302349550729e-08,
          0.00020042129132328244, 0.03778471336586937, 0.0],
         [68.58620004815211, 290118910007.9426, -1365058179991.315, -21.526775714871714, 110363.0213533393,
          20806347.970789783, 0.0],
         [0.10939602632660979, 462744049.0185216, -2177288441.273068, -0.03433553282114773, 176.030688111863,
          33186.439674090805, 0.0],
         [-3.471723745013484e-10, 2.2028032783086258, -20.729118511334217, 3.268952865901483e-10,
          -5.586399618798262e-07, -0.00010531840551961035, 0.0]],
        [-inf, 0.03468642909356897, 19100261.700987957, 30465.206272099218, -inf],
        [-0.003687412070905356, 0.03468642909356897, 20009797.972463574, 30465.206272099218, -2.762356277282639e-05],
        [0.0] * 7, [397836.4178961927, 9.405139480057159e-05, 9.994478090465755e-06, 633770.9024723566,
                    247.2394087228648, 0.6557154619968792, 0.08333490623174054])
    for road in ("vorn_primal", "vorn_dual"):
        status, obj, x, _, _ = orr.run_road(orr.ROAD_BY_NAME[road], model, str(tmp_path))
        assert status == 30 and obj == pytest.approx(-23.0, rel=1e-9), road
        assert all(model.lo <= x) and all(x <= model.up), road
        assert om.rounding_miss(model, x) <= 1e-12, road
