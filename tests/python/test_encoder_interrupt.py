"""Ctrl-C during generate_cnf ends the generation early with KeyboardInterrupt,
in every stage layout, and the encoder generates again afterwards (the interrupted
constraints stay until reset drops them)."""

import pytest

from child_helpers import interrupt, python_child

CHILD = r'''
import json, sys, time
import norlet.tesmire as tsm

params, n, form = json.loads(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
m = tsm.manager()
m.init({"log_console_enable": "false", "log_file_enable": "false"})
m.set_params(params)
e = m.create_formula_encoder("big")
e.create_variables("x", [n])
if form == "many":
    # one constraint per i: the stages walk thousands of constraints
    for i in range(n):
        e.add_constraint("bx.or_s([x[%d], ~x[j]])" % i, "Foralls: {'j': range(0, %d)}" % n)
else:
    e.add_constraint("bx.or_s([x[i], ~x[j]])", "Foralls: {'i': range(0, %d), 'j': range(0, %d)}" % (n, n))
print("running", flush=True)
try:
    ok = e.generate_cnf()
    print("finished", ok, time.monotonic(), flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
print("error", repr(e.get_last_error()).replace(" ", "_"), flush=True)
# the encoder is whole: a small model generates right after
e.reset()
e.init_encoder("small")
e.create_variables("y", [3])
e.add_constraint("bx.or_s([y[i], ~y[j]])", "Foralls: {'i': range(0, 3), 'j': range(0, 3)}")
ok = e.generate_cnf()
print("again", ok, e.get_cnf_storage().get_clause_count(), flush=True)
'''

AUTO = {}
ONE_THREAD = {"encd.multithreading_auto": "false", "encd.generate_constraint_threads": "1"}
FOUR_THREADS = {"encd.multithreading_auto": "false", "encd.generate_constraint_threads": "4"}


@pytest.mark.timed
@pytest.mark.parametrize("params, n, form", [
    pytest.param(AUTO, 7000, "one", id="one-comprehension-auto-threads"),
    pytest.param(ONE_THREAD, 7000, "one", id="one-comprehension-one-thread"),
    pytest.param(FOUR_THREADS, 7000, "one", id="one-comprehension-four-threads"),
    pytest.param(ONE_THREAD, 6000, "many", id="many-constraints-one-thread"),
])
def test_ctrl_c_ends_generate_cnf_early(tmp_path, params, n, form):
    import json
    (tmp_path / "child.py").write_text(CHILD)
    with python_child(tmp_path / "child.py", [json.dumps(params), n, form], tmp_path) as (proc, lines):
        assert lines.get(timeout=120) == ["running"]
        # generating takes several seconds (tens of millions of clauses); an
        # interrupt ends it well within that, also on a loaded machine
        assert interrupt(proc, lines, 0.7, timeout=60) < 1.5
        assert lines.get(timeout=30) == ["error", "'interrupted'"]
        assert lines.get(timeout=30) == ["again", "True", "9"]
        assert proc.wait(timeout=30) == 0


THREAD_CHILD = r'''
import sys, threading, time
import norlet.tesmire as tsm

m = tsm.manager()
m.init({"log_console_enable": "false", "log_file_enable": "false"})
e = m.create_formula_encoder("big")
e.create_variables("x", [7000])
e.add_constraint("bx.or_s([x[i], ~x[j]])", "Foralls: {'i': range(0, 7000), 'j': range(0, 7000)}")
out = {}
t = threading.Thread(target=lambda: out.update(ok=e.generate_cnf(), at=time.monotonic()))
print("running", flush=True)
# generate_cnf keeps the interpreter lock: the main thread's handler raises once it ends
try:
    t.start()
    t.join()
except KeyboardInterrupt:
    t.join()
print("interrupted", out["at"], flush=True)
print("result", out["ok"], e.get_last_error(), flush=True)
'''


@pytest.mark.timed
def test_ctrl_c_ends_generate_cnf_of_another_thread(tmp_path):
    (tmp_path / "child.py").write_text(THREAD_CHILD)
    with python_child(tmp_path / "child.py", [], tmp_path) as (proc, lines):
        assert lines.get(timeout=120) == ["running"]
        assert interrupt(proc, lines, 0.7, timeout=60) < 1.5
        assert lines.get(timeout=30) == ["result", "False", "interrupted"]
        assert proc.wait(timeout=30) == 0
