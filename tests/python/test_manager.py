"""The manager: lifecycle, parameters, configuration files, runs, results and logging."""

import ctypes
import gc
import os
import signal
import threading
import time

import pytest

import norlet.tesmire as tsm

LIBC = ctypes.CDLL(None)
QUIET = {"log_console_enable": "false"}


def console(capfd):
    """What the engine wrote to standard output so far (its C stream flushed first)."""
    LIBC.fflush(None)
    return capfd.readouterr().out


def sat_store():
    s = tsm.cnf_storage()
    s.add_clause([1, 2])
    s.add_clause([-1])
    s.set_variable_count(2)
    s.set_clause_count(2)
    return s


def unsat_store():
    s = tsm.cnf_storage()
    for clause in ([1], [-1, 2], [-2]):
        s.add_clause(clause)
    s.set_variable_count(2)
    s.set_clause_count(3)
    return s


@pytest.fixture
def mgr():
    m = tsm.manager()
    assert m.init(dict(QUIET))
    yield m
    m.stop()


def enable_cdst(m):
    assert m.set_params({"cdst.algorithm_enable": "true"})


@pytest.mark.parametrize("steps", [
    ["init", "run", "stop"],
    ["init", "init", "run", "stop"],
    ["init", "run", "stop", "init", "run", "stop"],
    ["init", "stop", "init", "stop", "init", "run"],
    ["stop", "run", "init", "run"],
])
def test_lifecycles(steps):
    m = tsm.manager()
    expected = {"init": True, "run": 0, "stop": None}
    for step in steps:
        args = (dict(QUIET),) if step == "init" else ()
        assert getattr(m, step)(*args) == expected[step], step
    del m
    gc.collect()


def test_deletion_without_stop_and_managers_one_after_another():
    for _ in range(3):
        m = tsm.manager()
        assert m.init(dict(QUIET))
        m.set_input_cnf_storage(sat_store())
        enable_cdst(m)
        assert m.run() == 10
        del m
        gc.collect()
    tsm.log("after the last manager")
    tsm.logl("after the last manager", tsm.log_level_type.error)
    s = tsm.cnf_storage()
    s.add_clause([1])
    assert s.get_input_lit_count() == 2


def test_manager_used_again_in_a_forked_child():
    """The control thread waiting between runs stays in the parent: the
    child's runs, stop and deletion must not wait for it."""
    m = tsm.manager()
    assert m.init(dict(QUIET))
    m.set_input_cnf_storage(sat_store())
    enable_cdst(m)
    assert m.run() == 10
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            code = 0 if m.run() == 10 and m.run() == 10 else 2
            m.stop()
            del m
            gc.collect()
        finally:
            os._exit(code)
    deadline = time.monotonic() + 60
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done or time.monotonic() > deadline:
            break
        time.sleep(0.01)
    if not done:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    assert done and os.waitstatus_to_exitcode(status) == 0
    assert m.run() == 10
    m.stop()


def test_overlapping_managers_do_not_crash():
    first = tsm.manager()
    second = tsm.manager()
    assert first.init(dict(QUIET)) and second.init(dict(QUIET))
    del second
    gc.collect()
    assert first.run() == 0
    first.stop()


def test_cdst_run_on_a_store_and_its_witness(mgr):
    store = tsm.wcnf_storage(sat_store())
    mgr.set_input_cnf_storage(store)
    got = mgr.get_input_cnf_storage()
    assert type(got) is tsm.wcnf_storage and got is store
    assert mgr.run() == 0
    enable_cdst(mgr)
    assert mgr.run() == 10
    wd = mgr.get_witness_data(tsm.algorithm_type.cdst)
    assert wd.get_res_status() == tsm.result_status.sat
    assert list(wd.get_witness()) == [-1, 2] and wd.check_witness()
    wd.set_file_output(True)
    assert mgr.get_witness_data(tsm.algorithm_type.cdst).get_file_output()
    assert mgr.get_witness_data(tsm.algorithm_type.glcs) is None
    assert mgr.get_witness_data(tsm.algorithm_type(5)) is None
    mgr.set_input_cnf_storage(unsat_store())
    assert mgr.run() == 20
    assert mgr.set_params({"cdst.algorithm_enable": "false"})
    assert mgr.run() == 0
    mgr.stop()
    assert mgr.get_witness_data(tsm.algorithm_type.cdst) is None
    assert wd.get_res_status() in (tsm.result_status.sat, tsm.result_status.unsat)


