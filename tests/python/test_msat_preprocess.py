"""MaxSAT with msat.preprocess_use on: the same optimum as brute force and as
the run without preprocessing, with a witness that satisfies every hard
clause at that cost; refused scripts go on without preprocessing."""

import pathlib
import random
import time

import pytest

from msat_helpers import brute_force, run_msat

BASE = {"log_console_enable": "false", "msat.algorithm_enable": "true"}


def random_instance(rng):
    n = rng.randint(2, 12)
    hard = []
    for _ in range(rng.randint(0, 2 * n)):
        k = rng.choice([1, 2, 2, 3, 3, 4]) if n >= 4 else rng.randint(1, n)
        vs = rng.sample(range(1, n + 1), min(k, n))
        hard.append([v if rng.random() < 0.5 else -v for v in vs])
    if not hard:  # the WCNF reader wants a hard clause
        hard.append([1, -2])
    soft = []
    for _ in range(rng.randint(1, 2 * n)):
        k = rng.choice([1, 1, 2, 3]) if n >= 3 else 1
        vs = rng.sample(range(1, n + 1), min(k, n))
        soft.append((rng.randint(1, 9), [v if rng.random() < 0.5 else -v for v in vs]))
        if rng.random() < 0.1:
            soft.append(soft[-1])
    return n, hard, soft


def wcnf_text(n, hard, soft):
    top = sum(w for w, _ in soft) + 1
    used = max(abs(l) for c in hard + [c for _, c in soft] for l in c)  # the reader wants no unused variable
    lines = [f"p wcnf {used} {len(hard) + len(soft)} {top}"]
    lines += [f"{top} " + " ".join(map(str, c)) + " 0" for c in hard]
    lines += [f"{w} " + " ".join(map(str, c)) + " 0" for w, c in soft]
    return "\n".join(lines) + "\n"


def solve(params):
    return run_msat({**BASE, **params})


def witness_cost(values, hard, soft):
    truth = {abs(v): v > 0 for v in values}
    val = lambda lit: truth.get(abs(lit), True) == (lit > 0)  # noqa: E731
    assert all(any(val(l) for l in c) for c in hard), "witness breaks a hard clause"
    return sum(w for w, c in soft if not any(val(l) for l in c))


SCRIPTS = [
    "[u]#[uvsr]",
    "[u]#[uvsrbieha]",
    "#[[us]v]",
    "",
    "[u]#[uvsrgVGc]lcpt",
    "[bus]#[uvsrbiealcgmGSQTVptHDLMd]",
    "[busU]#[buvsrilceagphtmGSQTVdDMLHUR]",
]


@pytest.mark.parametrize("script", SCRIPTS)
def test_preprocessed_runs_keep_the_optimum(tmp_path, script):
    rng = random.Random(2024 + SCRIPTS.index(script))
    for i in range(40):
        n, hard, soft = random_instance(rng)
        expected = brute_force(n, hard, soft)
        path = tmp_path / f"p{i}.wcnf"
        path.write_text(wcnf_text(n, hard, soft))
        on = solve({"cnf": str(path), "msat.preprocess_use": "true", "msat.preprocess_techniques": script})
        if expected is None:
            assert on[0] == 20, (i, on)
            continue
        r, opt, values = on
        assert r == 30, (i, on)
        assert opt == expected, (i, on, expected)
        assert witness_cost(values, hard, soft) == expected
        if i % 8 == 0:
            off = solve({"cnf": str(path), "msat.preprocess_use": "false"})
            assert off[0] == 30 and off[1] == opt


def test_default_script_preprocesses_and_keeps_the_optimum(tmp_path, monkeypatch):
    # The default script is accepted: no refusal is logged, the preprocessor's
    # bound is reported, and optimum and witness agree with brute force.
    monkeypatch.chdir(tmp_path)
    path = tmp_path / "d.wcnf"
    hard = [[1, 2], [-1, 3]]
    soft = [(3, [-2]), (2, [-3]), (4, [1])]
    path.write_text(wcnf_text(3, hard, soft))
    r, opt, values = solve({"cnf": str(path), "msat.preprocess_use": "true"})
    assert (r, opt) == (30, 2) and witness_cost(values, hard, soft) == 2
    (log_file,) = pathlib.Path("logs").glob("*.log")
    text = [line.split("] ", 1)[-1] for line in log_file.read_text().splitlines()]
    assert not [t for t in text if t.startswith("Invalid techniques") or t.startswith("Preprocessing failed")]
    assert any(t.startswith("Preprocessing result: {UB = ") for t in text)
    rng = random.Random(77)
    for i in range(40):
        n, hard, soft = random_instance(rng)
        expected = brute_force(n, hard, soft)
        p = tmp_path / f"r{i}.wcnf"
        p.write_text(wcnf_text(n, hard, soft))
        r, opt, values = solve({"cnf": str(p), "msat.preprocess_use": "true"})
        if expected is None:
            assert r == 20, (i, r)
            continue
        assert (r, opt) == (30, expected), (i, r, opt, expected)
        assert witness_cost(values, hard, soft) == expected


