"""With log_console_enable false nothing reaches fd 1 or 2, whatever thread
logs: a clause store built while another thread makes managers, and the bad
entries of the very mapping that turns the console off (which still go to the
log file). Each case runs in a child whose fd 1 and 2 are captured."""

import subprocess
import sys

import pytest

from child_helpers import child_env
from sat_helpers import log_lines

QUIET = '{"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}'

STORES_BESIDE_MANAGERS = r'''
import threading, time
import norlet.tesmire as tsm
Q = %s
first = tsm.manager(); assert first.init(dict(Q))
stop = time.monotonic() + 1.5
def stores():
    while time.monotonic() < stop:
        s = tsm.cnf_storage(); s.add_clause([1]); del s
def managers():
    while time.monotonic() < stop:
        m = tsm.manager(); m.init(dict(Q)); m.stop()
ts = [threading.Thread(target=stores), threading.Thread(target=managers)]
[t.start() for t in ts]; [t.join() for t in ts]
first.stop()
''' % QUIET

BAD_ENTRIES = r'''
import norlet.tesmire as tsm
m = tsm.manager()
m.init({"c": "(no)", "log_console_enable": "%s", "log_file_enable": "true", "ksat.instance": "100",
        "no.such.param": "1", "cdst.no_such": "x"})
m.stop()
'''


def child(script, cwd):
    return subprocess.run([sys.executable, "-c", script], cwd=cwd, env=child_env(), capture_output=True,
                          timeout=120)


def test_stores_built_beside_new_managers_write_nothing(tmp_path):
    p = child(STORES_BESIDE_MANAGERS, tmp_path)
    assert p.returncode == 0, p.stderr[-2000:]
    assert (len(p.stdout), len(p.stderr)) == (0, 0), (p.stdout[:300], p.stderr[:300])


# The mapping's own bad entries: on the console only when the mapping leaves it on, in the log file always.
@pytest.mark.parametrize("console", ["false", "true"])
def test_bad_mapping_entries_follow_the_mappings_console_switch(tmp_path, console):
    p = child(BAD_ENTRIES % console, tmp_path)
    assert p.returncode == 0, p.stderr[-2000:]
    wanted = ["Unregistered parameter: no.such.param", "Unregistered parameter: cdst.no_such",
              "Setting <int> parameter <ksat.instance>: value <100> is greater than maximum <32>."]
    if console == "false":
        assert (len(p.stdout), len(p.stderr)) == (0, 0), (p.stdout[:300], p.stderr[:300])
    else:
        for w in wanted:
            assert w in p.stdout.decode()
    _, lines = log_lines(tmp_path)
    for w in wanted:
        assert any(line.startswith(w) for line in lines), w


# A manager made after a quiet one, not yet initialised, is what threads outside any manager log through:
# it stays quiet until its own init switches the console on.
UNINITIALISED_SUCCESSOR = r'''
import sys
import norlet.tesmire as tsm
first = tsm.manager(); assert first.init(%s)
store = tsm.cnf_storage(); store.add_clause([1, 2])
second = tsm.manager()
assert not store.save_to_file("missing/x", tsm.input_sat_format.cnf, None)
sys.stdout.flush(); sys.stderr.write("|"); sys.stderr.flush()
assert second.init({"c": "(no)", "log_file_enable": "false"})
assert not store.save_to_file("missing/x", tsm.input_sat_format.cnf, None)
second.stop(); first.stop()
''' % QUIET


def test_a_new_manager_before_its_init_stays_as_quiet_as_the_one_it_replaces(tmp_path):
    p = child(UNINITIALISED_SUCCESSOR, tmp_path)
    assert p.returncode == 0, p.stderr[-2000:]
    assert p.stderr == b"|"
    assert b"CNF storage is empty" in p.stdout
    assert p.stdout.count(b"CNF storage is empty") == 1


# One thread makes managers and drops each straight after stop(), another builds and runs castorel models on its
# own quiet manager: the castorel lines logged between two managers of the first thread stay as quiet as the
# managers before them.
DROPPED_MANAGERS_BESIDE_MODELS = r'''
import threading, time
import norlet.tesmire as tsm
from castorel import Model
Q = %s
stop = time.monotonic() + 2.0
def managers():
    while time.monotonic() < stop:
        m = tsm.manager(); m.init(dict(Q)); m.stop(); del m
def models():
    m = tsm.manager(); m.init(dict(Q)); m.set_params({"cdst.algorithm_enable": "true"})
    while time.monotonic() < stop:
        md = Model(m, "q"); x = md.create_variables("x", k=3); md.add_constraint(x[0] | x[1]); md.build_cnf()
        assert m.run() == 10
    m.stop()
ts = [threading.Thread(target=managers), threading.Thread(target=models)]
[t.start() for t in ts]; [t.join() for t in ts]
''' % QUIET


def test_models_beside_dropped_managers_write_nothing(tmp_path):
    p = child(DROPPED_MANAGERS_BESIDE_MODELS, tmp_path)
    assert p.returncode == 0, p.stderr[-2000:]
    assert (len(p.stdout), len(p.stderr)) == (0, 0), (p.stdout[:300], p.stderr[:300])


# The log switches set through set_params: log_file_enable from the next run on (each run's start reads it), the
# console switch and its level from the next init after stop() (init reads them).
SWITCHES_BY_SET_PARAMS = r'''
import ctypes, glob, os, shutil, sys
import norlet.tesmire as tsm
LIBC = ctypes.CDLL(None)
def mark(text):
    LIBC.fflush(None); sys.stdout.write("|" + text + "|\n"); sys.stdout.flush()
def files():
    n = len(glob.glob("logs/*.log")); shutil.rmtree("logs", ignore_errors=True); return n
m = tsm.manager()
m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "cdst.algorithm_enable": "true"})
m.set_params({"log_file_enable": "true", "log_console_enable": "true"})
tsm.log("console-before-init"); m.run(); m.stop()
mark("file on from the run: %d" % files())
m.init({"c": "(no)", "log_file_enable": "true"})
tsm.log("console-after-init")
m.set_params({"log_file_enable": "false", "log_console_output_level": "error"})
tsm.log("level-before-init"); m.run(); m.stop()
mark("file off from the run: %d" % files())
m.init({"c": "(no)", "log_file_enable": "false"})
tsm.log("level-after-init"); m.stop()
mark("end")
'''


def test_log_switches_through_set_params_act_at_the_next_run_or_init(tmp_path):
    p = child(SWITCHES_BY_SET_PARAMS, tmp_path)
    assert p.returncode == 0, p.stderr[-2000:]
    out = p.stdout.decode()
    assert "|file on from the run: 1|" in out and "|file off from the run: 0|" in out
    for quiet in ("console-before-init", "level-after-init"):
        assert quiet not in out
    for said in ("console-after-init", "level-before-init"):
        assert said in out
    assert out.index("console-after-init") < out.index("|file off")
