"""What a run leaves behind and says: a quiet run leaves no log folder, the
banner's console line is true, and infeasible or unbounded LPs are answers,
not errors."""
import math
import pathlib
import re

import pytest

import norlet.tesmire as tsm

from castorel import LinearModel


def sat_run(init):
    m = tsm.manager()
    assert m.init({"c": "(no)", **init})
    assert m.set_params({"cdst.algorithm_enable": "true"})
    store = tsm.cnf_storage()
    for clause in ([1, 2], [-1, 2]):
        store.add_clause(clause)
    store.set_variable_count(2)
    store.set_clause_count(2)
    m.set_input_cnf_storage(store)
    result = m.run()
    m.stop()
    return result


def log_lines(folder):
    return [line for path in sorted((folder / "logs").glob("*.log")) for line in path.read_text().splitlines()]


def no_run(init):
    """A manager stopped before any run, after a warning line."""
    m = tsm.manager()
    assert m.init({"c": "(no)", **init})
    assert not m.set_params({"lp": "model.lp"})
    m.stop()
    return 10


@pytest.mark.parametrize("session", [sat_run, no_run], ids=["run", "no-run"])
@pytest.mark.parametrize("file_log", [False, True])
def test_log_folder_only_when_a_log_file_is_written(tmp_path, file_log, session):
    assert session({"log_console_enable": "false", "log_file_enable": str(file_log).lower()}) == 10
    assert (tmp_path / "logs").exists() == file_log
    if file_log:
        assert len(list((tmp_path / "logs").glob("*.log"))) == 1


def test_console_line_says_enable_while_lines_reach_the_console(tmp_path, capfd):
    import ctypes
    assert sat_run({"log_console_enable": "true"}) == 10
    ctypes.CDLL(None).fflush(None)
    out = capfd.readouterr().out
    assert "console output : enable (vs = disable)" in out
    assert " console output : enable (vs = disable)" in [line.split("] ", 1)[-1] for line in log_lines(tmp_path)]
    # A measured frequency is a real one, not the record's starting value.
    assert "max CPU freq : 0.001 GHz" not in out


def verdict_store(kind, integer):
    """min -x - y, x <= 10: x >= 20 makes it infeasible; y free above with x - y <= 3, unbounded."""
    s = tsm.lp_storage()
    for j in range(2):
        s.add_var("xy"[j])
        s.set_var_bound_info(j, 0.0, 10.0 if j == 0 else math.inf)
        if integer:
            s.set_var_as_integer(j)
    s.add_row_info(tsm.ineq_type.less_equal, "r")
    if kind == "infeasible":
        s.set_row_borders(0, 20.0, math.inf)
        s.add_cell(0, 0, 1.0)
    else:
        s.set_row_borders(0, -math.inf, 3.0)
        s.add_cell(0, 0, 1.0)
        s.add_cell(0, 1, -1.0)
    s.update_objective_size(2)
    s.add_objective_item(0, -1.0)
    s.add_objective_item(1, -1.0)
    s.create_ineq_type_by_borders()
    return s


@pytest.mark.parametrize("integer", [False, True], ids=["lp", "mip"])
@pytest.mark.parametrize("kind, code, word", [("infeasible", 20, "INFEASIBLE"), ("unbounded", 22, "UNBOUNDED")])
def test_infeasible_and_unbounded_are_logged_as_notices(tmp_path, kind, code, word, integer):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "witness_interpreter_use": "true"})
    assert m.set_params({"linh.algorithm_enable": "true"})
    m.set_witness_interpreter(tsm.witness_interpreter())
    m.set_input_lp_storage(verdict_store(kind, integer))
    assert m.run() == code
    m.stop()
    # "{LEVEL}message" of each line
    lines = ["".join(m.groups()) for line in log_lines(tmp_path) for m in [re.match(r"\(.*?\)(\{\w+\}).*?\] (.*)", line)] if m]
    assert "{NOTIC}LINH result cod : %d (%s)" % (code, word) in lines
    # The library's own messages keep their level; ours say no error or warning.
    ours = [line for line in lines if line.startswith(("{ERROR}", "{WARNG}")) and not re.search(r"\b(Clp|Cbc)\d{4}", line)]
    assert ours == []


def test_linear_model_infeasible_answer_reads_no_values(tmp_path):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false"})
    model = LinearModel(m, "bad")
    x = model.add_var("x", upper_bound=1.0)
    model.add_constraint(x >= 2)
    model.minimize(x)
    model.set_params({"linh.algorithm_enable": "true"})
    assert model.solve() == 20
    assert model.get_solution() is None and model.get_objective_value() is None
    m.stop()
    assert not [line for line in log_lines(pathlib.Path(tmp_path)) if "{ERROR}" in line]
