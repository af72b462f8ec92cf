"""LINH through the manager: LP, MIP and QP models from a store and from MPS and LP files."""

import json
import math
import os
import re
import shutil

import pytest

import norlet.tesmire as tsm

from child_helpers import python_child
from corpus import NO_CORPUS, corpus_file

IT = tsm.ineq_type


def manager(extra=None, params=None, console=False):
    m = tsm.manager()
    init = {"log_console_enable": "true" if console else "false"}
    init.update(extra or {})
    assert m.init(init)
    p = {"linh.algorithm_enable": "true"}
    p.update(params or {})
    assert m.set_params(p)
    return m


def store_of(cost, rows, lower=None, upper=None, integer=(), quad=None, maximize=False, offset=0.0):
    """A store: min/max cost.x (+ sum q x_i x_j) over rows (coefs dict, left, right)."""
    s = tsm.lp_storage()
    n = len(cost)
    for j in range(n):
        s.add_var("x%d" % j)
        s.set_var_bound_info(j, 0.0 if lower is None else lower[j], math.inf if upper is None else upper[j])
    for i, (coefs, left, right) in enumerate(rows):
        s.add_row_info(IT.less_equal, "r%d" % i)
        s.set_row_borders(i, left, right)
        for j, a in coefs.items():
            assert s.add_cell(i, j, a)
    s.update_objective_size(n)
    for j, c in enumerate(cost):
        if c:
            s.add_objective_item(j, c)
    if quad:
        s.init_objective_quad(n)
        for (i, j), v in quad.items():
            assert s.set_objective_quad_item(i, j, v)
    for j in integer:
        s.set_var_as_integer(j)
    s.set_maximization(maximize)
    s.set_objective_offset(offset)
    s.create_ineq_type_by_borders()
    s.set_model_name("model")
    s.set_file_name("model.lp")
    return s


def rows_hold(rows, x, tol=1e-7):
    for coefs, left, right in rows:
        v = sum(a * x[j] for j, a in coefs.items())
        if v < left - tol or v > right + tol:
            return False
    return True


def read_solution(folder):
    files = [f for f in os.listdir(folder) if f.endswith(".sol")]
    assert len(files) == 1, files
    text = open(os.path.join(folder, files[0])).read()
    return float(re.search(r"^Objective (\S+)$", text, re.M).group(1)), text


def log_text(folder):
    logs = os.path.join(folder, "logs")
    return "".join(open(os.path.join(logs, f), errors="replace").read() for f in os.listdir(logs))


LP_ROWS = [({0: 1.0, 1: 2.0}, -math.inf, 4.0), ({0: 3.0, 1: 1.0}, -math.inf, 6.0)]
MIP_ROWS = [({0: 6.0, 1: 4.0}, -math.inf, 24.0), ({0: 1.0, 1: 2.0}, -math.inf, 6.0)]
QP_ROWS = [({0: 1.0, 1: 1.0}, 1.0, math.inf)]

CASES = {
    # max x + y: (1.6, 1.2) gives 2.8
    "lp": (dict(cost=[1.0, 1.0], rows=LP_ROWS, maximize=True), 2.8),
    # max 5x + 4y over integers: (4, 0) gives 20
    "mip": (dict(cost=[5.0, 4.0], rows=MIP_ROWS, integer=(0, 1), maximize=True), 20.0),
    # min x^2 + y^2 with x + y >= 1 gives 0.5
    "qp": (dict(cost=[0.0, 0.0], rows=QP_ROWS, lower=[-math.inf] * 2, upper=[math.inf] * 2,
                quad={(0, 0): 1.0, (1, 1): 1.0}), 0.5),
}

LP_MPS = ("NAME t\nOBJSENSE\n    MAX\nROWS\n N obj\n L a\n L b\nCOLUMNS\n x obj 1 a 1\n x b 3\n y obj 1 a 2\n"
          " y b 1\nRHS\n r a 4 b 6\nENDATA\n")
MIP_LP = "Maximize\n obj: 5 x + 4 y\nSubject To\n c1: 6 x + 4 y <= 24\n c2: x + 2 y <= 6\nGeneral\n x y\nEnd\n"
QP_MPS = ("NAME q\nROWS\n N obj\n G c\nCOLUMNS\n x c 1\n y c 1\nRHS\n r c 1\nBOUNDS\n FR b x\n FR b y\n"
          "QUADOBJ\n x x 2\n y y 2\nENDATA\n")


