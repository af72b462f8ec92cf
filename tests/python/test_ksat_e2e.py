"""KSAT from Python, end to end: a CNF file and a clause store, every
configuration, verified witnesses, the witness file, the section lines and
the portfolio of several instances."""

import itertools
import pathlib
import random
import re

import pytest

import norlet.tesmire as tsm
from sat_helpers import INPUT_WAYS, brute_force, dimacs, input_way, log_lines, run_solver, satisfies, store_of

QUIET = {"log_console_enable": "false", "ksat.algorithm_enable": "true"}
REGION = pathlib.Path(__file__).resolve().parent.parent / "data" / "sat" / "ksat_region.pcs"

SAT_CLAUSES = [[1, -2], [2, 3], [-1, -3], [-3, 4], [-4, -1]]
UNSAT_CLAUSES = [[1, 2], [-1, 2], [1, -2], [-1, -2]]


def section(name, ident=1):
    return "-" * 30 + " " + f"[section = {name}]".ljust(22) + " " + "-" * 30 + f" [id = {ident}]"


def run_once(params, feed=None):
    return run_solver(tsm.algorithm_type.ksat, params, feed)


@pytest.mark.parametrize("way", INPUT_WAYS)
@pytest.mark.parametrize("clauses, expected", [(SAT_CLAUSES, 10), (UNSAT_CLAUSES, 20)], ids=["sat", "unsat"])
def test_inputs_give_the_answer_and_a_verified_witness(tmp_path, way, clauses, expected):
    params, feed = input_way(way, QUIET, clauses, tmp_path)
    result, wd = run_once(params, feed)
    assert result == expected
    _, lines = log_lines(tmp_path)
    assert not [line for line in lines if "{ERROR}" in line]
    for name in ("input", "solving", "result", "resources"):
        assert section(name) in lines
    assert f"Solver (id = 1) finished first with result = {expected}" in lines
    assert f"Solver (id = 1){{best}} finished (after abort) with result = {expected}" in lines
    if expected == 10:
        assert wd.get_res_status() == tsm.result_status.sat
        assert wd.get_algorithm_name() == "ksat" and wd.get_variable_count() == 4
        assert satisfies(wd.get_witness(), clauses)
    else:
        assert wd is None or wd.get_variable_count() == 0


@pytest.mark.parametrize("config", ["none", "plain", "basic", "sat", "unsat"])
def test_configurations_agree_with_brute_force(tmp_path, config):
    rng = random.Random(sum(map(ord, config)))
    for i in range(6):
        nvars = 12 + i
        clauses = [[v * rng.choice((1, -1)) for v in rng.sample(range(1, nvars + 1), 3)]
                   for _ in range(int(nvars * 4.3))]
        expected = 10 if brute_force(clauses, nvars) else 20
        result, wd = run_once({**QUIET, "ksat.configuration": config},
                              lambda m: m.set_input_cnf_storage(store_of(clauses, nvars)))
        assert result == expected
        if expected == 10:
            assert satisfies(wd.get_witness(), clauses)


def test_witness_file_and_pigeonhole(tmp_path):
    model = [v if v % 3 else -v for v in range(1, 31)]
    clauses = [[lit] for lit in model] + [[1, 2, 3]]
    params = {**QUIET, "ksat.witness_in_file": "true"}
    result, wd = run_once(params, lambda m: m.set_input_cnf_storage(store_of(clauses, name="units")))
    assert result == 10 and list(wd.get_witness()) == model
    assert list((tmp_path / "logs").glob("*_units.wd"))
    holes = 7
    var = lambda p, h: p * holes + h + 1  # noqa: E731
    php = [[var(p, h) for h in range(holes)] for p in range(holes + 1)]
    php += [[-var(p, h), -var(q, h)] for h in range(holes) for p, q in itertools.combinations(range(holes + 1), 2)]
    result, _ = run_once(dict(QUIET), lambda m: m.set_input_cnf_storage(store_of(php)))
    assert result == 20


def _uncounted_store():
    """Clauses whose counts were never set: no usable input."""
    store = tsm.cnf_storage()
    store.add_clause([1, -2])
    return store


def test_input_failures(tmp_path):
    result, _ = run_once(dict(QUIET), lambda m: m.set_input_cnf_storage(_uncounted_store()))
    assert result == 101
    _, lines = log_lines(tmp_path)
    assert any(re.fullmatch(r"Failed to parse input CNF file <.*>\. \(101\)", line) for line in lines)
    assert not any(line.startswith("Solving thread is started") for line in lines)


@pytest.mark.parametrize("portfolio", [{}, {"ksat.one_plus_one_use": "true", "ksat.instance": "3",
                                            "input_pcs_file": str(REGION)}], ids=["single", "portfolio"])
