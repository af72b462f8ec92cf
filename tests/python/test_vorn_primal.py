"""VORN's primal simplex on a netlib model whose phase one passes basic values above their upper bounds."""

import gzip
import os
import re
import shutil

import pytest

import norlet.tesmire as tsm

BENCH = os.environ.get("TESMIRE_BENCH_DIR",
                       os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "bench"))
PILOT = os.path.join(BENCH, "lp", "pilot.mps.gz")


@pytest.mark.skipif(not os.path.exists(PILOT), reason="no corpus")
def test_primal_phase_one_of_pilot_reaches_the_optimum(tmp_path):
    # A falling value above its upper bound meets upper + tolerance first;
    # a phase one that skipped that breakpoint raised the infeasibility and
    # went round in circles until the time limit.
    local = tmp_path / "pilot.mps"
    with gzip.open(PILOT, "rb") as src, open(local, "wb") as dst:
        shutil.copyfileobj(src, dst)
    out = tmp_path / "sol"
    out.mkdir()
    m = tsm.manager()
    assert m.init({"log_console_enable": "false"})
    assert m.set_params({"vorn.algorithm_enable": "true", "vorn.use_dual_simplex": "false",
                         "vorn.show_solution_progress": "false", "vorn.time_limit": "20",
                         "vorn.write_solution_dir": str(out)})
    m.set_lp_file(str(local))
    assert m.run() == 30
    m.stop()
    text = open(os.path.join(out, [f for f in os.listdir(out) if f.endswith(".sol")][0])).read()
    assert float(re.search(r"^Objective (\S+)$", text, re.M).group(1)) == pytest.approx(-557.4897062, rel=1e-8)
