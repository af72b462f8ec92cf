"""The linear phase's incremental varying resolution (one SAT solver for every
weight level, bounds as assumptions): a coarse level's bound must not outlive
its level, since a finer level can admit a cheaper model with a higher coarse
cost. Checked on a fixture built for that and on seeded random instances
against brute force."""

import random

import pytest

from msat_helpers import brute_force
from test_msat_random import check, solve, wcnf_text

INC = {"msat.core_g_inc_var_resolut": "true", "msat.core_g_var_resolution": "true", "msat.global_time_limit": "10"}

# A selector x6 violates either [x1], [x2] (cost 38, coarse cost 2 at level
# 10) or [x3], [x4], [x5] (cost 30, coarse cost 3). When the first model is
# the dearer one, a bound of 2 kept from level 10 hides the optimum.
SELECTOR = (6, [[6, -1], [6, -2], [-6, -3], [-6, -4], [-6, -5]],
            [(19, [1]), (19, [2]), (10, [3]), (10, [4]), (10, [5])])


def mirrored(instance):
    n, hard, soft = instance
    return n, [[-l if abs(l) == 6 else l for l in c] for c in hard], soft


@pytest.mark.parametrize("cdst", ["true", "false"])
@pytest.mark.parametrize("instance", [SELECTOR, mirrored(SELECTOR)], ids=["selector", "mirrored"])
def test_coarse_bound_does_not_hide_the_optimum(tmp_path, cdst, instance):
    n, hard, soft = instance
    path = tmp_path / "s.wcnf"
    path.write_text(wcnf_text(n, hard, soft))
    result = solve({**INC, "msat.use_c_solver": cdst, "cnf": str(path)})
    check(result, n, hard, soft, brute_force(n, hard, soft))


def weighted_instance(rng):
    """Unit soft clauses with weights 5..45, so that level 10 floors them
    unevenly, over a few random hard clauses."""
    n = rng.randint(3, 12)
    hard = []
    for _ in range(rng.randint(1, 2 * n)):
        vs = rng.sample(range(1, n + 1), rng.randint(1, min(3, n)))
        hard.append([v if rng.random() < 0.5 else -v for v in vs])
    soft = [(rng.randint(5, 45), [v if rng.random() < 0.5 else -v]) for v in range(1, n + 1)]
    return n, hard, soft


@pytest.mark.parametrize("strategy", ["1", "2"])
@pytest.mark.parametrize("cdst", ["true", "false"])
def test_random_instances_agree_with_brute_force(tmp_path, strategy, cdst):
    rng = random.Random(7000 + 2 * int(strategy) + (cdst == "true"))
    for i in range(40):
        n, hard, soft = weighted_instance(rng)
        path = tmp_path / f"r{i}.wcnf"
        path.write_text(wcnf_text(n, hard, soft))
        result = solve({**INC, "msat.core_g_linear_strategy": strategy, "msat.use_c_solver": cdst, "cnf": str(path)})
        check(result, n, hard, soft, brute_force(n, hard, soft))
