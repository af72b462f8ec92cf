"""What other threads see of a manager and of a model: a call during run() waits for the run to end, stop()
does not; what is left to read after stop(); a model's calls from another thread, and a model used within
one concurrent.futures task."""

import concurrent.futures
import os
import threading
import time

import pytest

import norlet.tesmire as tsm
from castorel import LinearModel, Model

QUIET = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}
LIMIT = 1.5


def _pigeons(path, n=11, h=10):
    v = lambda p, q: p * h + q + 1
    cl = [[v(p, q) for q in range(h)] for p in range(n)]
    cl += [[-v(p1, q), -v(p2, q)] for q in range(h) for p1 in range(n) for p2 in range(p1 + 1, n)]
    with open(path, "w") as f:
        f.write("p cnf %d %d\n" % (n * h, len(cl)))
        f.writelines(" ".join(map(str, c)) + " 0\n" for c in cl)


CALLS = {
    "has_run": lambda m: m.has_run(tsm.algorithm_type.cdst),
    "run_status": lambda m: m.run_status(tsm.algorithm_type.cdst),
    "get_witness_data": lambda m: m.get_witness_data(tsm.algorithm_type.cdst),
    "set_params": lambda m: m.set_params({"cdst.search_time_limit": "9"}),
    "stop": lambda m: m.stop(),
}


@pytest.mark.timed
@pytest.mark.parametrize("call", list(CALLS))
def test_a_call_from_another_thread_waits_for_the_run_but_stop_does_not(call):
    _pigeons("php.cnf")
    m = tsm.manager()
    assert m.init(dict(QUIET, cnf="php.cnf"))
    assert m.set_params({"cdst.algorithm_enable": "true", "cdst.search_time_limit": str(LIMIT)})
    ended = {}

    def runner():
        ended["status"] = m.run()
        ended["at"] = time.monotonic()

    worker = threading.Thread(target=runner)
    worker.start()
    time.sleep(0.3)
    start = time.monotonic()
    CALLS[call](m)
    back = time.monotonic()
    worker.join()
    m.stop()
    assert ended["status"] == 102
    if call == "stop":
        # stop ends the run at once, as a time limit would
        assert ended["at"] - start < 0.8 and back - start < 0.8
    else:
        # the call answers only once the run has ended
        assert back >= ended["at"] - 0.05 and back - start > LIMIT - 0.6, (back - start, ended["at"] - start)


def test_after_stop_the_manager_answers_none_and_what_was_read_stays():
    m = tsm.manager()
    assert m.init(dict(QUIET, **{"cdst.algorithm_enable": "true"}))
    store = tsm.cnf_storage()
    store.add_clause([1, -2])
    store.set_variable_count(2)
    store.set_clause_count(1)
    m.set_input_cnf_storage(store)
    assert m.run() == 10
    held = m.get_witness_data(tsm.algorithm_type.cdst)
    m.stop()
    assert m.get_witness_data(tsm.algorithm_type.cdst) is None and m.get_witness_interpreter() is None
    assert len(held.get_witness()) == 2

    m = tsm.manager()
    assert m.init(QUIET)
    lm = LinearModel(m, "w")
    lm.set_params({"linh.algorithm_enable": "true"})
    a = lm.add_var("a", upper_bound=4.0)
    b = lm.add_var("b", upper_bound=4.0)
    lm.add_constraint(a + b <= 5)
    lm.maximize(a + 2 * b)
    assert lm.solve() == 30
    solution = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    assert m.get_lp_solution(tsm.algorithm_type.linh) is None
    # a LinearModel's variables keep their values, a solution read before stays
    assert (a.value, b.value, solution.get_objective_value()) == (1.0, 4.0, 9.0)


def _built_model():
    m = tsm.manager()
    assert m.init(dict(QUIET, **{"cdst.algorithm_enable": "true"}))
    md = Model(m, "own")
    x = md.create_variables("x", k=2)
    md.add_constraint(x[0] | x[1])
    md.build_cnf()
    return m, md


@pytest.mark.parametrize("call", ["get_cnf_storage", "save_to_file"])
def test_the_store_and_the_dump_of_a_model_belong_to_its_thread(call):
    m, md = _built_model()
    caught = []

    def other():
        try:
            getattr(md, call)()
        except RuntimeError as error:
            caught.append(str(error))

    worker = threading.Thread(target=other)
    worker.start()
    worker.join()
    m.stop()
    assert caught and call + " was called from another thread" in caught[0]
    assert not os.path.exists("own.cnf")


def _task(k):
    """One task: a model built, solved and read in the same thread."""
    m = tsm.manager()
    assert m.init(dict(QUIET, **{"cdst.algorithm_enable": "true"}))
    md = Model(m, "t%d" % k)
    x = md.create_variables("x", k=3)
    md.add_constraint(x[k % 3])
    md.add_constraint(~x[(k + 1) % 3])
    md.build_cnf()
    status = m.run()
    witness = list(m.get_witness_data(tsm.algorithm_type.cdst).get_witness())
    m.stop()
    return status, witness


def test_a_model_in_concurrent_futures_lives_within_one_task():
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        answers = list(pool.map(_task, range(8)))
    for k, (status, witness) in enumerate(answers):
        assert status == 10
        assert witness[k % 3] > 0 and witness[(k + 1) % 3] < 0
    # a model built in one task and run in another: the other task is refused
    with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
        m, md = pool.submit(lambda: _built_model()).result()
    with pytest.raises(RuntimeError, match="belongs to the thread that made it"):
        md.save_to_file("late")
    m.stop()
