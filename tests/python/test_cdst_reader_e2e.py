"""CDST's own DIMACS and solution reader through the manager: small corpus
files give the same answers and clause counts as with the framework reader,
and a solution-check run answers 10 for a model and 20 for a non-model.
The whole corpus runs in bench/bench_cdst_reader.py."""

import gc
import re

import pytest

import norlet.tesmire as tsm

from corpus import require

QUIET = {"log_console_enable": "false", "cdst.algorithm_enable": "true", "cdst.search_time_limit": "60"}
OWN = {**QUIET, "cdst.univ_cnf_parser_use": "false"}
FRAMEWORK = {**QUIET, "cdst.univ_cnf_parser_use": "true"}

INSTANCES = [("uf20-01.cnf", 10), ("flat30-1.cnf", 10), ("anomaly.cnf", 10), ("bw_large.a.cnf", 10),
             ("ssa2670-130.processed.cnf", 20)]


def log_messages(folder):
    """Message parts of the lines of every log file in folder/logs (a run may
    continue a file name taken in the same second, so there can be two)."""
    return [line.split("] ", 1)[-1] for path in sorted((folder / "logs").glob("*.log"))
            for line in path.read_text().splitlines()]


def run_in(folder, monkeypatch, params):
    """One manager run in its own folder: the result, the witness values and the log's messages."""
    folder.mkdir()
    monkeypatch.chdir(folder)
    m = tsm.manager()
    assert m.init(params)
    result = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.cdst)
    values = list(wd.get_witness()) if result == 10 and wd is not None else []
    m.stop()
    del m
    gc.collect()
    return result, values, log_messages(folder)


def clause_count(lines, pattern):
    found = [int(m.group(1)) for line in lines for m in [re.search(pattern, line)] if m]
    return found[0] if len(found) == 1 else found


@pytest.mark.parametrize("name, expected", INSTANCES, ids=[n for n, _ in INSTANCES])
def test_own_reader_answers_like_the_framework_reader(tmp_path, monkeypatch, name, expected):
    path = require("sat/" + name)
    own, _, own_lines = run_in(tmp_path / "own", monkeypatch, {**OWN, "cnf": str(path)})
    frame, _, frame_lines = run_in(tmp_path / "framework", monkeypatch, {**FRAMEWORK, "cnf": str(path)})
    assert own == frame == expected
    own_count = clause_count(own_lines, r"^parsed <(\d+)> clauses in <.*> process time$")
    frame_count = clause_count(frame_lines, r"Universal CNF parser: parsed <(\d+)> clauses")
    assert isinstance(own_count, int) and own_count == frame_count
    assert not [line for line in own_lines if "Universal CNF parser" in line]
    assert not [line for line in own_lines + frame_lines if "{ERROR}" in line]


@pytest.mark.parametrize("reader", [OWN, FRAMEWORK], ids=["own reader", "framework reader"])
def test_solution_check_run(tmp_path, monkeypatch, reader):
    cnf = require("sat/uf20-01.cnf")
    result, model, _ = run_in(tmp_path / "solve", monkeypatch, {**reader, "cnf": str(cnf)})
    assert result == 10 and len(model) == 20
    cases = [
        ("model", "c a model\ns SATISFIABLE\nv " + " ".join(map(str, model)) + " 0\n", 10,
         "result is satisfactory"),
        # Every value flipped falsifies some clause of a 3-SAT formula with 91 clauses.
        ("non-model", "s SATISFIABLE\nv " + " ".join(str(-v) for v in model) + "\nv 0\n", 20,
         "result is unsatisfactory"),
        ("malformed", "s SATISFIABLE\nv 1 1 0\n", 101, "variable <1> occurs twice"),
    ]
    for case, text, expected, line_part in cases:
        (tmp_path / f"{case}.sol").write_text(text)
        params = {**reader, "cnf": str(cnf), "cdst.check_internal": "true",
                  "input_solut_file": str(tmp_path / f"{case}.sol")}
        got, _, lines = run_in(tmp_path / case, monkeypatch, params)
        assert got == expected, case
        assert [line for line in lines if line_part in line], case
        # A checked solution is the whole run: no search.
        assert not [line for line in lines if "SECTION = solving" in line], case