@pytest.mark.parametrize("kind", ["lp", "mip", "qp"])
def test_models_from_a_store(tmp_path, kind):
    spec, optimum = CASES[kind]
    out = tmp_path / "sol"
    out.mkdir()
    s = store_of(**spec)
    m = manager(params={"linh.write_solution_dir": str(out)})
    m.set_input_lp_storage(s)
    assert m.run() == 30
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    x = list(sol.get_full_x())
    assert sol.get_objective_value() == pytest.approx(optimum, abs=1e-7)
    assert rows_hold(spec["rows"], x)
    assert read_solution(out)[0] == pytest.approx(optimum, abs=1e-7)


@pytest.mark.parametrize("name, text, optimum", [("m.mps", LP_MPS, 2.8), ("m.lp", MIP_LP, 20.0),
                                                 ("q.mps", QP_MPS, 0.5)])
@pytest.mark.parametrize("own_reader", ["true", "false"])
def test_models_through_the_lp_key(tmp_path, name, text, optimum, own_reader):
    path = tmp_path / name
    path.write_text(text)
    m = manager({"lp": str(path)}, {"linh.use_bh_reader": own_reader})
    assert m.run() == 30
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    assert sol.get_objective_value() == pytest.approx(optimum, abs=1e-7)


def test_infeasible_and_unbounded(tmp_path):
    out = tmp_path / "sol"
    out.mkdir()
    os.chdir(tmp_path)
    # x + y >= 5 with x, y <= 2
    s = store_of([1.0, 1.0], [({0: 1.0, 1: 1.0}, 5.0, math.inf)], upper=[10.0, 10.0])
    s.set_var_bound_info(0, 0.0, 2.0)
    s.set_var_bound_info(1, 0.0, 2.0)
    m = manager(params={"linh.write_solution_dir": str(out), "linh.saving_statistics": "true",
                        "linh.statistics_dir": str(tmp_path)})
    m.set_input_lp_storage(s)
    assert m.run() == 20
    assert m.get_lp_solution(tsm.algorithm_type.linh) is None
    m.stop()
    assert os.listdir(out) == []
    log = log_text(tmp_path)
    assert "Unable to solve LP model: " in log
    assert any(f.endswith(".json") for f in os.listdir(tmp_path))
    # min -x with x - y <= 1
    s = store_of([-1.0, 0.0], [({0: 1.0, 1: -1.0}, -math.inf, 1.0)])
    m = manager()
    m.set_input_lp_storage(s)
    assert m.run() == 22
    m.stop()


@pytest.mark.parametrize("spoil", ["cell", "bound", "cost"])
def test_numbers_no_solver_can_take_are_refused(tmp_path, spoil):
    os.chdir(tmp_path)
    s = store_of([1.0, 1.0], LP_ROWS, maximize=True)
    if spoil == "cell":
        assert s.add_cell(0, 1, math.nan)
    elif spoil == "bound":
        s.set_var_bound_info(1, math.inf, math.inf)
    else:
        s.add_objective_item(0, math.inf)
    m = manager()
    m.set_input_lp_storage(s)
    assert m.run() == 101
    assert m.get_lp_solution(tsm.algorithm_type.linh) is None
    m.stop()
    assert "Model <model> holds numbers that cannot be solved: solving is not started. (101)" in log_text(tmp_path)


def hard_mip():
    for name in ("stein45.mps", "bell5.mps"):
        path = corpus_file("mip/" + name)
        if path is not None:
            return str(path)
    return None


@pytest.mark.skipif(not hard_mip(), reason=NO_CORPUS)
def test_time_limited_mip_gives_timeout_with_incumbent(tmp_path):
    local = tmp_path / os.path.basename(hard_mip())
    shutil.copy(hard_mip(), local)
    m = manager({"lp": str(local)}, {"linh.time_limit": "0.2"})
    assert m.run() == 102
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    assert sol is not None and sol.get_x_size() > 0 and math.isfinite(sol.get_objective_value())


