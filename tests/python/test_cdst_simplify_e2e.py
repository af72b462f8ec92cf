"""CDST's root-level simplifications through the manager: the shipped
examples and structured corpus instances with defaults and with every step
scheduled at each chance give the right answer and a witness satisfying the
formula, and the proof checker logs no complaint."""

import gc
import pathlib

import pytest

import norlet.tesmire as tsm

from corpus import COPIES, corpus_file
from sat_helpers import read_clauses

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
CHECKED = {"log_console_enable": "false", "cdst.algorithm_enable": "true", "cdst.check_internal": "true",
           "cdst.check_proof": "true", "cdst.search_time_limit": "60"}
FORCED = {"cdst.probe_interval": "1", "cdst.subsume_interval": "1", "cdst.reducing": "false",
          "cdst.vivify_redundant_eff": "1000", "cdst.elim_interval": "1", "cdst.block_use": "true"}
FAULTS = ("Failed to check derived clause", "Deleted clause not in proof", "Finalize check failed",
          "Failed to build chain for clause")

INSTANCES = [
    (EXAMPLES / "sat_small.cnf", 10),
    (EXAMPLES / "unsat_small.cnf", 20),
    (corpus_file("sat/bw_large.a.cnf") or COPIES / "sat/bw_large.a.cnf", 10),
    (corpus_file("sat/ssa2670-130.processed.cnf") or COPIES / "sat/ssa2670-130.processed.cnf", 20),
    (corpus_file("sat/flat30-1.cnf") or COPIES / "sat/flat30-1.cnf", 10),
]


@pytest.mark.parametrize("schedule", ["defaults", "forced"])
@pytest.mark.parametrize("chains", ["rup", "lrat"])
@pytest.mark.parametrize("path, expected", INSTANCES, ids=[p.name for p, _ in INSTANCES])
def test_structured_instances_with_checked_proofs(tmp_path, path, expected, schedule, chains):
    if not path.exists():
        pytest.skip(f"{path} not present")
    params = {**CHECKED, "cnf": str(path)}
    if schedule == "forced":
        params.update(FORCED)
    if chains == "lrat":
        params.update({"cdst.lrat_use": "true", "cdst.check_proof_lrat": "true"})
    m = tsm.manager()
    assert m.init(params)
    result = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.cdst)
    m.stop()
    del m
    gc.collect()
    assert result == expected
    if expected == 10:
        truth = {abs(v): v > 0 for v in wd.get_witness()}
        assert all(any(truth.get(abs(lit)) == (lit > 0) for lit in c) for c in read_clauses(path))
    (log_file,) = (tmp_path / "logs").glob("*.log")
    lines = log_file.read_text(errors="replace").splitlines()
    assert not [line for line in lines if "{ERROR}" in line or any(f in line for f in FAULTS)]
    assert any("[SECTION = checker statistics]" in line for line in lines)
