"""MaxSAT weights from Python stores and files: fractional weights reported
in the input's units, OPB objectives in the file's terms, weights beyond
their type refused with the line named, refused store weights, and a reason
logged for every failed reading."""

import math
import pathlib
import random

import pytest

import norlet.tesmire as tsm
from msat_helpers import brute_force, priced, run_msat

BASE = {"log_console_enable": "false", "msat.algorithm_enable": "true"}

# Searches that take weighted input, with the solver each runs on.
SEARCHES = [
    ("cblin", {"msat.msat_algorithm_type": "1"}),
    ("wbo", {"msat.msat_algorithm_type": "0", "msat.use_c_solver": "false"}),
    ("linear", {"msat.msat_algorithm_type": "2", "msat.use_c_solver": "false"}),
    ("oll", {"msat.msat_algorithm_type": "5", "msat.use_c_solver": "false"}),
    ("oll_iter", {"msat.msat_algorithm_type": "6", "msat.use_c_solver": "false"}),
]


def log_lines():
    lines = []
    for log_file in pathlib.Path("logs").glob("*.log"):
        lines += [line.split("] ", 1)[-1] for line in log_file.read_text().splitlines()]
    return lines


def clear_logs():
    for log_file in pathlib.Path("logs").glob("*.log"):
        log_file.unlink()


def run(params, feed=None):
    return run_msat({**BASE, **params}, feed)


def store_of(n, hard, soft, scale_first=False):
    s = tsm.wcnf_storage()
    s.set_cleaning_clauses(False)
    for c in hard:
        s.add_hard_clause(c)
    for w, c in soft:
        assert s.add_soft_clause(c, w)
    s.set_variable_count(n)
    s.set_clause_count(len(hard) + len(soft))
    if scale_first:
        assert s.check_weights_scale()
    return s


def wcnf_text(hard, soft):
    rows = ["h " + " ".join(map(str, c)) + " 0" for c in hard]
    rows += [f"{w:g} " + " ".join(map(str, c)) + " 0" for w, c in soft]
    return "\n".join(rows) + "\n"


HARD3 = [[1, 2], [-1, -2]]
SOFT3 = [(3, [1]), (5, [2]), (1.5, [-2])]


@pytest.mark.parametrize("way", ["store", "store scaled first", "file", "file, search twice on one store"])
def test_three_soft_clauses_give_the_fractional_optimum(tmp_path, way):
    if way.startswith("file"):
        (tmp_path / "f.wcnf").write_text(wcnf_text(HARD3, SOFT3))
    if way == "file":
        out = run({"cnf": "f.wcnf"})
    elif way.startswith("file,"):
        # The same store searched twice: scaled once, never again.
        store = store_of(2, HARD3, SOFT3)
        m = tsm.manager()
        assert m.init(BASE)
        m.set_input_cnf_storage(store)
        assert m.run() == 30
        assert m.run() == 30
        wd = m.get_witness_data(tsm.algorithm_type.msat)
        out = (30, wd.get_optimum_value(), list(wd.get_witness()))
        assert [c.weight for c in store.get_soft_clauses()] == [3.0, 5.0, 1.5]
        m.stop()
    else:
        out = run({}, lambda m: m.set_input_cnf_storage(store_of(2, HARD3, SOFT3, way.endswith("first"))))
    assert out == (30, 4.5, [-1, 2])
    lines = log_lines()
    scale_lines = [t for t in lines if t.startswith("Soft weights are scaled by")]
    runs = 2 if way.startswith("file,") else 1
    assert scale_lines == ["Soft weights are scaled by 100000 to integers; costs are given in the input's units."] * runs
    assert "bound = 4.500000" in lines


