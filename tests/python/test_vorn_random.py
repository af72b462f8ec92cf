"""VORN against reference solvers on 300 seeded random LPs (feasible,
infeasible, unbounded, degenerate and dense-column models), each under the
default dual, the primal and a setting walking the product of method, pricing
rules, basis update and scaling.

Status and objective are checked against scipy's HiGHS on the generated data;
clp on the written file must agree whenever it reports an optimum (its dual
simplex calls some unbounded models with free rows primal infeasible)."""

import os
import re
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import vorn_random_lp as rl  # noqa: E402

import norlet.tesmire as tsm  # noqa: E402

scipy = pytest.importorskip("scipy")
pytestmark = pytest.mark.skipif(not rl.clp_available(), reason="needs clp")

SEEDS = range(300)
BLOCK = 30


def vorn_solve(path, folder, settings):
    os.chdir(folder)  # the run's log goes to its own folder
    m = tsm.manager()
    assert m.init({"log_console_enable": "false"})
    params = {"vorn.algorithm_enable": "true", "vorn.write_solution_dir": str(folder),
              "vorn.show_solution_progress": "false"}
    params.update(settings)
    assert m.set_params(params)
    m.set_lp_file(str(path))
    code = m.run()
    m.stop()
    return code, rl.read_solution_objective(folder)


def log_text(folder):
    return "".join(p.read_text(errors="replace") for p in folder.rglob("*.log"))


@pytest.mark.parametrize("first", range(0, len(SEEDS), BLOCK))
def test_random_lps_agree_with_clp(tmp_path, first):
    failures = []
    for seed in range(first, first + BLOCK):
        kind, text = rl.make_lp(seed)
        path = tmp_path / ("lp%03d.mps" % seed)
        path.write_text(text)
        want_code, want_obj = rl.highs_solve(seed)
        clp_code, clp_obj = rl.clp_solve(str(path))
        if clp_code == 30 and (want_code != 30 or abs(clp_obj - want_obj) > 1e-7 * max(1.0, abs(want_obj))):
            failures.append("seed %d (%s): clp %s %s, HiGHS %s %s" % (seed, kind, clp_code, clp_obj, want_code,
                                                                     want_obj))
        for k in (0, 1, 2 + seed % 3):
            settings = rl.settings_for(seed, k)
            folder = tmp_path / ("s%03d_%d" % (seed, k))
            folder.mkdir()
            code, obj = vorn_solve(path, folder, settings)
            bad = code != want_code
            if not bad and code == 30:
                bad = obj is None or abs(obj - want_obj) > 1e-7 * max(1.0, abs(want_obj))
                log = log_text(folder)
                if re.search(r"solution verify : (?!successful)", log) or "violat" in log.lower():
                    bad = True
            if bad:
                failures.append("seed %d (%s) %s: vorn %s %s, HiGHS %s %s" % (seed, kind, settings, code, obj,
                                                                          want_code, want_obj))
    assert not failures, "\n".join(failures)
