"""Managers side by side: each reads its own parameters and writes its own log;
first calls from several threads never hang; Ctrl-C ends a run and leaves the
manager usable."""

import gc
import os
import pathlib
import queue
import signal
import subprocess
import sys
import textwrap
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import norlet.tesmire as tsm

from child_helpers import child_env, python_child

QUIET = {"log_console_enable": "false"}
SAT_CNF = "p cnf 2 1\n1 2 0\n"
UNSAT_CNF = "p cnf 1 2\n1 0\n-1 0\n"


def store(clauses, variables):
    s = tsm.cnf_storage()
    for clause in clauses:
        s.add_clause(clause)
    s.set_variable_count(variables)
    s.set_clause_count(len(clauses))
    return s


def sat_store():
    return store([[1, 2], [-1]], 2)


def unsat_store():
    return store([[1], [-1, 2], [-2]], 2)


def cdst(on):
    return {"cdst.algorithm_enable": "true" if on else "false"}


def test_interleaved_managers_keep_their_own_parameters():
    a = tsm.manager()
    assert a.init(dict(QUIET))
    a.set_input_cnf_storage(sat_store())
    assert a.set_params(cdst(True))
    b = None

    def new_b():
        nonlocal b
        b = tsm.manager()
        assert b.init(dict(QUIET))
        b.set_input_cnf_storage(unsat_store())

    def switch():
        assert a.set_params(cdst(False)) and b.set_params(cdst(True))

    def drop_b():
        nonlocal b
        del b
        gc.collect()

    # (action before the runs, expected a.run(), expected b.run() or None)
    steps = [
        (None, 10, None),
        (new_b, 10, 0),          # b is merely initialised
        (switch, 0, 20),         # a disables CDST, b enables it
        (drop_b, 0, None),
        (lambda: a.set_params(cdst(True)), 10, None),
    ]
    for i, (action, want_a, want_b) in enumerate(steps):
        if action:
            action()
        assert a.run() == want_a, i
        if want_b is not None:
            assert b.run() == want_b, i
    a.stop()


def run_in_threads(jobs):
    """Runs the callables at once, each in its own thread; their results in order."""
    start = threading.Barrier(len(jobs))

    def wrapped(job):
        start.wait()
        return job()

    with ThreadPoolExecutor(len(jobs)) as pool:
        return [f.result(timeout=120) for f in [pool.submit(wrapped, job) for job in jobs]]


def test_managers_in_threads_answer_for_their_own_file_and_log_alone(tmp_path):
    (tmp_path / "sat.cnf").write_text(SAT_CNF)
    (tmp_path / "unsat.cnf").write_text(UNSAT_CNF)
    managers = {}
    for name in ("sat", "unsat"):
        m = tsm.manager()
        assert m.init({"cnf": f"{name}.cnf", **cdst(True), **QUIET})
        managers[name] = m

    def twenty_runs(m):
        return lambda: [m.run() for _ in range(20)]

    got = run_in_threads([twenty_runs(managers["sat"]), twenty_runs(managers["unsat"])])
    assert got == [[10] * 20, [20] * 20]
    for m in managers.values():
        m.stop()

    # Both were named in the same second or so: still one file each.
    logs = sorted((tmp_path / "logs").glob("*_tesmire_*.log"))
    assert len(logs) == 2
    texts = {}
    for path in logs:
        text = path.read_text()
        own = "sat" if "<sat.cnf>" in text else "unsat"
        texts[own] = text
    assert set(texts) == {"sat", "unsat"}
    for own, other, code in (("sat", "unsat", "10 (FEASIBLE)"), ("unsat", "sat", "20 (INFEASIBLE)")):
        text = texts[own]
        assert f"<{other}.cnf>" not in text
        results = [line for line in text.splitlines() if "CDST result cod :" in line]
        assert len(results) == 20 and all(line.endswith(code) for line in results), own


def test_log_file_names_stay_distinct_while_managers_live(tmp_path):
    managers = [tsm.manager() for _ in range(3)]
    for m in managers:
        assert m.init(dict(QUIET))
        m.run()
    for m in managers:
        m.stop()
    names = [p.name for p in (tmp_path / "logs").glob("*_tesmire_*.log")]
    assert len(names) == 3 and len(set(names)) == 3


def python_script(tmp_path, name, body):
    path = tmp_path / name
    path.write_text(textwrap.dedent(body))
    return path


FIRST_CALLS = """
    import sys, threading
    import norlet.tesmire as tsm

    count = int(sys.argv[1])
    m = tsm.manager()
    start = threading.Barrier(count)

    def first_call(i):
        start.wait()
        if i % 2:
            m.set_params({"log_console_enable": "false"})
        else:
            m.init({"log_console_enable": "false"})

    threads = [threading.Thread(target=first_call, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    m.stop()
    print("done")
"""


