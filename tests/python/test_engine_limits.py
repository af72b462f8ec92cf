"""Inputs that would need more memory than the process may take are refused
with 101 and the process goes on; NaN is no value for a double parameter;
same-named inputs keep their own witness files."""

import gc
import json
import os
import pathlib
import subprocess
import sys
import textwrap

import norlet.tesmire as tsm

QUIET = {"log_console_enable": "false", "cdst.algorithm_enable": "true"}

# Runs in a child process whose memory check has a 256 MB ceiling: the
# inputs ask for tables of 2*10^9 or 5*10^6 variables, the last one is small.
CHILD = textwrap.dedent("""
    import ctypes, json, pathlib, sys
    import norlet.tesmire as tsm

    LIBC = ctypes.CDLL(None)

    SHOW = {"log_console_enable": "true", "cdst.algorithm_enable": "true"}
    pathlib.Path("header.cnf").write_text("p cnf 2000000000 1\\n1 2000000000 0\\n")
    pathlib.Path("used.wcnf").write_text("7 1 2000000000 0\\n3 -1 0\\n")  # no header: counts from the clauses
    pathlib.Path("header.wcnf").write_text("p wcnf 2000000000 2 100\\n100 1 2000000000 0\\n3 -1 0\\n")
    # Would fit this machine, but not under the ceiling.
    pathlib.Path("mid.cnf").write_text("p cnf 5000000 1\\n1 5000000 0\\n")
    pathlib.Path("small.cnf").write_text("p cnf 2 2\\n1 2 0\\n-1 0\\n")

    def store():
        s = tsm.cnf_storage()
        s.add_clause([1, 2])
        s.set_variable_count(2_000_000_000)
        s.set_clause_count(1)
        return s

    results = {}
    for name, feed in [("header.cnf", None), ("used.wcnf", None), ("header.wcnf", None), ("store", store),
                       ("mid.cnf", None), ("small.cnf", None)]:
        m = tsm.manager()
        params = dict(SHOW) if feed else {**SHOW, "cnf": name}
        assert m.init(params)
        if feed:
            m.set_input_cnf_storage(feed())
        LIBC.fflush(None)
        print("=== " + name, flush=True)
        results[name] = m.run()
        m.stop()
        LIBC.fflush(None)
    print("RESULTS " + json.dumps(results), flush=True)
""")


def test_tables_beyond_the_memory_check_give_101_and_the_process_goes_on(tmp_path):
    env = dict(os.environ, TESMIRE_MEMORY_CEILING=str(256 << 20))
    done = subprocess.run([sys.executable, "-c", CHILD], cwd=tmp_path, env=env, capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    out = done.stdout
    (line,) = [x for x in out.splitlines() if x.startswith("RESULTS ")]
    assert json.loads(line[len("RESULTS "):]) == {"header.cnf": 101, "used.wcnf": 101, "header.wcnf": 101,
                                                   "store": 101, "mid.cnf": 101, "small.cnf": 10}
    sections = dict(part.split("\n", 1) for part in out.split("=== ")[1:])
    expected = {
        "header.cnf": "Memory allocation error when reserving <2000000000> variables",
        "used.wcnf": "Memory allocation error when reserving <2000000000> variables",
        "header.wcnf": "Memory allocation error when reserving <2000000000> variables",
        "store": "Memory allocation error when reserving <2000000000> variables",
        "mid.cnf": "Memory allocation error when reserving <5000000> variables",
    }
    for name, message in expected.items():
        assert message in sections[name], (name, sections[name][-2000:])
    assert "Memory allocation error" not in sections["small.cnf"]


def log_lines(folder):
    (log_file,) = (pathlib.Path(folder) / "logs").glob("*.log")
    return log_file, [line.split("] ", 1)[-1] for line in log_file.read_text().splitlines()]


def test_nan_is_refused_for_a_double_parameter(tmp_path):
    m = tsm.manager()
    assert m.init(dict(QUIET))
    assert m.set_params({"cdst.search_time_limit": "5"})
    for text in ("nan", "NaN", "-nan"):
        assert not m.set_params({"cdst.search_time_limit": text})
    s = tsm.cnf_storage()
    s.add_clause([1, 2])
    s.set_variable_count(2)
    s.set_clause_count(1)
    m.set_input_cnf_storage(s)
    assert m.run() == 10
    m.stop()
    del m
    gc.collect()
    _, lines = log_lines(tmp_path)
    refused = [x for x in lines if x.startswith("Parameter <cdst.search_time_limit>(")]
    assert len(refused) == 3
    assert all(x.endswith("is not a valid <double>. Value will not be set.") for x in refused)
    assert "CDST Solver search time limit = 5.0 (sec)" in lines


def test_same_named_inputs_leave_two_witness_files(tmp_path):
    for folder, unit in (("a", 1), ("b", -1)):
        (tmp_path / folder).mkdir()
        (tmp_path / folder / "p.cnf").write_text(f"p cnf 2 2\n{unit} 0\n{-unit * 2} 0\n")
    m = tsm.manager()
    assert m.init({**QUIET, "cdst.witness_in_file": "true"})
    for path in ("a/p.cnf", "b/p.cnf", "a/p.cnf"):
        m.set_cnf_file(path)
        assert m.run() == 10
    m.stop()
    del m
    gc.collect()
    log_file, lines = log_lines(tmp_path)
    first = log_file.with_name(log_file.stem + "_(cdst)_p.wd")
    second = log_file.with_name(log_file.stem + "_(cdst)_p_2.wd")
    assert sorted(p.name for p in (tmp_path / "logs").glob("*.wd")) == sorted([first.name, second.name])
    assert first.read_text() == "c name p \nc vars 2\ns SATISFIABLE\nv 1 -2 0"
    assert second.read_text() == "c name p \nc vars 2\ns SATISFIABLE\nv -1 2 0"
    saved = [x for x in lines if x.startswith("Witness file successfully saved")]
    assert [x.rsplit("/", 1)[-1] for x in saved] == [first.name + ">", second.name + ">", first.name + ">"]
