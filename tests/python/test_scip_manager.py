"""SCIP through the manager, against the stand-in library the tests build."""

import os
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

import norlet.tesmire as tsm

from child_helpers import child_env, python_child

ROOT = Path(__file__).resolve().parents[2]
FIXTURE_SOURCE = ROOT / "tests" / "cpp" / "scip" / "fixture" / "scip_fixture.c"
TOY_MPS = ROOT / "tests" / "data" / "scip" / "toy.mps"


@pytest.fixture(scope="module")
def fixture_library(tmp_path_factory):
    out = tmp_path_factory.mktemp("scip_fixture") / "libscip_fixture.so"
    subprocess.run(["cc", "-O1", "-shared", "-fPIC", "-o", str(out), str(FIXTURE_SOURCE)], check=True)
    return str(out)


@pytest.fixture
def script(monkeypatch):
    def set_script(text):
        monkeypatch.setenv("SCIP_FIXTURE_SCRIPT", text)
    monkeypatch.delenv("SCIP_FIXTURE_TRACE", raising=False)
    monkeypatch.delenv("SCIP_FIXTURE_MESSAGES", raising=False)
    return set_script


@pytest.mark.parametrize("text, status", [
    ("values=1,0.5", 30),
    ("values=1,0.5;status=23", 102),
    ("values=1,0.5;status=20", 102),
])
def test_scip_run_gives_the_scripted_status_values_and_solution_file(tmp_path, fixture_library, script, text, status):
    script(text)
    out = tmp_path / "solutions"
    out.mkdir()
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "scip.algorithm_enable": "true",
                   "scip.lib_scip_path": fixture_library, "scip.write_solution_dir": str(out)})
    m.set_lp_file(str(TOY_MPS))
    assert m.run() == status
    sol = m.get_lp_solution(tsm.algorithm_type.scip)
    assert sol is not None
    assert list(sol.get_full_x()) == [1.0, 0.5]
    assert sol.get_objective_value() == pytest.approx(2.0)
    assert len(list(out.iterdir())) == 1
    m.stop()


def test_scip_without_a_best_solution_leaves_no_lp_solution(tmp_path, fixture_library, script):
    script("status=20;sol=0")
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "scip.algorithm_enable": "true",
                   "scip.lib_scip_path": fixture_library})
    m.set_lp_file(str(TOY_MPS))
    assert m.run() == 0
    assert m.get_lp_solution(tsm.algorithm_type.scip) is None
    m.stop()


INTERRUPTED_SOLVE = """
    import os, signal, sys, time
    import norlet.tesmire as tsm

    # A shell that starts the tests in the background leaves SIGINT ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    os.environ["SCIP_FIXTURE_SCRIPT"] = "values=1,0;solve_ms=3000"
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "scip.algorithm_enable": "true",
                   "scip.lib_scip_path": sys.argv[1]})
    m.set_lp_file(sys.argv[2])
    try:
        print("running", time.monotonic(), flush=True)
        result = m.run()
        print("finished", result, flush=True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    os.environ["SCIP_FIXTURE_SCRIPT"] = "values=1,0"
    print("second", m.run(), flush=True)
    m.stop()
"""


def test_ctrl_c_waits_for_the_running_solve_then_reaches_the_caller(tmp_path, fixture_library):
    path = tmp_path / "interrupted_solve.py"
    path.write_text(textwrap.dedent(INTERRUPTED_SOLVE))
    env = child_env()
    env.pop("SCIP_FIXTURE_TRACE", None)
    with open(tmp_path / "stderr.txt", "w") as errors, \
            python_child(path, [fixture_library, TOY_MPS], tmp_path, stderr=errors, env=env) as (child, lines):
        word, started = lines.get(timeout=30)
        assert word == "running"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        word, stamp = lines.get(timeout=10)
        assert word == "interrupted", (word, stamp)
        # The solve was not cut short: the run ended when its 3 s were over.
        assert float(stamp) - float(started) >= 2.9
        assert float(stamp) >= sent
        assert lines.get(timeout=30) == ["second", "30"]
        assert child.wait(timeout=30) == 0