def test_lines_solution_file_and_statistics(tmp_path):
    os.chdir(tmp_path)
    out = tmp_path / "sol"
    out.mkdir()
    spec, optimum = CASES["lp"]
    m = manager(params={"linh.write_solution_dir": str(out), "linh.saving_statistics": "true",
                        "linh.statistics_dir": str(tmp_path), "linh.write_model_file": str(tmp_path / "w.mps")})
    m.set_input_lp_storage(store_of(**spec))
    assert m.run() == 30
    m.stop()
    log = log_text(tmp_path)
    assert ("checking solver : model has rows = 2, colums = 2, non-zero cells = 4; obj_sense = max, "
            "non-zero obj coefs = 2 (ints = 2)") in log
    assert "  LP model type : not MIP; <pmip_use> parameter = <false> (starting value = <false>)" in log
    assert "LINH time limit : " in log and "presolve = <auto>;" in log
    assert "  full solution : has 2 values; model objective value = 2.800000000000 {obj_sense=max}" in log
    assert "solution verify : successful." in log
    objective, text = read_solution(out)
    assert objective == pytest.approx(2.8) and "# Result_status = OPTIMUM (30)" in text
    stats = [f for f in os.listdir(tmp_path) if f.endswith(".json")]
    assert stats
    record = json.load(open(tmp_path / stats[0]))
    assert "LINH" in json.dumps(record)
    # The engine's writer wrote the model; it reads back to the same optimum.
    assert (tmp_path / "w.mps").exists()
    m = manager({"lp": str(tmp_path / "w.mps")})
    assert m.run() == 30
    assert m.get_lp_solution(tsm.algorithm_type.linh).get_objective_value() == pytest.approx(optimum)
    m.stop()


@pytest.mark.parametrize("own_reader", ["true", "false"])
def test_file_road_writes_the_input_record(tmp_path, own_reader):
    os.chdir(tmp_path)
    path = tmp_path / "m.mps"
    path.write_text(LP_MPS)
    m = manager({"lp": str(path)}, {"linh.saving_statistics": "true", "linh.statistics_dir": str(tmp_path),
                                    "linh.use_bh_reader": own_reader})
    assert m.run() == 30
    m.stop()
    stats = [f for f in os.listdir(tmp_path) if f.endswith(".json")]
    assert len(stats) == 1, stats
    record = json.load(open(tmp_path / stats[0]))
    assert record["input_model"]["rows"] == 2 and record["input_model"]["cols"] == 2
    assert record["input_model"]["lp_path"] == str(path)
    assert "LINH" in record
    assert "Unable to get tag <input_model> for statistics file." not in log_text(tmp_path)


def test_second_run_after_stop_and_init_starts_clean():
    m = manager()
    m.set_input_lp_storage(store_of(**CASES["mip"][0]))
    assert m.run() == 30
    m.stop()
    assert m.init({"log_console_enable": "false"})
    assert m.set_params({"linh.algorithm_enable": "true"})
    m.set_input_lp_storage(store_of(**CASES["qp"][0]))
    assert m.run() == 30
    assert m.get_lp_solution(tsm.algorithm_type.linh).get_objective_value() == pytest.approx(0.5, abs=1e-7)
    m.stop()


def test_plps_presolve_inside_linh(tmp_path):
    os.chdir(tmp_path)
    spec, optimum = CASES["lp"]
    m = manager(params={"linh.plps_use": "true"})
    m.set_input_lp_storage(store_of(**spec))
    assert m.run() == 30
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    assert sol.get_objective_value() == pytest.approx(optimum, abs=1e-7)
    assert rows_hold(spec["rows"], list(sol.get_full_x()))


def test_plps_and_linh_both_enabled(tmp_path):
    os.chdir(tmp_path)
    spec, optimum = CASES["lp"]
    m = manager(params={"plps.algorithm_enable": "true"})
    m.use_witness_interpreter(True)
    m.set_witness_interpreter(tsm.witness_interpreter())
    m.set_input_lp_storage(store_of(**spec))
    code = m.run()
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    assert code == 10
    assert sol is not None and sol.get_objective_value() == pytest.approx(optimum, abs=1e-7)
    assert "LP solution of algorithm <plps>(5) is empty or invalid." in log_text(tmp_path)


