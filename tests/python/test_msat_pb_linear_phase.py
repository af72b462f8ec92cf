"""The default search's linear phase on pseudo-Boolean files, where every
variable is a soft-clause variable: a new level's constraint starts from the
best model instead of a search from scratch, and the local minimisation of a
model leaves the search time to improve it."""

import gc
import pathlib

import pytest

import norlet.tesmire as tsm
from corpus import answers, require

# Each case must reach its bound within a wall-time limit.
pytestmark = pytest.mark.timed

STALLS = ("in card vars setting", "Failed minimize linear solution")

# (file, seconds, CDST solver, bound the run must reach): before, the level-1
# constraint's first call ran to the limit (10_20, 11_22), and on the
# knapsack the minimisation of the first model (all items out, value 0) did,
# so that the run ended with that model. The run ends the level before with
# 8146 on 10_20; GLCS takes the first step past it in about 3 s and reaches
# the optimum near the limit, or not, as the machine's load decides.
CASES = [
    ("normalized-10_20.opb", 15, "true", 8034),
    ("normalized-10_20.opb", 15, "false", 8119),
    ("normalized-11_22.opb", 15, "true", 8908),
    ("normalized-knapPI_6_200_10000_5_-48992.opb", 10, "true", -1),
]


@pytest.mark.parametrize("name,seconds,cdst,bound", CASES)
def test_linear_phase_goes_on_from_its_best_model(tmp_path, monkeypatch, name, seconds, cdst, bound):
    path = require("pb/" + name)
    monkeypatch.chdir(tmp_path)
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "log_file_enable": "true", "msat.algorithm_enable": "true",
                   "cnf": str(path), "msat.wbo_formula_type": "1", "msat.use_c_solver": cdst,
                   "msat.global_time_limit": str(seconds)})
    r = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.msat)
    value = wd.get_optimum_value()
    m.stop()
    del m
    gc.collect()
    log = "\n".join(p.read_text(errors="replace") for p in pathlib.Path("logs").glob("*.log"))
    assert r in (10, 30), log[-3000:]
    assert value <= bound, log[-3000:]
    expected = answers("pb").get(name, "unknown")
    if r == 30 and expected != "unknown":
        assert value == int(expected)
    for stall in STALLS:
        assert stall not in log, log[-3000:]
