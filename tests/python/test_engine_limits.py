"""Inputs that would need more memory than the process may take are refused
with 101 and the process goes on; NaN is no value for a double parameter;
same-named inputs keep their own witness files."""

import gc
import json
import os
import pathlib
import resource
import subprocess
import sys
import textwrap

import pytest

import norlet.tesmire as tsm

QUIET = {"log_console_enable": "false", "cdst.algorithm_enable": "true"}

# Runs the cases given as JSON in argv[1], one manager each, with the log on
# the console: a case is (name, parameters, input) with the input a file
# (name, text) or a store of the clause [1, 2] declaring that many variables.
CHILD = textwrap.dedent("""
    import ctypes, json, pathlib, sys
    import norlet.tesmire as tsm

    LIBC = ctypes.CDLL(None)

    def store(variables):
        s = tsm.cnf_storage()
        s.add_clause([1, 2])
        s.set_variable_count(variables)
        s.set_clause_count(1)
        return s

    results = {}
    for name, params, given in json.loads(sys.argv[1]):
        m = tsm.manager()
        params = {"log_console_enable": "true", **params}
        if isinstance(given, list):
            pathlib.Path(given[0]).write_text(given[1])
            params["cnf"] = given[0]
        assert m.init(params)
        if isinstance(given, int):
            m.set_input_cnf_storage(store(given))
        LIBC.fflush(None)
        print("=== " + name, flush=True)
        results[name] = m.run()
        m.stop()
        LIBC.fflush(None)
    print("RESULTS " + json.dumps(results), flush=True)
""")


def run_child(cwd, cases, env=None, preexec_fn=None):
    """The results of the cases by name and each case's console output."""
    done = subprocess.run([sys.executable, "-c", CHILD, json.dumps(cases)], cwd=cwd, env=env, preexec_fn=preexec_fn,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    (line,) = [x for x in done.stdout.splitlines() if x.startswith("RESULTS ")]
    return json.loads(line[len("RESULTS "):]), dict(part.split("\n", 1) for part in done.stdout.split("=== ")[1:])


def test_tables_beyond_the_memory_check_give_101_and_the_process_goes_on(tmp_path):
    # Under a 256 MB ceiling of the memory check: tables of 2*10^9 or 5*10^6
    # variables are refused, the last input is small.
    cdst = {"cdst.algorithm_enable": "true"}
    cases = [
        ("header.cnf", cdst, ["header.cnf", "p cnf 2000000000 1\n1 2000000000 0\n"]),
        ("used.wcnf", cdst, ["used.wcnf", "7 1 2000000000 0\n3 -1 0\n"]),  # no header: counts from the clauses
        ("header.wcnf", cdst, ["header.wcnf", "p wcnf 2000000000 2 100\n100 1 2000000000 0\n3 -1 0\n"]),
        ("store", cdst, 2_000_000_000),
        # Would fit this machine, but not under the ceiling.
        ("mid.cnf", cdst, ["mid.cnf", "p cnf 5000000 1\n1 5000000 0\n"]),
        ("small.cnf", cdst, ["small.cnf", "p cnf 2 2\n1 2 0\n-1 0\n"]),
    ]
    results, sections = run_child(tmp_path, cases, env=dict(os.environ, TESMIRE_MEMORY_CEILING=str(256 << 20)))
    assert results == {"header.cnf": 101, "used.wcnf": 101, "header.wcnf": 101, "store": 101, "mid.cnf": 101,
                       "small.cnf": 10}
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


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer maps far more than the limit")
def test_a_witness_beyond_the_address_space_gives_101_and_the_process_goes_on(tmp_path):
    # A header or a store declaring 4*10^8 variables that no clause uses
    # asks for a witness of 1.6 GB; the child may map 1 GB.
    ksat = {"ksat.algorithm_enable": "true"}
    msat = {"msat.algorithm_enable": "true"}
    header = "p cnf 400000000 1\n1 0\n"
    cases = [
        ("ksat own reader", {**ksat, "ksat.univ_cnf_parser_use": "false"}, ["header.cnf", header]),
        ("ksat store", ksat, 400_000_000),
        ("msat store", msat, 400_000_000),
        ("ksat small", ksat, ["small.cnf", "p cnf 2 2\n1 2 0\n-1 0\n"]),
        ("msat small", msat, 2),
    ]
    limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))  # noqa: E731
    results, sections = run_child(tmp_path, cases, preexec_fn=limit)
    assert results == {"ksat own reader": 101, "ksat store": 101, "msat store": 101, "ksat small": 10,
                       "msat small": 30}
    for name in ("ksat own reader", "ksat store", "msat store"):
        assert "Not enough memory for the witness of 400000000 variables." in sections[name], sections[name][-2000:]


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


# The SAT and MaxSAT time limits are 1 s at least: 0.2 s acts as 1 s (a hard
# pigeonhole formula, 12 pigeons, runs far longer), said at warning level.
SEARCH_LIMITS = [("cdst", "cdst.search_time_limit"), ("glcs", "glcs.search_time_limit"),
                 ("ksat", "ksat.search_time_limit"), ("msat", "msat.global_time_limit")]


@pytest.mark.timed
@pytest.mark.parametrize("alg, key", SEARCH_LIMITS)
def test_a_search_time_limit_below_a_second_acts_as_one_second(tmp_path, monkeypatch, alg, key):
    import time

    from sat_helpers import store_of
    from test_cdst_e2e import pigeonhole
    from test_msat_random import store_of as weighted_store_of

    monkeypatch.chdir(tmp_path)
    clauses = pigeonhole(12)
    n = max(abs(v) for c in clauses for v in c)
    store = weighted_store_of(n, clauses, [(1, [-v]) for v in range(1, n + 1)]) if alg == "msat" else \
        store_of(clauses)
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", alg + ".algorithm_enable": "true"})
    assert m.set_params({key: "0.2"})
    m.set_input_cnf_storage(store)
    start = time.monotonic()
    status = m.run()
    seconds = time.monotonic() - start
    m.stop()
    del m
    gc.collect()
    assert status == 102
    assert 0.9 < seconds < 6, seconds
    _, lines = log_lines(tmp_path)
    assert ("Setting <double> parameter <%s>: value <0.200000> is less than minimum <1.000000>. Value will be equal "
            "to minimum." % key) in lines
