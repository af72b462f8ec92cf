"""LINH with the PLPS presolve answers linh.time_limit, plps.time_limit and Ctrl-C on an LP whose solve
takes far longer than the limits: the presolve and the postsolve stop with the run."""

import json
import math

import pytest

import norlet.tesmire as tsm

from child_helpers import interrupt, python_child

# A child that builds a random sparse LP (rows x columns, four cells a column, a known feasible point),
# prints "running", runs LINH with the presolve and the given parameters, and prints the result and the
# seconds the run took; Ctrl-C prints "interrupted" and the time.
LARGE_LP_RUN = r"""
import json, random, signal, sys, time
import norlet.tesmire as tsm

signal.signal(signal.SIGINT, signal.default_int_handler)
n = int(sys.argv[1])
g = random.Random(7)
s = tsm.lp_storage()
point, activity = [], [0.0] * n
for j in range(n):
    s.add_var("x%d" % j)
    up = 1 + 9 * g.random()
    s.set_var_bound_info(j, 0.0, up)
    point.append(g.random() * up)
s.update_objective_size(n)
for j in range(n):
    s.add_objective_item(j, (g.random() - 0.5) * 10)
for i in range(n):
    s.add_row_info(tsm.ineq_type.less_equal, "r%d" % i)
for j in range(n):
    for i in g.sample(range(n), 4):
        a = (g.random() - 0.5) * 10
        s.add_cell(i, j, a)
        activity[i] += a * point[j]
for i in range(n):
    t, v = g.random(), activity[i]
    s.set_row_borders(i, -float("inf") if t < 0.4 else v - g.random(), v + g.random() if t < 0.4 else float("inf") if t < 0.8 else v)
s.create_ineq_type_by_borders()
s.set_model_name("large")
m = tsm.manager()
assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
assert m.set_params({"linh.algorithm_enable": "true", "linh.plps_use": "true", **json.loads(sys.argv[2])})
m.set_input_lp_storage(s)
print("running", flush=True)
t0 = time.monotonic()
try:
    print("finished", m.run(), round(time.monotonic() - t0, 2), flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
m.stop()
"""

SIZE = 20000  # CLP needs well over a minute for this LP


@pytest.fixture
def script(tmp_path):
    path = tmp_path / "large_lp_run.py"
    path.write_text(LARGE_LP_RUN)
    return path


@pytest.mark.timed
@pytest.mark.parametrize("limit", ["linh.time_limit", "plps.time_limit"])
def test_time_limits_end_the_run(script, tmp_path, limit):
    # plps.time_limit 0 stops the presolve before its first cycle; LINH then
    # solves the input model within its own limit.
    params = {"linh.time_limit": "2"} if limit == "linh.time_limit" else {"linh.time_limit": "2", "plps.time_limit": "0"}
    with python_child(script, [SIZE, json.dumps(params)], tmp_path) as (child, lines):
        assert lines.get(timeout=60) == ["running"]
        word, code, seconds = lines.get(timeout=60)
        assert word == "finished" and int(code) == 102
        assert float(seconds) < 10
        assert child.wait(timeout=30) == 0


@pytest.mark.timed
def test_ctrl_c_ends_the_run_in_any_step(script, tmp_path):
    with python_child(script, [SIZE, "{}"], tmp_path) as (child, lines):
        assert lines.get(timeout=60) == ["running"]
        assert interrupt(child, lines, after=1.5, timeout=30) < 3.0
        assert child.wait(timeout=30) == 0


def test_presolve_stopped_before_its_first_cycle_leaves_the_input_to_linh(tmp_path):
    # min x + 2y with x + y >= 1, x - y <= 0.5: optimum 1.25 at (0.75, 0.25).
    s = tsm.lp_storage()
    for j in range(2):
        s.add_var("x%d" % j)
        s.set_var_bound_info(j, 0.0, math.inf)
    for i, (coefs, left, right) in enumerate((({0: 1, 1: 1}, 1.0, math.inf), ({0: 1, 1: -1}, -math.inf, 0.5))):
        s.add_row_info(tsm.ineq_type.less_equal, "r%d" % i)
        s.set_row_borders(i, left, right)
        for j, a in coefs.items():
            s.add_cell(i, j, a)
    s.update_objective_size(2)
    s.add_objective_item(0, 1.0)
    s.add_objective_item(1, 2.0)
    s.create_ineq_type_by_borders()
    s.set_model_name("pair")
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    assert m.set_params({"linh.algorithm_enable": "true", "linh.plps_use": "true", "plps.time_limit": "0"})
    m.set_input_lp_storage(s)
    assert m.run() == 30
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    assert sol.get_objective_value() == pytest.approx(1.25)
