"""VORN stopped by a small vorn.iteration_limit: the run answers the limit
(0, or 10 with a point that holds every row and bound), or the verdict
scipy's HiGHS gives the model, never 101 nor a wrong optimum."""

import math
import os
import re
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import vorn_random_lp as rl  # noqa: E402

import norlet.tesmire as tsm  # noqa: E402

pytest.importorskip("scipy")

# Models the dual or the primal left short of their end at these limits:
# feasible, degenerate (unbounded), unbounded and infeasible ones.
SEEDS = (10, 18, 20, 37, 1, 0)
LIMITS = ("0", "1", "2", "5")


def solve(path, folder, dual, limit):
    os.chdir(folder)  # the run's log goes to its own folder
    m = tsm.manager()
    assert m.init({"log_console_enable": "false"})
    assert m.set_params({"vorn.algorithm_enable": "true", "vorn.write_solution_dir": str(folder),
                         "vorn.show_solution_progress": "false", "vorn.use_dual_simplex": dual,
                         "vorn.iteration_limit": limit})
    m.set_lp_file(str(path))
    code = m.run()
    m.stop()
    return code


def solution_values(folder):
    files = [f for f in os.listdir(folder) if f.endswith(".sol")]
    if not files:
        return None
    text = open(os.path.join(folder, files[0])).read()
    return {int(m.group(1)): float(m.group(2)) for m in re.finditer(r"^\d+ C(\d+) (\S+)$", text, re.M)}


def point_faults(seed, x):
    """The rows and bounds of the seed's model the point misses."""
    _, (n, _, cols, lo, up, rows, _) = rl.make_lp_data(seed)
    v = [x.get(j, 0.0) for j in range(n)]
    tol = 1e-6
    faults = ["C%d=%g outside [%g, %g]" % (j, v[j], lo[j], up[j]) for j in range(n)
              if v[j] < lo[j] - tol * max(1.0, abs(lo[j])) or v[j] > up[j] + tol * max(1.0, abs(up[j]))]
    for i, (t, b, r) in enumerate(rows):
        if t == "N":
            continue
        terms = [cols[j][i] * v[j] for j in range(n) if i in cols[j]]
        s, size = sum(terms), max(1.0, sum(abs(t) for t in terms))
        low = b if t in ("G", "E") else -math.inf
        high = (b + (r or 0.0)) if t == "E" else (b if t == "L" else math.inf)
        if s < low - tol * size or s > high + tol * size:
            faults.append("R%d=%g outside [%g, %g]" % (i, s, low, high))
    return faults


@pytest.mark.parametrize("dual", ["true", "false"])
def test_a_small_iteration_limit_answers_the_limit_or_the_right_verdict(tmp_path, dual):
    failures = []
    for seed in SEEDS:
        path = tmp_path / ("lp%03d.mps" % seed)
        path.write_text(rl.make_lp(seed)[1])
        want, want_obj = rl.highs_solve(seed)
        for limit in LIMITS:
            folder = tmp_path / ("s%03d_%s" % (seed, limit))
            folder.mkdir()
            code = solve(path, folder, dual, limit)
            case = "seed %d limit %s: %s (HiGHS %s %s)" % (seed, limit, code, want, want_obj)
            if code == 0 or (code == want and code != 30):
                continue
            if code not in (10, 30) or want not in (30, 22):
                failures.append(case)
                continue
            x = solution_values(folder)
            obj = rl.read_solution_objective(folder)
            if x is None or obj is None:
                failures.append(case + ": no point written")
                continue
            faults = point_faults(seed, x)
            if faults:
                failures.append(case + ": " + "; ".join(faults[:3]))
            gap = 1e-7 * max(1.0, abs(want_obj)) if want == 30 else 0.0
            if code == 30 and (want != 30 or abs(obj - want_obj) > gap):
                failures.append(case + ": optimum %r" % obj)
            if code == 10 and want == 30 and obj < want_obj - gap:
                failures.append(case + ": objective %r below the optimum" % obj)
    assert not failures, "\n".join(failures)