def test_cnf_file_from_setter_and_from_init(tmp_path):
    (tmp_path / "p.cnf").write_text("p cnf 2 3\n1 0\n-1 2 0\n-2 0\n")
    m = tsm.manager()
    assert m.init({"cnf": "p.cnf", "cdst.algorithm_enable": "true", **QUIET})
    assert m.run() == 20
    m.stop()
    (tmp_path / "q.cnf").write_text("p cnf 2 1\n1 2 0\n")
    assert m.init(dict(QUIET))
    m.set_cnf_file("q.cnf")
    m.set_input_cnf_storage(None)
    assert m.run() == 10


# (key, family switch, first file, its answer, second file, its answer)
FILE_KEYS = [
    ("cnf", "cdst.algorithm_enable", "p cnf 1 2\n1 0\n-1 0\n", 20, "p cnf 1 1\n1 0\n", 10),
    ("lp", "linh.algorithm_enable", "Minimize\n obj: x\nSubject To\n c: x >= 2\n c2: x <= 1\nEnd\n", 20,
     "Minimize\n obj: x\nSubject To\n c: x >= 2\nEnd\n", 30),
]


@pytest.mark.parametrize("key, switch, first, first_answer, second, second_answer", FILE_KEYS)
def test_a_later_init_takes_the_file_of_its_key(tmp_path, key, switch, first, first_answer, second,
                                                second_answer):
    os.chdir(tmp_path)
    (tmp_path / ("first." + key)).write_text(first)
    (tmp_path / ("second." + key)).write_text(second)
    m = tsm.manager()
    for name, answer in (("first", first_answer), ("second", second_answer)):
        assert m.init({key: name + "." + key, switch: "true", "c": "(no)", **QUIET})
        assert m.run() == answer, name
        m.stop()


def test_parameters_from_mappings_and_json(mgr, capfd):
    assert mgr.set_params({})
    assert not mgr.set_params({"cdst.algorithm_enable": "true", "no_such_parameter": "1"})
    mgr.set_input_cnf_storage(sat_store())
    assert mgr.run() == 10
    assert mgr.set_params_from_json('{"cdst.algorithm_enable": false}')
    assert mgr.run() == 0
    assert not mgr.set_params_from_json("{broken")
    assert not mgr.set_params_from_json("")
    for bad in ([("cdst.algorithm_enable", "true")], {"a": 1}, "x=1"):
        with pytest.raises(TypeError):
            mgr.set_params(bad)
    with pytest.raises(TypeError):
        mgr.init([("c", "(no)")])


def test_config_file_saved_and_read_back_at_next_init(tmp_path):
    m = tsm.manager()
    assert m.init(dict(QUIET))
    assert m.set_params({"cdst.algorithm_enable": "true", "cnf_storage_clean_clauses": "true"})
    assert m.save_config_file("tesmire.cfg")
    assert m.save_config_file(show_param_help=True, config_file_name="help.cfg")
    del m
    gc.collect()
    text = (tmp_path / "tesmire.cfg").read_text()
    assert text.startswith("# configuration parameters\n")
    assert "cdst.algorithm_enable = true\n" in text and "py_module_mode = true\n" in text
    assert "cnf_storage_clean_clauses = true\t# Clauses into CNF storage will be cleared\n" in \
        (tmp_path / "help.cfg").read_text()

    fresh = tsm.manager()
    assert fresh.init(dict(QUIET))
    assert tsm.cnf_storage().is_cleaning_clauses()
    fresh.set_input_cnf_storage(sat_store())
    assert fresh.run() == 10
    del fresh

    (tmp_path / "other.cfg").write_text("cdst.algorithm_enable = false\n")
    named = tsm.manager()
    assert named.init({"c": "other.cfg", **QUIET})
    named.set_input_cnf_storage(sat_store())
    assert named.run() == 0
    del named

    skipped = tsm.manager()
    assert skipped.init({"c": "(no)", **QUIET})
    skipped.set_input_cnf_storage(sat_store())
    assert skipped.run() == 0
    del skipped

    # a byte order mark before the first line leaves that line read
    for first in ("cdst.algorithm_enable = true\n", "  cdst.algorithm_enable = true\r\n",
                  "# c\ncdst.algorithm_enable = true"):
        (tmp_path / "bom.cfg").write_bytes(b"\xef\xbb\xbf" + first.encode())
        marked = tsm.manager()
        assert marked.init({"c": "bom.cfg", **QUIET})
        marked.set_input_cnf_storage(sat_store())
        assert marked.run() == 10, first
        del marked