def test_refused_script_goes_on_without_preprocessing(tmp_path):
    # A letter without a runner in this build, and texts outside the alphabet.
    path = tmp_path / "d.wcnf"
    hard = [[1, 2], [-1, 3]]
    soft = [(3, [-2]), (2, [-3]), (4, [1])]
    path.write_text(wcnf_text(3, hard, soft))
    for script in ("[u]#[uvsrgVGc]P", "R#", "x"):
        r, opt, values = solve({"cnf": str(path), "msat.preprocess_use": "true", "msat.preprocess_techniques": script})
        assert r == 30 and opt == brute_force(3, hard, soft) == 2
        assert witness_cost(values, hard, soft) == 2


def independent_set_text(seed, n, p=0.12):
    """Maximum independent set of a random graph: one hard clause per edge,
    one unit soft clause of weight 1 per vertex."""
    rng = random.Random(seed)
    edges = [(i, j) for i in range(1, n + 1) for j in range(i + 1, n + 1) if rng.random() < p]
    return "".join(f"h -{i} -{j} 0\n" for i, j in edges) + "".join(f"1 {v} 0\n" for v in range(1, n + 1))


# d adds its covering clauses again each pass and t extended every copy; M
# cut the same model again after t's blocked clause removal dropped the cut;
# then the script that has both.
@pytest.mark.timed
@pytest.mark.parametrize("script, limit", [("[u]#[mtd]", 1.0), ("[u]#[mtM]", 1.0),
                                           ("[u]#[tmGSQTVdDMLHUR]", 4.0)])
def test_groups_repeat_only_on_a_real_change(tmp_path, script, limit):
    budget = 8.0
    for seed in range(4):
        path = tmp_path / f"mis{seed}.wcnf"
        path.write_text(independent_set_text(seed, 34 + seed))
        expected = solve({"cnf": str(path)})
        assert expected[0] == 30
        start = time.monotonic()
        r, opt, _ = solve({"cnf": str(path), "msat.preprocess_use": "true", "msat.preprocess_techniques": script,
                           "msat.preprocess_build_time": str(budget)})
        elapsed = time.monotonic() - start
        assert (r, opt) == (30, expected[1]), seed
        assert elapsed < limit, (seed, elapsed)


# Labels that claim cost 3 for a model whose rebuilt one costs 4, next to a
# model of rebuilt cost 3: with costs measured rebuilt the answer is the latter.
REBUILT_CASE = (
    8,
    [[4, 5, 3], [6, -3, 8], [6, 2], [-6, 3], [-3]],
    [(1, c) for c in ([-1, -4, 6], [5], [-4], [3], [-8, -7, -2], [-7, 8], [7, 2, -4], [-4, -2, 1], [1], [-1], [8],
                      [-5, -1, 2], [3, -2, 8], [-4, -3], [5, 7], [8, -7], [6])],
)


@pytest.mark.parametrize("script", ["b", "s", "r", "c", "D", "[ae][ih]"])
@pytest.mark.parametrize("strategy", ["1", "2"])
@pytest.mark.parametrize("cdst", ["true", "false"])
def test_rebuilt_costs_answer_with_a_model_of_the_optimum(tmp_path, script, strategy, cdst):
    n, hard, soft = REBUILT_CASE
    path = tmp_path / "rebuilt.wcnf"
    path.write_text(wcnf_text(n, hard, soft))
    r, opt, values = solve({"cnf": str(path), "msat.preprocess_use": "true", "msat.preprocess_techniques": script,
                            "msat.preprocess_reconstruct": "true", "msat.core_g_linear_strategy": strategy,
                            "msat.use_c_solver": cdst})
    assert (r, opt) == (30, brute_force(n, hard, soft)) == (30, 3)
    assert witness_cost(values, hard, soft) == 3