def test_pmip_use_words_take_the_single_road(tmp_path):
    os.chdir(tmp_path)
    m = manager(params={"linh.pmip_use": "AUTO"})
    m.set_input_lp_storage(store_of(**CASES["mip"][0]))
    assert m.run() == 30
    m.stop()
    m = manager(params={"linh.pmip_use": "true"})
    m.set_input_lp_storage(store_of(**CASES["lp"][0]))
    assert m.run() == 30
    m.stop()
    log = log_text(tmp_path)
    assert "  LP model type : MIP; <pmip_use> parameter = <true> (starting value = <auto>)" in log
    assert ("Input LP model does not have integer variables; so <pmip_use> parameter will be disabled (false)."
            in log)


INTERRUPTED_MIP = r"""
import signal, sys, time
import norlet.tesmire as tsm

# A shell that starts the tests in the background leaves SIGINT ignored.
signal.signal(signal.SIGINT, signal.default_int_handler)
m = tsm.manager()
assert m.init({"log_console_enable": "false", "lp": sys.argv[1]})
assert m.set_params({"linh.algorithm_enable": "true"})
try:
    print("running", flush=True)
    print("finished", m.run(), flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
m.stop()
print("handler", signal.getsignal(signal.SIGINT) is signal.default_int_handler, flush=True)
assert m.init({"log_console_enable": "false"})
assert m.set_params({"linh.algorithm_enable": "true"})
m.set_lp_file(sys.argv[2])
t0 = time.monotonic()
code = m.run()
print("second", code, round(time.monotonic() - t0), flush=True)
m.stop()
"""


@pytest.mark.timed
@pytest.mark.skipif(not hard_mip(), reason=NO_CORPUS)
def test_ctrl_c_ends_a_long_solve_and_the_manager_goes_on(tmp_path):
    import signal
    import time
    script = tmp_path / "interrupted.py"
    script.write_text(INTERRUPTED_MIP)
    small = tmp_path / "m.mps"
    small.write_text(LP_MPS)
    with python_child(script, [hard_mip(), small], tmp_path) as (child, lines):
        assert lines.get(timeout=30) == ["running"]
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        word, stamp = lines.get(timeout=5)
        assert word == "interrupted" and float(stamp) - sent < 2.0
        assert lines.get(timeout=30) == ["handler", "True"]
        # The second run solves the small model, not the first file again.
        assert lines.get(timeout=30) == ["second", "30", "0"]
        assert child.wait(timeout=30) == 0


# max 8x0 + 11x1 + 6x2 + 4x3 over binaries with 5x0 + 7x1 + 4x2 + 3x3 <= 14: the relaxation is fractional, 21.
KNAPSACK = dict(cost=[8.0, 11.0, 6.0, 4.0], rows=[({0: 5.0, 1: 7.0, 2: 4.0, 3: 3.0}, -math.inf, 14.0)],
                upper=[1.0] * 4, integer=(0, 1, 2, 3), maximize=True)


@pytest.mark.parametrize("local_mip", [True, False])
def test_local_mip_driver_in_the_single_road(tmp_path, local_mip):
    os.chdir(tmp_path)
    m = manager(params={"linh.mip_heuristic_run_local_mip": "true" if local_mip else "false",
                        "linh.mip_heuristic_local_mip_abs_timeout": "5"})
    m.set_input_lp_storage(store_of(**KNAPSACK))
    assert m.run() == 30
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    assert sol is not None and abs(sol.get_objective_value() - 21.0) < 1e-6
    log = log_text(tmp_path)
    assert (log.count("LM: global iters = ") == 1) == local_mip
    assert ("Different solution sizes lm_sol.size = 4, fj_sol.size = 0" in log) == local_mip


# Models on which the library's own messages misled: presolve leaving nothing
# ("Empty problem - 0 rows, 0 columns"), a zero objective printed "-0", the
# LPs of the QP road read as the QP's result.
MESSAGE_CASES = {
    "lp without objective": (dict(cost=[0.0, 0.0], rows=[({0: 1.0, 1: 1.0}, 1.0, 3.0)]), 0.0,
                             ["Presolve removed every row and column: the model is solved without iterations"]),
    # a QP this small is decided in exact arithmetic, with no LP of its own
    "pure qp": (CASES["qp"][0], 0.5, ["QP: decided in exact arithmetic: optimal (2 steps)"]),
    # the same over 64 columns (beyond the exact road): its LPs say what they are
    "qp of 64 columns": (dict(cost=[0.0] * 64, rows=QP_ROWS, lower=[-math.inf] * 64, upper=[math.inf] * 64,
                              quad={(j, j): 1.0 for j in range(64)}), 0.5,
                         ["QP: a feasible point first, by an LP without objective",
                          "QP: a check for an unbounded direction, by an LP on the recession cone"]),
    "max of a zero objective": (dict(cost=[0.0, -1.0], rows=[({0: 1.0, 1: 1.0}, -math.inf, 3.0)], maximize=True),
                                0.0, ["Clp0000I Optimal - objective value 0"]),
}