def test_save_config_file_arguments():
    m = tsm.manager()
    with pytest.raises(TypeError):
        m.save_config_file()
    assert not m.save_config_file("")


def test_log_functions(capfd):
    m = tsm.manager()
    assert m.init({})
    console(capfd)
    assert tsm.log("hello") is None
    tsm.logl("bad thing", tsm.log_level_type.error)
    tsm.log_encoder("encoder note", tsm.log_level_type.warning)
    tsm.logl("never shown", tsm.log_level_type.trace)
    tsm.logl("odd level", tsm.log_level_type(200))
    tsm.log("x" * 3000)
    out = console(capfd).splitlines()
    assert any(line.endswith("{INFOR}|[pyth] hello") for line in out)
    assert any(line.endswith("{ERROR}|[pyth] bad thing") for line in out)
    assert any(line.endswith("{WARNG}|[penc] encoder note") for line in out)
    assert not any("never shown" in line or "odd level" in line for line in out)
    long_line = [line for line in out if line.endswith("x" * 100)]
    assert len(long_line) == 1 and len(long_line[0]) == 2042
    assert long_line[0].endswith("|[pyth] " + "x" * (2042 - long_line[0].index("|[pyth] ") - 8))
    with pytest.raises(TypeError):
        tsm.logl("text", 3)
    m.stop()


def test_witness_interpreter_switch_without_interpreter(capfd):
    m = tsm.manager()
    assert m.init({})
    m.set_input_cnf_storage(sat_store())
    console(capfd)
    assert m.run() == 0
    m.use_witness_interpreter(True)
    assert m.run() == 0
    enable_cdst(m)
    assert m.run() == 10
    lines = console(capfd).splitlines()
    warnings = [line for line in lines if "{WARNG}|[fctr]" in line]
    assert len(warnings) == 2
    assert all(w.endswith("{WARNG}|[fctr] Witness interpreter not specified (apply SAT).") for w in warnings)
    m.stop()


def test_runs_from_several_threads_do_not_overlap():
    m = tsm.manager()
    assert m.init(dict(QUIET))
    enable_cdst(m)
    m.set_input_cnf_storage(sat_store())
    results, errors = [], []

    def runner():
        try:
            for _ in range(20):
                results.append(m.run())
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=runner) for _ in range(3)]
    for t in threads:
        t.start()
    for _ in range(50):
        wd = m.get_witness_data(tsm.algorithm_type.cdst)
        assert wd is not None
        m.set_params({"cdst.algorithm_enable": "true"})
    for t in threads:
        t.join()
    assert not errors and results == [10] * 60
    m.stop()


def pigeonhole(n):
    """n pigeons in n - 1 holes: unsatisfiable."""
    s = tsm.cnf_storage()
    var = lambda p, h: p * (n - 1) + h + 1  # noqa: E731
    for p in range(n):
        s.add_clause([var(p, h) for h in range(n - 1)])
    for h in range(n - 1):
        for a in range(n):
            for b in range(a + 1, n):
                s.add_clause([-var(a, h), -var(b, h)])
    s.set_variable_count(n * (n - 1))
    s.set_clause_count(s.get_received_clause_count())
    return s


@pytest.mark.timed
def test_run_lets_other_python_threads_go_on():
    m = tsm.manager()
    assert m.init(dict(QUIET))
    enable_cdst(m)
    # Too hard to finish: the time limit ends the call, so it always lasts a while.
    assert m.set_params({"cdst.search_time_limit": "0.3"})
    m.set_input_cnf_storage(pigeonhole(12))
    started, result = threading.Event(), []

    def runner():
        started.set()
        result.append(m.run())

    worker = threading.Thread(target=runner)
    worker.start()
    started.wait()
    begin = last = time.perf_counter()
    largest_gap = 0.0
    while worker.is_alive():
        now = time.perf_counter()
        largest_gap = max(largest_gap, now - last)
        last = now
    duration = last - begin
    worker.join()
    assert result in ([10], [102])
    assert duration > 0.2 and largest_gap < duration / 2
    m.stop()


