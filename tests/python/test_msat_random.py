"""MaxSAT on CDST against brute force: seeded random partial MaxSAT instances
(weighted, unweighted, duplicate and opposite soft units) under the CBLIN
strategies with varying resolution on and off, fed as files and as stores."""

import itertools
import random

import pytest

import norlet.tesmire as tsm
from msat_helpers import brute_force, run_msat

BASE = {"log_console_enable": "false", "msat.algorithm_enable": "true"}


def random_instance(rng):
    n = rng.randint(1, 14)
    hard = []
    for _ in range(rng.randint(0, 2 * n)):
        k = rng.randint(1, min(3, n))
        vs = rng.sample(range(1, n + 1), k)
        hard.append([v if rng.random() < 0.5 else -v for v in vs])
    soft = []
    weighted = rng.random() < 0.6
    for _ in range(rng.randint(1, 2 * n)):
        k = rng.choice([1, 1, 1, 2, 3]) if n >= 3 else 1
        vs = rng.sample(range(1, n + 1), min(k, n))
        lits = [v if rng.random() < 0.5 else -v for v in vs]
        w = rng.randint(1, 30) if weighted else 1
        soft.append((w, lits))
        if len(lits) == 1 and rng.random() < 0.2:  # duplicate or opposite unit
            soft.append((rng.randint(1, 30) if weighted else 1, [lits[0] * rng.choice([1, -1])]))
    return n, hard, soft


def wcnf_text(n, hard, soft, new_form=False):
    if new_form:
        lines = ["h " + " ".join(map(str, c)) + " 0" for c in hard]
        lines += [f"{w} " + " ".join(map(str, c)) + " 0" for w, c in soft]
        return "\n".join(lines) + "\n"
    top = sum(w for w, _ in soft) + 1
    used = max(abs(l) for c in hard + [c for _, c in soft] for l in c)
    lines = [f"p wcnf {used} {len(hard) + len(soft)} {top}"]
    lines += [f"{top} " + " ".join(map(str, c)) + " 0" for c in hard]
    lines += [f"{w} " + " ".join(map(str, c)) + " 0" for w, c in soft]
    return "\n".join(lines) + "\n"


def store_of(n, hard, soft):
    s = tsm.wcnf_storage()
    for c in hard:
        s.add_hard_clause(c)
    for w, c in soft:
        s.add_soft_clause(c, float(w))
    s.set_variable_count(n)
    s.set_clause_count(len(hard) + len(soft))
    return s


def solve(params, feed=None):
    return run_msat({**BASE, **params}, feed)


def check(result, n, hard, soft, expected):
    r, opt, values = result
    if expected is None:
        assert r == 20
        return
    assert r == 30, result
    assert len(values) <= n and all(abs(v) == i + 1 for i, v in enumerate(values))
    truth = {abs(v): v > 0 for v in values}
    val = lambda lit: truth[abs(lit)] == (lit > 0)  # noqa: E731
    assert all(any(val(l) for l in c) for c in hard)
    assert sum(w for w, c in soft if not any(val(l) for l in c)) == expected
    assert opt == expected


SETTINGS = [
    {"msat.core_g_linear_strategy": s, "msat.core_g_var_resolution": vr}
    for s, vr in itertools.product(["0", "1", "2"], ["true", "false"])
]


@pytest.mark.parametrize("setting", SETTINGS, ids=lambda d: "s%s-vr%s" % tuple(d.values()))
def test_random_instances_agree_with_brute_force(tmp_path, setting):
    rng = random.Random(1000 + SETTINGS.index(setting))
    for i in range(67):
        n, hard, soft = random_instance(rng)
        expected = brute_force(n, hard, soft)
        if i % 2:
            feed = lambda m: m.set_input_cnf_storage(store_of(n, hard, soft))  # noqa: E731
            result = solve(setting, feed)
        else:
            path = tmp_path / f"r{i}.wcnf"
            path.write_text(wcnf_text(n, hard, soft, new_form=bool(i % 4)))
            result = solve({**setting, "cnf": str(path)})
        check(result, n, hard, soft, expected)