@pytest.mark.parametrize("case", sorted(MESSAGE_CASES))
def test_library_messages_say_what_is_true(tmp_path, case):
    spec, optimum, wanted = MESSAGE_CASES[case]
    os.chdir(tmp_path)
    m = manager()
    m.set_input_lp_storage(store_of(**spec))
    assert m.run() == 30
    assert m.get_lp_solution(tsm.algorithm_type.linh).get_objective_value() == pytest.approx(optimum, abs=1e-6)
    m.stop()
    lines = [line.split("|[linh] ", 1)[1] for line in log_text(str(tmp_path)).splitlines() if "|[linh] " in line]
    assert not [line for line in lines if "Empty problem" in line]
    assert not [line for line in lines if re.search(r"(^|[ (=,])-0(\.0*)?([ ,)]|$)", line)]
    for text in wanted:
        assert text in lines


@pytest.mark.parametrize("alg, params", [("linh", {"linh.use_bh_reader": "true"}),
                                         ("linh", {"linh.use_bh_reader": "false"}), ("vorn", {})],
                         ids=["linh own reader", "linh library reader", "vorn"])
@pytest.mark.parametrize("what, reason", [("missing.lp", "No such file or directory"),
                                          ("folder.mps", "it is a folder")])
def test_a_file_that_cannot_be_opened_is_named_with_the_algorithm_and_the_reason(tmp_path, alg, params, what,
                                                                                 reason):
    (tmp_path / "folder.mps").mkdir()
    path = tmp_path / what
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "true", "lp": str(path)})
    assert m.set_params({alg + ".algorithm_enable": "true", **params})
    assert m.run() == 101
    m.stop()
    text = "".join(p.read_text() for p in (tmp_path / "logs").glob("*.log"))
    assert "|[%s] %s cannot read the LP file <%s>: %s. (101)" % (alg, alg.upper(), path, reason) in text
    assert "Unable to open and read file" not in text



# max cost.x over two knapsack rows, x in [0, 3]: 11.763889 on the relaxation, 10 over integers
TWO_ROWS = dict(cost=[1, 2, 3, 1, 2, 3], rows=[({j: j + 2.0 for j in range(6)}, -math.inf, 17.5),
                                              ({j: 7.0 - j for j in range(6)}, -math.inf, 19.5)],
                upper=[3.0] * 6, maximize=True)
# parameter, the value of the first run and its status there, the default, the integer columns
BACK_TO_DEFAULT = {
    "time limit 0 on an LP": ("linh.time_limit", "0", 102, "1e+300", ()),
    "time limit 0 on a MIP": ("linh.time_limit", "0", 102, "1e+300", range(6)),
    "one simplex iteration": ("linh.simplex_iteration_limit", "1", 102, "2147483647", ()),
    "simplex on a MIP's relaxation": ("linh.solver", "simplex", 30, "auto", range(6)),
}


@pytest.mark.parametrize("case", list(BACK_TO_DEFAULT))
def test_a_parameter_set_back_to_its_default_holds_in_the_next_run(tmp_path, monkeypatch, case):
    # The second run of one manager answers as a fresh manager does, not
    # under the option the first run set.
    monkeypatch.chdir(tmp_path)
    name, value, first, default, integer = BACK_TO_DEFAULT[case]
    answers = []
    for values in ([value, default], [default]):
        m = tsm.manager()
        assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
        for v in values:
            assert m.set_params({"linh.algorithm_enable": "true", name: v})
            m.set_input_lp_storage(store_of(integer=integer, **TWO_ROWS))
            status = m.run()
            sol = m.get_lp_solution(tsm.algorithm_type.linh)
            answers.append((status, None if sol is None or not sol.is_valid() else round(sol.get_objective_value(), 6)))
        m.stop()
    assert answers[0][0] == first
    assert answers[1] == answers[2] == (30, 10.0 if integer else 11.763889), answers