def test_log_entries_carry_the_qualified_names(tmp_path):
    m = tsm.manager()
    assert m.init({"log_func_name": "true", **QUIET})
    tsm.log("a")
    tsm.logl("b", tsm.log_level_type.error)
    tsm.log_encoder("c", tsm.log_level_type.warning)
    m.use_witness_interpreter(True)
    m.run()
    m.stop()
    (log_file,) = (tmp_path / "logs").glob("*_tesmire_*.log")
    text = log_file.read_text()
    for origin, tail in (("bh::base_factory::log", "|[pyth] a"),
                         ("bh::base_factory::logl", "|[pyth] b"),
                         ("bh::base_factory::log_py_encoder", "|[penc] c"),
                         ("bh::base_factory::apply_sat_witness_data",
                          "|[fctr] Witness interpreter not specified (apply SAT).")):
        assert any(origin + "(" in line and line.endswith(tail) for line in text.splitlines()), origin


def test_later_inits_keep_the_registered_parameters_quietly(tmp_path):
    m = tsm.manager()
    for _ in range(3):
        assert m.init(dict(QUIET))
        m.set_input_cnf_storage(sat_store())
        enable_cdst(m)
        assert m.run() == 10
        m.stop()
    text = "".join(p.read_text() for p in (tmp_path / "logs").glob("*.log"))
    assert text.count("solving finished") == 3
    assert "already exists" not in text


def test_a_store_of_one_empty_clause_is_unsatisfiable():
    # A lone zero as the first literal closes an empty clause: CDST answers UNSAT.
    m = tsm.manager()
    assert m.init(dict(QUIET))
    enable_cdst(m)
    s = tsm.cnf_storage()
    s.add_int(0)
    s.set_clause_count(1)
    assert not s.is_empty() and s.get_received_clause_count() == 1
    m.set_input_cnf_storage(s)
    assert m.run() == 20
    m.stop()


# The input given last is the one solved, on every road: (name, steps). A step
# is ("init", key file or None), ("file", name), ("store", kind), ("run", kind
# answered) or ("stop",); kinds are "sat" and "unsat".
INPUT_ORDERS = [
    ("a store after a file", [("init", None), ("file", "unsat.cnf"), ("store", "sat"), ("run", "sat")]),
    ("a file after a store", [("init", None), ("store", "sat"), ("file", "unsat.cnf"), ("run", "unsat")]),
    ("a file after a store and a run",
     [("init", None), ("store", "sat"), ("run", "sat"), ("file", "unsat.cnf"), ("run", "unsat")]),
    ("a store after a file and a run",
     [("init", None), ("file", "unsat.cnf"), ("run", "unsat"), ("store", "sat"), ("run", "sat")]),
    ("a store after a store", [("init", None), ("store", "sat"), ("run", "sat"), ("store", "unsat"), ("run", "unsat")]),
    ("a file after a file", [("init", None), ("file", "sat.cnf"), ("run", "sat"), ("file", "unsat.cnf"),
                             ("run", "unsat")]),
    ("a store, a file, the store again",
     [("init", None), ("store", "sat"), ("file", "unsat.cnf"), ("run", "unsat"), ("store", "sat"), ("run", "sat")]),
    ("no file name gives the store back", [("init", None), ("store", "sat"), ("file", "unsat.cnf"), ("file", ""),
                                           ("run", "sat")]),
    ("a store after the key of init", [("init", "unsat.cnf"), ("store", "sat"), ("run", "sat")]),
    ("a later init with the same key keeps the store",
     [("init", "unsat.cnf"), ("store", "sat"), ("run", "sat"), ("stop",), ("init", "unsat.cnf"), ("run", "sat")]),
    ("a later init with another key reads its file",
     [("init", "sat.cnf"), ("store", "unsat"), ("run", "unsat"), ("stop",), ("init", "unsat.cnf"), ("run", "unsat"),
      ("stop",), ("init", "sat.cnf"), ("run", "sat")]),
    # an init's key after a setter: the key's file is the input named last
    ("a later init's key after a setter reads its file",
     [("init", None), ("file", "sat.cnf"), ("run", "sat"), ("stop",), ("init", "unsat.cnf"), ("run", "unsat")]),
    ("a later init's key after a key and a setter reads its file",
     [("init", "sat.cnf"), ("file", "unsat.cnf"), ("run", "unsat"), ("stop",), ("init", "sat.cnf"), ("run", "sat")]),
    ("a later init's key after a setter and a store reads its file",
     [("init", None), ("file", "sat.cnf"), ("store", "sat"), ("run", "sat"), ("stop",), ("init", "unsat.cnf"),
      ("run", "unsat")]),
    ("a later init naming the setter's file keeps a store handed in since",
     [("init", None), ("file", "unsat.cnf"), ("store", "sat"), ("run", "sat"), ("stop",), ("init", "unsat.cnf"),
      ("run", "sat")]),
    ("an init's key after a setter before any init", [("file", "sat.cnf"), ("init", "unsat.cnf"), ("run", "unsat")]),
    ("a setter after a later init's key reads its file",
     [("init", None), ("file", "sat.cnf"), ("run", "sat"), ("stop",), ("init", "sat.cnf"), ("file", "unsat.cnf"),
      ("run", "unsat")]),
]
ANSWERS = {"cdst": {"sat": 10, "unsat": 20}, "glcs": {"sat": 10, "unsat": 20}, "ksat": {"sat": 10, "unsat": 20},
           "msat": {"sat": 30, "unsat": 20}}


