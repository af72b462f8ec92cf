"""A SAT solver that the default search rebuilds (before its linear phase and
at every weight level) starts from the formula's own variables: the encodings
of the old solver (the input's PB constraints, the last level's bound) are
not carried into it as dead variables, so that every rebuilt solver of a run
holds the same count. Small OPB files with hard PB constraints and weights
over several decades (several levels) are checked against brute force, on
both solvers and with and without the core-guided phase, since core
variables lie among the dropped ones."""

import gc
import itertools
import pathlib
import random
import re

import pytest

import norlet.tesmire as tsm


def opb_instance(rng, n):
    """Two hard PB constraints and an objective whose weights span 3..3500."""
    cons = []
    for _ in range(2):
        vs = rng.sample(range(1, n + 1), n // 2 + 2)
        coeffs = [rng.randint(1, 5) for _ in vs]
        cons.append((list(zip(coeffs, vs)), sum(coeffs) // 2))
    weights = [3, 7, 40, 55, 300, 450, 2000, 3500]
    obj = [(rng.choice(weights) * (1 if rng.random() < 0.7 else -1), v) for v in range(1, n + 1)]
    return obj, cons


def opb_text(n, obj, cons):
    lines = [f"* #variable= {n} #constraint= {len(cons)}", "min: " + " ".join(f"{c:+d} x{v}" for c, v in obj) + " ;"]
    lines += [" ".join(f"{c:+d} x{v}" for c, v in terms) + f" >= {rhs} ;" for terms, rhs in cons]
    return "\n".join(lines) + "\n"


def brute_force(n, obj, cons):
    best = None
    for bits in itertools.product((0, 1), repeat=n):
        if all(sum(c * bits[v - 1] for c, v in terms) >= rhs for terms, rhs in cons):
            value = sum(c * bits[v - 1] for c, v in obj)
            best = value if best is None else min(best, value)
    return best


def run(path, params):
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "log_file_enable": "true", "msat.algorithm_enable": "true",
                   "cnf": str(path), "msat.wbo_formula_type": "1", "msat.global_time_limit": "20", **params})
    r = m.run()
    value = m.get_witness_data(tsm.algorithm_type.msat).get_optimum_value()
    m.stop()
    del m
    gc.collect()
    log = "\n".join(p.read_text(errors="replace") for p in pathlib.Path("logs").glob("*.log"))
    for p in pathlib.Path("logs").glob("*.log"):
        p.unlink()
    return r, value, log


@pytest.mark.parametrize("strategy", ["1", "2"])
@pytest.mark.parametrize("cdst", ["true", "false"])
def test_rebuilt_solvers_hold_the_formula_variables_only(tmp_path, monkeypatch, strategy, cdst):
    monkeypatch.chdir(tmp_path)
    rng = random.Random(57 + 2 * int(strategy) + (cdst == "true"))
    rebuilt_runs = 0
    for i in range(20):
        n = 13
        obj, cons = opb_instance(rng, n)
        path = tmp_path / f"r{i}.opb"
        path.write_text(opb_text(n, obj, cons))
        r, value, log = run(path, {"msat.use_c_solver": cdst, "msat.core_g_linear_strategy": strategy})
        expected = brute_force(n, obj, cons)
        assert r == 30 and value == expected, (i, r, value, expected, log[-3000:])
        counts = [int(v) for v in re.findall(r"New SAT solver \[\w+\] was created\. \{vars=(\d+);", log)]
        if len(counts) >= 2:
            rebuilt_runs += 1
        # Before, each rebuilt solver also held every earlier solver's encodings.
        assert len(set(counts)) <= 1, (i, counts)
    # The core-guided phase often ends these small files on its own.
    assert rebuilt_runs > 0 or strategy == "1"