def random_fractional(rng):
    n = rng.randint(3, 6)
    hard = []
    for _ in range(rng.randint(0, 4)):
        vs = rng.sample(range(1, n + 1), rng.randint(1, min(3, n)))
        hard.append([v if rng.random() < 0.5 else -v for v in vs])
    step = rng.choice([0.5, 0.25, 0.1, 0.01])
    same = rng.random() < 0.1  # one weight for every clause
    w0 = round(rng.randint(1, 400) * step, 2)
    soft = []
    for _ in range(rng.randint(1, 8)):
        vs = rng.sample(range(1, n + 1), rng.randint(1, min(2, n)))
        w = w0 if same else round(rng.randint(1, 400) * step, 2)
        soft.append((w, [v if rng.random() < 0.5 else -v for v in vs]))
    if not any(w != int(w) for w, _ in soft):
        soft[0] = (soft[0][0] + 0.5, soft[0][1])
    # Every variable appears, so the announced count matches the data.
    used = {abs(l) for c in hard + [c for _, c in soft] for l in c}
    for v in range(1, n + 1):
        if v not in used:
            soft.append((1.25, [v]))
    return n, hard, soft


def test_seeded_fractional_stores_and_files_match_brute_force(tmp_path):
    for seed in range(200):
        rng = random.Random(seed)
        n, hard, soft = random_fractional(rng)
        best = brute_force(n, hard, soft)
        name, params = SEARCHES[seed % len(SEARCHES)]
        (tmp_path / "s.wcnf").write_text(wcnf_text(hard, soft))
        for way in ("store", "file"):
            if way == "store":
                r, opt, values = run(params, lambda m: m.set_input_cnf_storage(store_of(n, hard, soft)))
            else:
                r, opt, values = run({**params, "cnf": "s.wcnf"})
            where = f"seed {seed}, {way}, {name}: {hard} {soft}"
            if best is None:
                assert r == 20, where
                continue
            assert r == 30, where
            assert math.isclose(opt, best, rel_tol=1e-12, abs_tol=1e-9), f"{where}: {opt} != {best}"
            assert math.isclose(priced(values, hard, soft), best, rel_tol=1e-12, abs_tol=1e-9), where
        clear_logs()


# Objectives with negative coefficients: the normalisation moves a constant,
# which the optimum and the bound lines give back.
OPB_CASES = [
    ("min: -1 x1 -2 x2 +3 x3 ;\n-1 x1 -1 x2 >= -1 ;\n", -2),
    ("min: -1 x1 -2 x2 +3 x3 ;\n-1 x1 -1 x2 >= -1 ;\n+1 x3 +1 x1 >= 1 ;\n", -1),
    ("min: -5 x1 -4 x2 ;\n+1 x1 +1 x2 <= 1 ;\n", -5),
    ("min: +2 x1 -3 x2 +4 x3 ;\n+1 x1 +1 x2 +1 x3 >= 2 ;\n", -1),
    ("min: +2 x1 +3 x2 ;\n+1 x1 +1 x2 >= 1 ;\n", 2),
]

OPB_SEARCHES = [("cblin cdst", {"msat.msat_algorithm_type": "1"})] + SEARCHES[1:] + [
    ("cblin glcs", {"msat.msat_algorithm_type": "1", "msat.use_c_solver": "false"})]


@pytest.mark.parametrize("name, params", OPB_SEARCHES, ids=[n for n, _ in OPB_SEARCHES])
@pytest.mark.parametrize("text, best", OPB_CASES)
def test_opb_optimum_is_in_the_file_terms(tmp_path, name, params, text, best):
    (tmp_path / "p.opb").write_text("* negative coefficients\n" + text)
    r, opt, values = run({**params, "cnf": "p.opb", "msat.wbo_formula_type": "1"})
    assert (r, opt) == (30, best)
    bounds = [t for t in log_lines() if t.startswith("bound = ")]
    assert bounds[-1] == f"bound = {best}"
    # The witness pays the optimum.
    x = {abs(v): int(v > 0) for v in values}
    objective = text.split(";")[0].split()[1:]
    total = sum(int(objective[i]) * x[int(objective[i + 1][1:])] for i in range(0, len(objective), 2))
    assert total == best


def test_opb_optimum_of_minus_one_is_in_the_witness_file(tmp_path):
    (tmp_path / "p.opb").write_text(OPB_CASES[1][0])
    r, opt, _ = run({"cnf": "p.opb", "msat.wbo_formula_type": "1", "msat.witness_in_file": "true"})
    assert (r, opt) == (30, -1)
    (wd_file,) = pathlib.Path("logs").glob("*.wd")
    assert "@optim=-1" in wd_file.name
    assert "\nc optimum -1\n" in wd_file.read_text()


