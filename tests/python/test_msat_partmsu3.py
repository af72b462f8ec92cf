"""The partition-based MSU3 search (type 4) on the GLCS oracle: every merging
strategy under every graph type against brute force on seeded random
instances and against CBLIN on CDST on larger clustered ones; its refusals; unsat hard
clauses; and the global time limit."""

import json
import os
import pathlib
import random
import subprocess
import sys

import pytest

from test_msat_random import brute_force, check, random_instance, store_of, wcnf_text
from test_msat_searches import BASE, COUNT, WATCHDOG, hard_instance, log_lines, refused_as_weighted, solve

SETTINGS = [(s, g) for s in ["0", "1", "2"] for g in ["0", "1", "2"]]


def params_of(setting):
    s, g = setting
    return {"msat.msat_algorithm_type": "4", "msat.partition_strategy": s, "msat.graph_type": g}


def setting_id(setting):
    return "strategy%s-graph%s" % setting


def unweighted(rng, instance):
    """Most instances lose their weights; every fourth keeps them."""
    n, hard, soft = instance
    if rng.random() < 0.75:
        soft = [(1, c) for _, c in soft]
    return n, hard, soft


@pytest.mark.parametrize("setting", SETTINGS, ids=setting_id)
def test_random_instances_agree_with_brute_force(tmp_path, setting):
    params = params_of(setting)
    rng = random.Random(4000 + SETTINGS.index(setting))
    for i in range(COUNT):
        n, hard, soft = unweighted(rng, random_instance(rng))
        expected = brute_force(n, hard, soft)
        if i % 2:
            result = solve(params, lambda m: m.set_input_cnf_storage(store_of(n, hard, soft)))
        else:
            path = tmp_path / f"r{i}.wcnf"
            path.write_text(wcnf_text(n, hard, soft, new_form=bool(i % 4)))
            result = solve({**params, "cnf": str(path)})
        if refused_as_weighted(soft):
            assert result[0] == 101, (i, result)
            continue
        check(result, n, hard, soft, expected)


def clustered_instance(rng, clusters, size=8):
    """Clusters of variables with dense hard and soft clauses inside and a
    few across: several partitions and a merge tree of some depth."""
    n = clusters * size
    hard, soft = [], []

    def lits(vs):
        return [v if rng.random() < 0.5 else -v for v in vs]

    for c in range(clusters):
        vs = range(c * size + 1, (c + 1) * size + 1)
        hard += [lits(rng.sample(vs, 3)) for _ in range(size)]
        soft += [(1, lits(rng.sample(vs, rng.choice([1, 1, 2])))) for _ in range(2 * size)]
    hard += [lits(rng.sample(range(1, n + 1), 2)) for _ in range(clusters)]
    soft += [(1, [rng.choice([1, -1]) * rng.randint(1, n)]) for _ in range(clusters)]
    # No two unit soft clauses on one variable: the weights stay 1 after merging.
    units, kept = set(), []
    for w, c in soft:
        if len(c) == 1 and abs(c[0]) in units:
            continue
        if len(c) == 1:
            units.add(abs(c[0]))
        kept.append((w, c))
    return n, hard, kept


@pytest.mark.parametrize("setting", SETTINGS, ids=setting_id)
def test_clustered_instances_agree_with_cblin(tmp_path, setting):
    rng = random.Random(5000 + SETTINGS.index(setting))
    for i in range(3):
        n, hard, soft = clustered_instance(rng, 3 + i)
        path = tmp_path / f"c{i}.wcnf"
        path.write_text(wcnf_text(n, hard, soft))
        reference = solve({"cnf": str(path), "msat.msat_algorithm_type": "1", "msat.use_c_solver": "true"})
        assert reference[0] in (20, 30), reference
        result = solve({**params_of(setting), "cnf": str(path)})
        check(result, n, hard, soft, reference[1] if reference[0] == 30 else None)


@pytest.mark.parametrize("setting", [("0", "0"), ("1", "1"), ("2", "2")], ids=setting_id)
def test_unsatisfiable_hard_clauses_give_unsat(tmp_path, setting):
    path = tmp_path / "u.wcnf"
    path.write_text(wcnf_text(3, [[1], [-1, 2], [-2, 3], [-3]], [(1, [1]), (1, [2, 3])]))
    assert solve({**params_of(setting), "cnf": str(path)})[0] == 20


def test_refusals(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    weighted = tmp_path / "w.wcnf"
    weighted.write_text(wcnf_text(3, [[1, 2]], [(3, [-1]), (2, [-2]), (1, [3])]))
    unit = tmp_path / "u1.wcnf"
    unit.write_text(wcnf_text(2, [[1, 2]], [(1, [-1]), (1, [-2])]))
    # (file, extra parameters, expected log line)
    cases = [
        (weighted, {}, "Error: Currently algorithm MSU3 does not support weighted Max SAT instances."),
        (unit, {"msat.use_c_solver": "true"}, "rebuild solver: Invalid solver (cdst_solver = true)"),
        (unit, {"msat.cardinality_encoding": "0"},
         "Error: Currently iterative encoding in PartMSU3 only supports the Totalizer encoding (0)"),
    ]
    for path, extra, line in cases:
        for log in pathlib.Path("logs").glob("*.log"):
            log.unlink()
        params = {"cnf": str(path), "msat.msat_algorithm_type": "4", "log_file_enable": "true", **extra}
        assert solve(params)[0] == 101, line
        text = log_lines()
        assert line in text
        if "rebuild" not in line:
            assert "s UNKNOWN" in text


@pytest.mark.parametrize("strategy", ["0", "1", "2"])
def test_global_time_limit_ends_the_search(tmp_path, strategy):
    n, hard, soft = hard_instance(random.Random(7), weighted=False)
    (tmp_path / "hard.wcnf").write_text(wcnf_text(n, hard, soft))
    params = {**BASE, "cnf": "hard.wcnf", "msat.msat_algorithm_type": "4", "msat.partition_strategy": strategy,
              "msat.global_time_limit": "1"}
    # The watchdog: a search that ignores the limit is killed and fails the test.
    out = subprocess.run([sys.executable, "-P", "-c", WATCHDOG, json.dumps(params)], capture_output=True,
                         text=True, cwd=tmp_path, env={**os.environ}, timeout=30)
    assert out.returncode == 0, out.stderr[-2000:]
    words = out.stdout.split()
    code, seconds = int(words[words.index("RESULT") + 1]), float(words[words.index("RESULT") + 2])
    assert code in (10, 102), out.stdout
    assert seconds < 8, out.stdout
