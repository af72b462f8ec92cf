"""The default search's linear phase on pseudo-Boolean files, where every
variable is a soft-clause variable, at a time limit: whatever step the limit
stops (the first call under a new level's constraint, the local minimisation
of a model), the run answers the best model it has (10) or a proved optimum
(30), never an error, and never a value below the optimum."""

import gc
import pathlib

import pytest

import norlet.tesmire as tsm
from corpus import answers, require

pytestmark = pytest.mark.timed

# Steps that the limit may stop; the run then ends with its best model.
STALLS = ("in card vars setting", "Failed minimize linear solution")

# (file, seconds, CDST solver)
CASES = [
    ("normalized-10_20.opb", 15, "true"),
    ("normalized-10_20.opb", 15, "false"),
    ("normalized-11_22.opb", 15, "true"),
    ("normalized-knapPI_6_200_10000_5_-48992.opb", 10, "true"),
]


@pytest.mark.parametrize("name,seconds,cdst", CASES)
def test_linear_phase_answers_its_best_model_at_the_limit(tmp_path, monkeypatch, name, seconds, cdst):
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
    optimum = int(answers("pb")[name])
    assert value >= optimum, log[-3000:]
    if r == 30:
        assert value == optimum
    if any(stall in log for stall in STALLS):
        assert r == 10, log[-3000:]