def test_fractional_optimum_in_the_witness_file(tmp_path):
    (tmp_path / "f.wcnf").write_text(wcnf_text(HARD3, SOFT3))
    assert run({"cnf": "f.wcnf", "msat.witness_in_file": "true"})[:2] == (30, 4.5)
    (wd_file,) = pathlib.Path("logs").glob("*.wd")
    assert wd_file.name.endswith("@optim=4.500000.wd")
    assert "\nc optimum 4.500000\n" in wd_file.read_text()


TWO_53 = 2 ** 53
TWO_62 = 2 ** 62
TOP = 2 ** 63 - 1


@pytest.mark.parametrize("reader", ["true", "false"], ids=["universal", "old"])
@pytest.mark.parametrize("text, bad_line, message", [
    (f"h 1 2 0\n{TOP} 1 0\n3 2 0\n", 2, "cannot be held exactly"),
    (f"h 1 2 0\nh -1 -2 0\n{TWO_53} 1 0\n{TWO_53 + 1} 2 0\n", 4, "cannot be held exactly"),
    (f"h 1 2 0\n{TWO_62} 1 0\n{TWO_62} 2 0\n", 3, "the soft weights sum beyond 9223372036854775806"),
    (f"p wcnf 2 2 {TOP}\n{TOP} 1 2 0\n{TOP - 1} 1 0\n", 3, "cannot be held exactly"),
])
def test_weights_beyond_their_type_are_refused_naming_the_line(tmp_path, reader, text, bad_line, message):
    (tmp_path / "w.wcnf").write_text(text)
    r, _, values = run({"cnf": "w.wcnf", "msat.univ_wcnf_parser_use": reader})
    assert r == 101 and values == []
    errors = [t for t in log_lines() if message in t]
    assert len(errors) == 1
    assert (f"Line number <{bad_line}>" if reader == "true" else f"Line: {bad_line}") in errors[0]


@pytest.mark.parametrize("reader", ["true", "false"], ids=["universal", "old"])
def test_large_exact_weights_and_the_old_top_weight_are_taken(tmp_path, reader):
    # Two weights of 2^53 and one of 1, one of the first two and the third paid.
    (tmp_path / "a.wcnf").write_text(f"h -1 -2 0\nh -1 -3 0\nh -2 -3 0\n{TWO_53} 1 0\n{TWO_53} 2 0\n1 3 0\n")
    assert run({"cnf": "a.wcnf", "msat.univ_wcnf_parser_use": reader})[:2] == (30, TWO_53 + 1)
    # The old form's top weight 2^63 - 1 only marks hard clauses.
    (tmp_path / "b.wcnf").write_text(f"p wcnf 2 3 {TOP}\n{TOP} 1 2 0\n5 -1 0\n3 -2 0\n")
    r, opt, values = run({"cnf": "b.wcnf", "msat.univ_wcnf_parser_use": reader})
    assert (r, opt, values) == (30, 3, [-1, 2])


def test_store_weights_summing_beyond_their_type_are_refused(tmp_path):
    store = store_of(2, [[1, 2]], [(float(TWO_62), [1]), (float(TWO_62), [2])])
    r, _, _ = run({}, lambda m: m.set_input_cnf_storage(store))
    assert r == 101
    assert any(t.startswith("The soft weights sum beyond 9223372036854775806 at soft clause 2") for t in log_lines())


@pytest.mark.parametrize("weight, text", [(float("nan"), "nan"), (-1.0, "-1"), (float("inf"), "inf")],
                         ids=["nan", "negative", "inf"])
def test_refused_store_weights_refuse_the_run(tmp_path, capfd, weight, text):
    s = tsm.wcnf_storage()
    s.add_hard_clause([1, 2])
    assert s.add_soft_clause([-1], weight) is False
    # Without a manager the error entry goes to standard error.
    assert "is refused: a weight is a finite number not below 0." in capfd.readouterr().err
    assert s.add_soft_clause([1], 1.0) and s.add_soft_clause([-2], 2.0)
    s.set_variable_count(2)
    s.set_clause_count(3)
    assert s.get_soft_clause_count() == 2
    # As a file with that weight is refused, so is the store: 101, the weight named.
    r, opt, values = run({}, lambda m: m.set_input_cnf_storage(s))
    assert (r, opt, values) == (101, None, [])
    assert any(t.startswith("The clause store refused 1 soft clauses (the first for the weight " + text + ")")
               for t in log_lines())