@pytest.mark.parametrize("alg", sorted(ANSWERS))
@pytest.mark.parametrize("name, steps", INPUT_ORDERS, ids=[name for name, _ in INPUT_ORDERS])
def test_the_input_given_last_is_solved(tmp_path, alg, name, steps):
    os.chdir(tmp_path)
    (tmp_path / "sat.cnf").write_text("p cnf 2 2\n1 2 0\n-1 0\n")
    (tmp_path / "unsat.cnf").write_text("p cnf 1 2\n1 0\n-1 0\n")
    stores = {"sat": sat_store(), "unsat": unsat_store()}
    m = tsm.manager()
    got, want = [], []
    for step in steps:
        if step[0] == "init":
            key = {"cnf": step[1]} if step[1] else {}
            assert m.init({"c": "(no)", alg + ".algorithm_enable": "true", **QUIET, **key})
        elif step[0] == "file":
            assert m.set_cnf_file(step[1]) is None
        elif step[0] == "store":
            m.set_input_cnf_storage(stores[step[1]])
        elif step[0] == "run":
            got.append(m.run())
            want.append(ANSWERS[alg][step[1]])
        else:
            m.stop()
    m.stop()
    assert got == want


LP_TEXTS = {"sat": "Minimize\n obj: x\nSubject To\n c1: x >= 2\nBounds\n x <= 10\nEnd\n",
            "unsat": "Minimize\n obj: x\nSubject To\n c1: x >= 5\n c2: x <= 3\nEnd\n"}


def lp_store_of(path, alg):
    m = tsm.manager()
    assert m.init({"c": "(no)", alg + ".algorithm_enable": "true", "lp": str(path), **QUIET})
    m.run()
    store = m.get_lp_storage(getattr(tsm.algorithm_type, alg))
    m.stop()
    return store


@pytest.mark.parametrize("alg", ["linh", "vorn"])
@pytest.mark.parametrize("name, steps", INPUT_ORDERS, ids=[name for name, _ in INPUT_ORDERS])
def test_the_lp_input_given_last_is_solved(tmp_path, alg, name, steps):
    os.chdir(tmp_path)
    for kind, text in LP_TEXTS.items():
        (tmp_path / (kind + ".lp")).write_text(text)
    stores = {kind: lp_store_of(tmp_path / (kind + ".lp"), alg) for kind in LP_TEXTS}
    lp = lambda f: f.replace(".cnf", ".lp") if f else f
    m = tsm.manager()
    got, want = [], []
    for step in steps:
        if step[0] == "init":
            key = {"lp": lp(step[1])} if step[1] else {}
            assert m.init({"c": "(no)", alg + ".algorithm_enable": "true", **QUIET, **key})
        elif step[0] == "file":
            assert m.set_lp_file(lp(step[1])) is None
        elif step[0] == "store":
            m.set_input_lp_storage(stores[step[1]])
        elif step[0] == "run":
            got.append(m.run())
            want.append({"sat": 30, "unsat": 20}[step[1]])
        else:
            m.stop()
    m.stop()
    assert got == want


def store_without_rows(_m, _alg):
    s = tsm.lp_storage()
    s.add_var("y")
    s.set_var_bound_info(0, 0.0, 12.0)
    s.update_objective_size(1)
    s.add_objective_item(0, 1.0)
    s.set_maximization(True)
    _m.set_input_lp_storage(s)
    return _m.run()


def empty_store(_m, _alg):
    _m.set_input_lp_storage(tsm.lp_storage())
    return _m.run()