@pytest.mark.parametrize("threads", [2, 8])
def test_first_manager_calls_from_several_threads_never_hang(tmp_path, threads):
    script = python_script(tmp_path, "first_calls.py", FIRST_CALLS)

    def one_run(_):
        try:
            p = subprocess.run([sys.executable, str(script), str(threads)], cwd=tmp_path, env=child_env(),
                               capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            return "hang"
        return (p.stdout.splitlines() or [""])[-1] if p.returncode == 0 else f"rc={p.returncode}: {p.stderr[-500:]}"

    with ThreadPoolExecutor(8) as pool:
        outcomes = list(pool.map(one_run, range(50)))
    assert outcomes == ["done"] * 50


# A store of n pigeons in n - 1 holes: unsatisfiable, long for every CDCL solver.
PIGEONHOLE = """
    def pigeonhole(n):
        s = tsm.cnf_storage()
        var = lambda p, h: p * (n - 1) + h + 1
        for p in range(n):
            s.add_clause([var(p, h) for h in range(n - 1)])
        for h in range(n - 1):
            for a in range(n):
                for b in range(a + 1, n):
                    s.add_clause([-var(a, h), -var(b, h)])
        s.set_variable_count(n * (n - 1))
        s.set_clause_count(s.get_received_clause_count())
        return s
"""


INTERRUPTED_RUN = """
    import signal, sys, time
    import norlet.tesmire as tsm

    # A shell that starts the tests in the background leaves SIGINT ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)
""" + PIGEONHOLE + """
    m = tsm.manager()
    params = {"log_console_enable": "false", sys.argv[1] + ".algorithm_enable": "true"}
    params.update(arg.split("=", 1) for arg in sys.argv[2:])
    assert m.init(params)
    m.set_input_cnf_storage(pigeonhole(12))
    try:
        print("running", flush=True)
        result = m.run()
        print("finished", result, flush=True)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    small = tsm.cnf_storage()
    small.add_clause([1, 2])
    small.add_clause([-1])
    small.set_variable_count(2)
    small.set_clause_count(2)
    m.set_input_cnf_storage(small)
    print("second", m.run(), flush=True)
    m.stop()
"""


KSAT_PORTFOLIO = ["ksat.one_plus_one_use=true", "ksat.instance=4",
                  "input_pcs_file=" + str(pathlib.Path(__file__).resolve().parent.parent / "data" / "sat" / "ksat_region.pcs")]


@pytest.mark.timed
@pytest.mark.parametrize("family, extra", [("cdst", []), ("glcs", []), ("ksat", []), ("ksat", KSAT_PORTFOLIO)],
                         ids=["cdst", "glcs", "ksat", "ksat portfolio"])
def test_ctrl_c_ends_a_long_run_and_the_manager_goes_on(tmp_path, family, extra):
    script = python_script(tmp_path, "interrupted_run.py", INTERRUPTED_RUN)
    with open(tmp_path / "stderr.txt", "w") as errors, \
            python_child(script, [family, *extra], tmp_path, stderr=errors) as (child, lines):
        assert lines.get(timeout=30) == ["running"]
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        try:
            word, stamp = lines.get(timeout=5)
        except queue.Empty:
            pytest.fail("the run went on after SIGINT; child: poll %r, stderr %r"
                        % (child.poll(), (tmp_path / "stderr.txt").read_text()[-2000:]))
        assert word == "interrupted" and float(stamp) - sent < 2.0
        assert lines.get(timeout=30) == ["second", "10"]
        assert child.wait(timeout=30) == 0


# One long run in a thread of its own, then one of: SIGINT to the process,
# stop() from the main thread, the end of the interpreter under a daemon run.
THREAD_RUN = """
    import signal, sys, threading, time
    import norlet.tesmire as tsm

    signal.signal(signal.SIGINT, signal.default_int_handler)
""" + PIGEONHOLE + """
    family, mode, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    managers = []
    for _ in range(runs):
        m = tsm.manager()
        assert m.init({"log_console_enable": "false", family + ".algorithm_enable": "true"})
        m.set_input_cnf_storage(pigeonhole(12))
        managers.append(m)
    results = []
    def work(m):
        try:
            results.append(("returned", m.run(), time.monotonic()))
        except BaseException as e:
            results.append(("raised", type(e).__name__, time.monotonic()))
    threads = [threading.Thread(target=work, args=(m,), daemon=mode == "exit") for m in managers]
    for t in threads:
        t.start()
    time.sleep(1.0)
    if mode != "sigint":
        print("running", flush=True)
    if mode == "exit":
        # and a daemon thread that keeps calling the manager meanwhile
        def calls():
            try:
                while True:
                    managers[0].run_status(tsm.algorithm_type.cdst)
            except RuntimeError:
                pass
        threading.Thread(target=calls, daemon=True).start()
        time.sleep(0.2)
        sys.exit(0)
    if mode == "stop":
        sent = time.monotonic()
        for m in managers:
            m.stop()
        print("stopped", time.monotonic() - sent, flush=True)
    # Thread.join interrupted by KeyboardInterrupt marks the thread ended
    # while it still runs (Python 3.11): the test reads the results instead.
    try:
        if mode == "sigint":
            print("running", flush=True)
        while len(results) < runs:
            time.sleep(0.01)
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
    waited = time.monotonic()
    while len(results) < runs and time.monotonic() - waited < 30:
        time.sleep(0.01)
    print("alive", runs - len(results), flush=True)
    for kind, what, stamp in results:
        print(kind, what, stamp, flush=True)
    # The manager stopped or interrupted runs again.
    m = managers[0]
    if mode == "stop":
        assert m.init({"log_console_enable": "false", family + ".algorithm_enable": "true"})
    small = tsm.cnf_storage()
    small.add_clause([1, 2])
    small.set_variable_count(2)
    small.set_clause_count(1)
    m.set_input_cnf_storage(small)
    print("second", m.run(), flush=True)
"""


@pytest.mark.timed
@pytest.mark.parametrize("family, runs", [("cdst", 1), ("ksat", 1), ("cdst", 3)], ids=["cdst", "ksat", "3 cdst"])
def test_ctrl_c_ends_runs_in_other_threads(tmp_path, family, runs):
    # The main thread gets KeyboardInterrupt; every run returns its status
    # (a time limit's) well within a second or so of the signal.
    script = python_script(tmp_path, "thread_run.py", THREAD_RUN)
    with open(tmp_path / "stderr.txt", "w") as errors, \
            python_child(script, [family, "sigint", runs], tmp_path, stderr=errors) as (child, lines):
        assert lines.get(timeout=60) == ["running"]
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        try:
            word, stamp = lines.get(timeout=10)
            assert word == "interrupted"
            assert lines.get(timeout=30) == ["alive", "0"]
        except queue.Empty:
            pytest.fail("the runs went on after SIGINT; stderr %r" % (tmp_path / "stderr.txt").read_text()[-2000:])
        for _ in range(runs):
            kind, status, ended = lines.get(timeout=5)
            assert kind == "returned" and int(status) in (0, 102, 103)
            assert float(ended) - sent < 3.0
        assert lines.get(timeout=30) == ["second", "10"]
        assert child.wait(timeout=30) == 0


@pytest.mark.timed
@pytest.mark.parametrize("runs", [1, 3])
def test_stop_from_another_thread_ends_the_run(tmp_path, runs):
    # stop() does not wait for the run's own limit: it ends the run first.
    script = python_script(tmp_path, "thread_run.py", THREAD_RUN)
    with open(tmp_path / "stderr.txt", "w") as errors, \
            python_child(script, ["cdst", "stop", runs], tmp_path, stderr=errors) as (child, lines):
        assert lines.get(timeout=60) == ["running"]
        try:
            word, seconds = lines.get(timeout=20)
        except queue.Empty:
            pytest.fail("stop() waited for the run; stderr %r" % (tmp_path / "stderr.txt").read_text()[-2000:])
        assert word == "stopped" and float(seconds) < 3.0 * runs
        assert lines.get(timeout=30) == ["alive", "0"]
        for _ in range(runs):
            kind, status, _ = lines.get(timeout=5)
            assert kind == "returned" and int(status) in (0, 102, 103)
        assert lines.get(timeout=30) == ["second", "10"]
        assert child.wait(timeout=30) == 0


@pytest.mark.timed
def test_exit_stops_runs_of_daemon_threads(tmp_path):
    # The interpreter ends under two daemon runs: they are stopped and waited
    # for, and the process ends at once and cleanly.
    script = python_script(tmp_path, "thread_run.py", THREAD_RUN)
    with open(tmp_path / "stderr.txt", "w") as errors, \
            python_child(script, ["cdst", "exit", 2], tmp_path, stderr=errors) as (child, lines):
        assert lines.get(timeout=60) == ["running"]
        left = time.monotonic()
        try:
            code = child.wait(timeout=20)
        except subprocess.TimeoutExpired:
            pytest.fail("the process went on with its runs after the interpreter's end")
        errors = (tmp_path / "stderr.txt").read_text()
        assert code == 0 and time.monotonic() - left < 5.0 and "terminate" not in errors, errors[-2000:]


# Runs in the main thread while another thread keeps changing the store the
# runs read: each call on the store meanwhile is refused, none crashes a run.
STORE_RACE = """
    import random, sys, threading
    import norlet.tesmire as tsm
    from castorel import LinearModel

    family, runs = sys.argv[1], int(sys.argv[2])
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false",
                   family + ".algorithm_enable": "true"})
    R = random.Random(5)
    refused, done, stop = [0], [0], []
    if family in ("linh", "vorn"):
        lm = LinearModel(m, "race", getattr(tsm.algorithm_type, family))
        x = lm.add_vars("x", (40,), upper_bound=1.0)
        lm.maximize(sum((j % 7 + 1) * x[j] for j in range(40)))
        def change():
            lm.add_constraint(x[R.randrange(40)] + x[R.randrange(40)] <= 1)
        solve = lm.solve
    else:
        s = tsm.wcnf_storage() if family == "msat" else tsm.cnf_storage()
        def fill():
            for _ in range(600):
                s.add_clause([R.choice([-1, 1]) * R.randint(1, 200) for _ in range(3)])
            if family == "msat":
                s.add_soft_clause([1], 2)
            s.set_variable_count(200)
            s.set_clause_count(s.get_received_clause_count())
        fill()
        m.set_input_cnf_storage(s)
        def change():
            s.clear_clauses() if R.random() < 0.2 else s.add_clause([R.randint(1, 200), -R.randint(1, 200)])
            s.get_input_lits()
            if R.random() < 0.2:
                fill()
        solve = m.run
    def changer():
        while not stop:
            try:
                change()
                done[0] += 1
            except RuntimeError as e:
                assert "in use by a running manager" in str(e)
                refused[0] += 1
    t = threading.Thread(target=changer)
    t.start()
    answers = [solve() for _ in range(runs)]
    stop.append(1)
    t.join()
    print("answers", *sorted(set(answers)), flush=True)
    print("calls", done[0], refused[0], flush=True)
"""


@pytest.mark.parametrize("family", ["cdst", "glcs", "ksat", "msat", "linh", "vorn"])
def test_a_store_changed_during_a_run_never_crashes_it(tmp_path, family):
    script = python_script(tmp_path, "store_race.py", STORE_RACE)
    p = subprocess.run([sys.executable, str(script), family, "40"], cwd=tmp_path, env=child_env(),
                       capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr[-3000:]
    answers, calls = p.stdout.splitlines()
    assert set(answers.split()[1:]) <= {"0", "10", "20", "30", "101"}, answers
    done, refused = map(int, calls.split()[1:])
    assert done > 0 and refused > 0, calls


# SIGINT under a handler of the program's own, and ignored.
HANDLED_RUN = """
    import signal, sys, threading, time
    import norlet.tesmire as tsm
""" + PIGEONHOLE + """
    mode = sys.argv[1]
    if mode == "ignored":
        signal.signal(signal.SIGINT, signal.SIG_IGN)
    else:
        signal.signal(signal.SIGINT, lambda *_: print("handled", flush=True))
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "cdst.algorithm_enable": "true", "cdst.search_time_limit": "4"})
    m.set_input_cnf_storage(pigeonhole(12))
    results = []
    if mode == "handler_main":
        threading.Timer(1.0, lambda: print("running", flush=True)).start()
        results.append((m.run(), time.monotonic()))
    else:
        t = threading.Thread(target=lambda: results.append((m.run(), time.monotonic())))
        t.start()
        time.sleep(1.0)
        print("running", flush=True)
    while not results:
        time.sleep(0.01)
    print("returned", *results[0], flush=True)
"""


@pytest.mark.timed
@pytest.mark.parametrize("mode", ["handler", "handler_main", "ignored"])
def test_sigint_under_a_program_handler_or_ignored(tmp_path, mode):
    # A SIGINT the process takes stops the run, in the main thread or
    # another, even when the program's own handler raises nothing (the run
    # returns its status); an ignored one stops nothing (the run goes on to
    # its 4 s limit).
    script = python_script(tmp_path, "handled_run.py", HANDLED_RUN)
    with open(tmp_path / "stderr.txt", "w") as errors, \
            python_child(script, [mode], tmp_path, stderr=errors) as (child, lines):
        assert lines.get(timeout=60) == ["running"]
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        if mode != "ignored":
            assert lines.get(timeout=10) == ["handled"]
        word, status, ended = lines.get(timeout=30)
        assert word == "returned" and int(status) == 102
        if mode != "ignored":
            assert float(ended) - sent < 2.0
        else:
            assert float(ended) - sent > 2.0
        assert child.wait(timeout=30) == 0