def test_runs_of_one_manager_answer_for_their_own_input(tmp_path, portfolio):
    m = tsm.manager()
    assert m.init({**QUIET, **portfolio})
    try:
        for clauses, expected in [(SAT_CLAUSES, 10), (UNSAT_CLAUSES, 20), (SAT_CLAUSES, 10), ([[-1], [2]], 10)]:
            m.set_input_cnf_storage(store_of(clauses))
            assert m.run() == expected, clauses
            if expected == 10:
                assert satisfies(m.get_witness_data(tsm.algorithm_type.ksat).get_witness(), clauses)
    finally:
        m.stop()
    _, lines = log_lines(tmp_path)
    assert not [line for line in lines if "already exists" in line]


@pytest.mark.parametrize("count", [3, 5, 8])
def test_portfolio_runs_every_instance_on_its_own_thread(tmp_path, count):
    rng = random.Random(count)
    clauses = [[v * rng.choice((1, -1)) for v in rng.sample(range(1, 61), 3)] for _ in range(250)]
    params = {**QUIET, "ksat.one_plus_one_use": "true", "ksat.instance": str(count),
              "input_pcs_file": str(REGION)}
    result, wd = run_once(params, lambda m: m.set_input_cnf_storage(store_of(clauses, 60)))
    assert result in (10, 20)
    if result == 10:
        assert satisfies(wd.get_witness(), clauses)
    _, lines = log_lines(tmp_path)
    assert f"Number of concurrent instances of <KSAT> solver = {count}" in lines
    started = [line for line in lines if line.startswith("Solving thread is started.")]
    ids = sorted(int(re.search(r"solver id = (\d+)", line).group(1)) for line in started)
    tids = {re.search(r"tid = (\d+)", line).group(1) for line in started}
    assert ids == list(range(1, count + 1)) and len(tids) == count
    assert sum(1 for line in lines if re.fullmatch(r"Solver \(id = \d+\)(\{best\})? finished \(after abort\).*", line)) == count
    assert len([line for line in lines if "finished first with result" in line]) == 1
    assert not [line for line in lines if "Solving failed" in line]
    # The portfolio joins every thread while it runs; released at the stop,
    # each instance waits for its thread again and finds it gone.
    done = max(i for i, line in enumerate(lines) if "finished (after abort)" in line)
    gone = [i for i, line in enumerate(lines) if "does not exist and cannot be stopped!" in line]
    assert len(gone) == count and min(gone) > done


def test_portfolio_without_region_keeps_three_instances(tmp_path):
    params = {**QUIET, "ksat.one_plus_one_use": "true", "ksat.instance": "5",
              "input_pcs_file": str(tmp_path / "missing.pcs")}
    result, _ = run_once(params, lambda m: m.set_input_cnf_storage(store_of(SAT_CLAUSES)))
    assert result == 10
    _, lines = log_lines(tmp_path)
    assert "Will use <1+1> method" in lines
    assert "Number of concurrent instances of <KSAT> solver = 1" in lines


def parity_chains(n, seed, same):
    """Two XOR chains over the variables 1..n in two orders, one auxiliary
    variable a link, their ends fixed to equal parities (satisfiable) or to
    different ones (unsatisfiable)."""
    rng = random.Random(seed)
    clauses, top, ends = [], n, []
    for _ in range(2):
        order = rng.sample(range(1, n + 1), n)
        t = order[0]
        for x in order[1:]:
            top += 1
            clauses += [[-t, -x, -top], [t, x, -top], [t, -x, top], [-t, x, top]]
            t = top
        ends.append(t)
    b = rng.choice((1, -1))
    clauses += [[b * ends[0]], [(b if same else -b) * ends[1]]]
    rng.shuffle(clauses)
    return clauses, top


def test_own_reader_portfolio_and_frequent_compaction_over_runs(tmp_path):
    # Several runs in one process, each a portfolio of four instances that
    # compacts at every reduction, on parity chains read by KSAT's own reader.
    params = {**QUIET, "ksat.univ_cnf_parser_use": "false", "ksat.one_plus_one_use": "true",
              "input_pcs_file": str(REGION), "ksat.instance": "4", "ksat.compact_lim": "0",
              "ksat.reduce_init_interval": "2", "ksat.reduce_interval": "2", "ksat.search_time_limit": "20"}
    compactions = 0
    for k, (n, same) in enumerate([(20, False), (28, True), (22, False), (40, True), (21, False), (60, True)]):
        clauses, nvars = parity_chains(n, k, same)
        (tmp_path / f"p{k}.cnf").write_text(dimacs(clauses, nvars))
        result, wd = run_once({**params, "cnf": f"p{k}.cnf", "log_file_folder": f"logs{k}"})
        assert result == (10 if same else 20), (n, same)
        if same:
            assert satisfies(wd.get_witness(), clauses)
        (log_file,) = (tmp_path / f"logs{k}").glob("*.log")
        text = log_file.read_text()
        assert "Number of concurrent instances of <KSAT> solver = 4" in text
        assert "{ERROR}" not in text
        compactions += text.count("compacting garbage collection")
        log_file.unlink()
    assert compactions > 100