def castorel_bounds_only(_m, alg):
    from castorel import LinearModel

    lm = LinearModel(_m, "bounds_only", getattr(tsm.algorithm_type, alg))
    y = lm.add_var("y", tsm.var_type.floating, 0.0, 12.0)
    lm.maximize(y)
    return lm.solve()


@pytest.mark.parametrize("alg", ["linh", "vorn"])
@pytest.mark.parametrize("give", [store_without_rows, empty_store, castorel_bounds_only],
                         ids=["store without rows", "empty store", "castorel bounds only"])
def test_a_store_after_a_file_is_solved_even_with_nothing_to_solve(tmp_path, alg, give):
    # The file's optimum (3) must not come back for a later store that has no row: the store answers what it
    # answers with no file named before it, and the run's store holds none of the file's columns.
    os.chdir(tmp_path)
    (tmp_path / "three.lp").write_text("Maximize\n obj: x\nSubject To\n c1: x <= 3\nEnd\n")
    seen = []
    for key in ({"lp": "three.lp"}, {}):
        m = tsm.manager()
        assert m.init({"c": "(no)", alg + ".algorithm_enable": "true", **QUIET, **key})
        status = int(give(m, alg))
        sol = m.get_lp_solution(getattr(tsm.algorithm_type, alg))
        store = m.get_lp_storage(getattr(tsm.algorithm_type, alg))
        names = [store.get_var_name(j) for j in range(store.get_col_count())] if store is not None else []
        value = sol.get_objective_value() if sol is not None and sol.is_valid() else None
        m.stop()
        assert "x" not in names
        seen.append((status, value))
    assert seen[0] == seen[1]
    assert seen[0][0] in (30, 101) and (seen[0][1] == 12.0) == (seen[0][0] == 30)


# A text value that a configuration file cannot hold as it is (a line end would start another setting there, a
# quote would end the value) is refused on every road, as a NUL is; any other text is saved and read back exactly
# and alone.
TEXT_VALUES = [('x"\nlinh.time_limit = 7', False), ('a"b', False), ("a\rb", False), ("a\nb", False),
               ('x"\r\nscip.lib_scip_path = "p.so', False), ("a\tb", True), ("\u00e9\u4e2d \u00fc", True),
               (" lead and trail ", True), ("# hash = x", True)]
TEXT_KEY = "scip.statistics_dir"


def saved_lines(m, path):
    assert m.save_config_file(str(path))
    return path.read_text(encoding="utf-8").split("\n")


@pytest.mark.parametrize("road", ["set_params", "init", "json", "LinearModel.set_params"])
@pytest.mark.parametrize("value, taken", TEXT_VALUES)
def test_text_values_read_back_exactly_or_are_refused(tmp_path, road, value, taken):
    import json
    from castorel import LinearModel
    m = tsm.manager()
    before = None
    if road == "init":
        answer = m.init({"c": "(no)", **QUIET, TEXT_KEY: value})
        assert answer  # init answers True whatever its entries hold
        plain = tsm.manager()
        assert plain.init({"c": "(no)", **QUIET})
        before = saved_lines(plain, tmp_path / "plain.cfg")
        plain.stop()
    else:
        assert m.init({"c": "(no)", **QUIET})
        before = saved_lines(m, tmp_path / "before.cfg")
        answer = {"set_params": lambda: m.set_params({TEXT_KEY: value}),
                  "json": lambda: m.set_params_from_json(json.dumps({TEXT_KEY: value})),
                  "LinearModel.set_params": lambda: LinearModel(m, "t").set_params({TEXT_KEY: value})}[road]()
        assert answer is taken
    first = saved_lines(m, tmp_path / "first.cfg")
    m.stop()
    line = '%s = "%s"' % (TEXT_KEY, value)
    if not taken:
        assert first == before
        return
    changed = [(a, b) for a, b in zip(before, first) if a != b]
    assert len(first) == len(before) and [b for _, b in changed] == [line]
    again = tsm.manager()
    assert again.init({"c": str(tmp_path / "first.cfg"), **QUIET})
    assert saved_lines(again, tmp_path / "again.cfg") == first
    again.stop()