@pytest.mark.parametrize("reader", ["true", "false"], ids=["universal", "old"])
@pytest.mark.parametrize("text, answer, reason", [
    # A soft clause without literals is a clause: every model pays it.
    ("1 0\n", (30, 1), None),
    # A header of no clauses is the empty formula.
    ("p wcnf 0 0 1\n", (30, 0), None),
    ("c only a comment\n", (101, None),
     "DIMACS format parsing error: line 1: no header <p cnf> or <p wcnf> before the end of the text. File: <{}>"),
])
def test_inputs_without_clauses_say_so(tmp_path, reader, text, answer, reason):
    (tmp_path / "e.wcnf").write_text(text)
    r, value, _ = run({"cnf": "e.wcnf", "msat.univ_wcnf_parser_use": reader})
    assert (r, value if r == 30 else None) == answer
    if reason:
        assert reason.format("e.wcnf") in log_lines()


def test_a_bad_literal_is_named(tmp_path):
    (tmp_path / "b.wcnf").write_text("p wcnf 2 2\nh 1 x 0\n3 1 0\n")
    r, _, _ = run({"cnf": "b.wcnf"})
    assert r == 101
    (line,) = [t for t in log_lines() if t.startswith("DIMACS format parsing error: ")]
    assert line.startswith("DIMACS format parsing error: line 2: no literal: <x>.")


def test_unsatisfied_soft_clauses_file_shows_the_input_weights(tmp_path):
    (tmp_path / "f.wcnf").write_text(wcnf_text(HARD3, SOFT3))
    params = {"cnf": "f.wcnf", "msat.print_soft": "true", "msat.print_unsat_soft_file": "unsat.cnf"}
    assert run(params)[:2] == (30, 4.5)
    assert (tmp_path / "unsat.cnf").read_text() == "p cnf 2 2\n3 1  0\n1.500000 -2  0\n"


# A soft clause of weight 0 is left out on every reader with one answer; each reader warns once per such line in
# its own words. h 1 2 / 0 -1 / 3 -2 / 0.0 -1 -2: optimum 0 (x1 true, x2 false) once the weight-0 lines are out.
WEIGHT0_TEXT = "h 1 2 0\n0 -1 0\n3 -2 0\n0.0 -1 -2 0\n"
WEIGHT0_WARNINGS = {
    "universal": ["Parsing WCNF warning: weight(0.000000) is incorrect! __ Info: {Line number <2>; pos in line <0>; "
                  "file global pos <8>; line data \"0 -1 0\"; err desc <> }",
                  "Parsing WCNF warning: weight(0.000000) is incorrect! __ Info: {Line number <4>; pos in line <0>; "
                  "file global pos <22>; line data \"0.0 -1 -2 0\"; err desc <> }"],
    "old": ["Warning when reading value of weight (0) <= 0. Line: 2; file pos: 8",
            "Warning when reading value of weight (0) <= 0. Line: 4; file pos: 22"],
}


@pytest.mark.parametrize("reader, solver", [("universal", "true"), ("old", "true"), ("old", "false")])
def test_a_weight_of_zero_is_left_out_in_each_readers_words(tmp_path, reader, solver):
    (tmp_path / "w0.wcnf").write_text(WEIGHT0_TEXT)
    clear_logs()
    r, optimum, _ = run({"cnf": "w0.wcnf", "msat.univ_wcnf_parser_use": str(reader == "universal").lower(),
                         "msat.use_c_solver": solver, "log_file_enable": "true"})
    assert (r, optimum) == (30, 0)
    said = [t for t in log_lines() if "weight(" in t or "value of weight" in t]
    assert [t.split("| ", 1)[-1] for t in said] == WEIGHT0_WARNINGS[reader]
