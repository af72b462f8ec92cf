"""LINH's parallel MIP over CLP/CBC instances: small corpus MIPs with 8 threads,
the PMIP+LINH record, automatic thread count, the default time limit and Ctrl-C."""
import glob
import json
import math
import os
import shutil

import pytest

import norlet.tesmire as tsm

from child_helpers import python_child
from corpus import NO_CORPUS, answers as corpus_answers, corpus_file, require
from test_linh_solve import log_text, store_of

SMALL = ["p0033.mps", "egout.mps", "lseu.mps", "sample-exmip1.lp", "qoblib-karate.lp"]


def answers():
    return {name: float(value) for name, value in corpus_answers("mip").items()}


def manager(extra=None, params=None):
    m = tsm.manager()
    init = {"log_console_enable": "false"}
    init.update(extra or {})
    assert m.init(init)
    p = {"linh.algorithm_enable": "true", "linh.pmip_use": "true", "linh.pmip_threads": "8"}
    p.update(params or {})
    assert m.set_params(p)
    return m


@pytest.mark.parametrize("name", SMALL)
def test_small_corpus_mips_reach_their_optimum(tmp_path, name):
    os.chdir(tmp_path)
    local = tmp_path / name
    shutil.copy(require("mip/" + name), local)
    m = manager({"lp": str(local)}, {"linh.time_limit": "60"})
    assert m.run() == 30
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    want = answers()[name]
    got = sol.get_objective_value()
    assert abs(got - want) <= max(1e-6, 1e-4 * abs(want)), (got, want)
    log = log_text(tmp_path)
    assert "solution verify : successful." in log
    assert "[PMIP solving finished]" in log


def test_record_threads_written_back_and_default_time_limit(tmp_path):
    os.chdir(tmp_path)
    # max 5x + 4y over integers, 6x + 4y <= 24, x + 2y <= 6: (4, 0) gives 20.
    spec = dict(cost=[5.0, 4.0], rows=[({0: 6.0, 1: 4.0}, -math.inf, 24.0), ({0: 1.0, 1: 2.0}, -math.inf, 6.0)],
                integer=(0, 1), maximize=True)
    m = manager(params={"linh.pmip_threads": "0", "linh.saving_statistics": "true",
                        "linh.statistics_dir": str(tmp_path)})
    m.set_input_lp_storage(store_of(**spec))
    assert m.run() == 30
    assert m.get_lp_solution(tsm.algorithm_type.linh).get_objective_value() == pytest.approx(20.0)
    m.stop()
    log = log_text(tmp_path)
    cores = os.cpu_count()
    assert "Number of MIP threads (LINH) will be set to %d (= CPU cores) <-- due to automatic mode" % cores in log
    assert "{threads = %d}" % min(256, max(2, cores)) in log
    record = json.load(open(glob.glob(str(tmp_path / "*.json"))[0]))["PMIP+LINH"]
    text = json.dumps(record)
    for key in ("pmip_threads", "pmip_nodes", "pmip_best_node"):
        assert key in text
    assert record.get("pmip_threads", cores) == cores


INTERRUPTED = r"""
import os, signal, sys, time
import norlet.tesmire as tsm

signal.signal(signal.SIGINT, signal.default_int_handler)

def thread_count():
    return len(os.listdir("/proc/self/task"))

def manager(lp):
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "lp": lp})
    assert m.set_params({"linh.algorithm_enable": "true", "linh.pmip_use": "true", "linh.pmip_threads": "8"})
    return m

m = manager(sys.argv[1])
# The engine does not name its threads for the system: the run's threads are
# those above the count before it.
before = thread_count()
try:
    print("running", flush=True)
    print("finished", m.run(), flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
m.stop()
print("left", max(0, thread_count() - before), flush=True)
m = manager(sys.argv[2])
print("second", m.run(), flush=True)
m.stop()
"""


@pytest.mark.timed
@pytest.mark.skipif(corpus_file("mip/stein45.mps") is None or corpus_file("mip/p0033.mps") is None, reason=NO_CORPUS)
def test_ctrl_c_ends_a_parallel_run_and_the_next_one_solves(tmp_path):
    import signal
    import time
    script = tmp_path / "interrupted.py"
    script.write_text(INTERRUPTED)
    with python_child(script, [corpus_file("mip/stein45.mps"), corpus_file("mip/p0033.mps")],
                      tmp_path) as (child, lines):
        assert lines.get(timeout=30) == ["running"]
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        word, stamp = lines.get(timeout=10)
        assert word == "interrupted" and float(stamp) - sent < 2.0
        assert lines.get(timeout=30) == ["left", "0"]
        assert lines.get(timeout=60) == ["second", "30"]
        assert child.wait(timeout=30) == 0