# An empty text is saved as "" and read back as the empty text, not as the default of its key.
@pytest.mark.parametrize("key", ["log_file_folder", "linh.solver", "scip.lib_scip_path", "msat.preprocess_techniques"])
def test_an_empty_text_reads_back_empty(tmp_path, key):
    m = tsm.manager()
    assert m.init({"c": "(no)", **QUIET})
    before = saved_lines(m, tmp_path / "before.cfg")
    assert m.set_params({key: ""})
    first = saved_lines(m, tmp_path / "first.cfg")
    m.stop()
    assert [b for a, b in zip(before, first) if a != b] == ['%s = ""' % key]
    again = tsm.manager()
    assert again.init({"c": str(tmp_path / "first.cfg"), **QUIET})
    assert saved_lines(again, tmp_path / "again.cfg") == first
    again.stop()


# The methods in the order of the manager's table, then the two beside it; the encoder methods' signatures name
# the encoder's Python class (its class is registered before the manager's for that).
MANAGER_METHODS = ("__init__ init set_params set_params_from_json save_config_file set_cnf_file set_lp_file "
                   "get_input_cnf_storage set_input_cnf_storage get_input_lp_storage set_input_lp_storage "
                   "get_lp_storage get_lp_solution run get_witness_data get_witness_interpreter "
                   "set_witness_interpreter get_formula_encoder create_formula_encoder use_witness_interpreter stop "
                   "has_run run_status").split()


def test_manager_methods_in_table_order_and_what_has_run_answers():
    assert [n for n in vars(tsm.manager) if n not in ("__doc__", "__module__")] == MANAGER_METHODS
    for name in ("get_formula_encoder", "create_formula_encoder"):
        assert getattr(tsm.manager, name).__doc__.split("\n")[0].endswith("-> norlet.tesmire.formula_encoder")
    A = tsm.algorithm_type
    m = tsm.manager()
    assert m.init({"c": "(no)", **QUIET})
    assert (m.has_run(A.cdst), m.run_status(A.cdst)) == (False, 0)
    m.set_params({"cdst.algorithm_enable": "true"})
    m.set_input_cnf_storage(sat_store())
    assert m.run() == 10
    assert (m.has_run(A.cdst), m.run_status(A.cdst), m.has_run(A.glcs), m.run_status(A.glcs)) == (True, 10, False, 0)
    # a later run that leaves the algorithm off: it did not run in that run
    m.set_params({"cdst.algorithm_enable": "false"})
    assert m.run() == 0
    assert (m.has_run(A.cdst), m.run_status(A.cdst)) == (False, 0)
    # stop() releases the algorithms with their results: nothing has run, before and after the next init
    m.set_params({"cdst.algorithm_enable": "true"})
    assert m.run() == 10
    m.stop()
    assert (m.has_run(A.cdst), m.run_status(A.cdst), m.get_witness_data(A.cdst)) == (False, 0, None)
    assert m.init({"c": "(no)", **QUIET})
    assert (m.has_run(A.cdst), m.run_status(A.cdst)) == (False, 0)
    m.stop()


def test_text_words_a_parameter_does_not_know_and_a_run_without_input(capfd):
    from castorel import LinearModel, Model
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_file_enable": "false", "log_console_output_level": "warning"})
    console(capfd)
    assert m.set_params({"log_console_output_level": "loud", "linh.pmip_use": "sometimes"})
    tsm.log("an info line")
    assert "an info line" not in console(capfd)  # the console level stayed at warning
    # no store handed in, no file named: a Model before build_cnf
    assert m.set_params({"cdst.algorithm_enable": "true"})
    md = Model(m, "q")
    x = md.create_variables("x", k=2)
    md.add_constraint(x[0] | x[1])
    assert m.run() == 101 and "CNF storage is empty. (101)" in console(capfd)
    assert m.set_params({"cdst.algorithm_enable": "false", "msat.algorithm_enable": "true"})
    assert m.run() == 101 and "WCNF file name is empty" in console(capfd)
    m.stop()
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_file_enable": "false", "log_console_output_level": "warning"})
    lm = LinearModel(m, "l", tsm.algorithm_type.linh)
    assert lm.set_params({"linh.algorithm_enable": "true", "linh.solver": "banana"})
    x = lm.add_vars("x", (2,), upper_bound=4.0)
    lm.add_constraint(x[0] + x[1] >= 1)
    lm.minimize(x[0] + 2 * x[1])
    console(capfd)
    assert lm.solve() == 30 and list(lm.get_result("x")) == [1.0, 0.0]
    assert "Solver option <solver> refused: unknown solver word" in console(capfd)
    m.stop()
