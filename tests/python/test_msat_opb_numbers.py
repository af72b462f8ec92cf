"""OPB numbers and terms on every MaxSAT search, preprocessing off and on:
constraint and objective sums in every decade to beyond 2^63 are answered
exactly or refused (101) where their magnitudes sum past 2^63 - 2, never 20
or a wrapped optimum; product terms and missing numbers are refused with the
line named. The truth and the judge are those of bench/bench_opb_oracle.py."""

import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))

import bench_opb_oracle as b  # noqa: E402

LIMIT = 10.0
TOP = 2 ** 63 - 1
SUM_MAX = b.SUM_MAX


def on_every_road(inst):
    for search, prep in b.ROADS:
        got = b.timed_run(inst.text, b.params_for(search, prep, "", LIMIT), "in.opb")
        want = b.expected(inst, search[3])
        assert b.judge(inst, want, got + (LIMIT,)) == "right", (search[0], prep[0], want, got[:2], inst.text)


# Magnitudes: decades, the neighbours of 2^62 and 2^63, and pairs whose sum is just at or just past 2^63 - 2.
SIZES = [10 ** d for d in (0, 3, 6, 9, 12, 15, 17, 18, 19)] + [2 ** 62 - 1, 2 ** 62, 3 * 2 ** 61, 2 ** 63 - 2, TOP]
PAIRS = [(2 ** 62, 2 ** 62 - 2), (2 ** 62, 2 ** 62 - 1), (SUM_MAX, 0), (SUM_MAX, 1), (TOP, 0), (1, SUM_MAX - 1)]


def shapes(c, d):
    """(objective, constraints) over x1..x3 with coefficients c and d."""
    return [
        # The outside file's shape: satisfiable, optimum 1, once answered 20.
        ([(1, 1), (1, 2)], [([(c, 1), (d, 2)], ">=", 1)]),
        ([(1, 1), (1, 2)], [([(-c, 1), (-d, -2)], "<=", -1)]),
        ([(1, 3)], [([(c, 1), (-d, 2), (1, 3)], "=", c)]),
        ([(1, -1)], [([(c, 1), (d, -2)], "<=", c + d - 1), ([(c, 1), (c, 1)], ">=", TOP)]),
        # Objective sums: the optimum 2c once wrapped to -2^63.
        ([(c, 1), (d, 2), (c, 3)], [([(1, 1), (1, 2), (1, 3)], ">=", 2)]),
        ([(-c, 1), (-d, -2), (c, 3), (-1, 3)], [([(1, 1), (1, -2)], "<=", 1)]),
    ]


CASES = [(c, c, k) for c in SIZES for k in range(6)] + [(c, d, k) for c, d in PAIRS for k in range(6)]


@pytest.mark.parametrize("c, d, shape", CASES)
def test_sums_are_exact_or_refused_on_every_road(c, d, shape):
    objective, constraints = shapes(c, d)[shape]
    inst = b.build(3, objective, constraints)
    on_every_road(inst)


def test_the_table_holds_each_answer():
    wants = {b.expected(b.build(3, *shapes(c, d)[k]), True)[0] for c, d, k in CASES}
    assert wants == {"refuse", "unsat", "optimum"}


# Zero terms cost nothing and change nothing: a variable that only they hold
# is still in the witness (preprocessing on too), and no search runs on.
@pytest.mark.parametrize("n, objective, constraints", [
    (3, [(4, 1), (-7, 2), (0, 3)], []),
    (2, [(3, 1), (0, 2)], [([(1, 1), (1, 2)], ">=", 1)]),
    (7, [(-4, 5), (1, 5), (-4, 6), (5, 5), (0, 1), (1, 3), (0, 7)], []),
    (2, [(0, 1), (0, -2)], [([(0, 1), (2, 2)], ">=", 1)]),
    (2, [(1, 1), (1, 2)], [([(0, 1), (0, 2)], "=", 0)]),
])
def test_zero_terms_on_every_road(n, objective, constraints):
    on_every_road(b.build(n, objective, constraints))


def log_lines():
    lines = []
    for log_file in pathlib.Path("logs").glob("*.log"):
        lines += [line.split("] ", 1)[-1] for line in log_file.read_text().splitlines()]
    return lines


def run_logged(text):
    pathlib.Path("in.opb").write_text(text)
    params = {"log_console_enable": "false", "msat.algorithm_enable": "true", "msat.wbo_formula_type": "1",
              "cnf": "in.opb"}
    return b.timed_run(text, params, "in.opb")[0], log_lines()


@pytest.mark.parametrize("text, line, reason", [
    ("min: +1 x1 +1 x2 ;\n+6917529027641081856 x1 +6917529027641081856 x2 >= 1 ;\n", 2,
     "The coefficients of the constraint sum to 13835058055282163712 at term 2 (coefficient 6917529027641081856), "
     "beyond 9223372036854775806: the constraint is refused."),
    ("min: +4611686018427387904 x1 +4611686018427387904 x2 +4611686018427387904 x3 ;\n+1 x1 +1 x2 +1 x3 >= 2 ;\n", 1,
     "The coefficients of the objective sum to 9223372036854775808 at term 2 (coefficient 4611686018427387904), "
     "beyond 9223372036854775806: the objective is refused."),
    ("* c\nmin: -4611686018427387904 x1 -4611686018427387903 ~x2 +1 x3 ;\n", 2,
     "The coefficients of the objective sum to 9223372036854775807 at term 2 (coefficient -4611686018427387903), "
     "beyond 9223372036854775806: the objective is refused."),
])
def test_a_refused_sum_is_named(text, line, reason):
    r, lines = run_logged(text)
    assert r == 101
    assert reason in lines
    assert "Error: Parse Error in line = %d" % line in lines


# Products and missing numbers: (text, failing line, reason).
NOT_READ = [
    ("* #variable= 2 #constraint= 1 #product= 1 sizeproduct= 2\nmin: +1 x2 ;\n+1 x1 x2 >= 1 ;\n", 3,
     "Error: the product term <x1 x2> is not linear: product terms are not read"),
    ("min: +1 x1 ~x2 ;\n+1 x1 >= 1 ;\n", 1, "Error: the product term <x1 ~x2> is not linear: product terms are not read"),
    ("+1 x1 +1 x2 >= 1 ;\n\n+2 x1 x2 x3 <= 2 ;\n", 3,
     "Error: the product term <x1 x2> is not linear: product terms are not read"),
    ("+1 x1 * x2 >= 1 ;\n", 1, "Error: the product term <x1 *> is not linear: product terms are not read"),
    ("min: +1 x1 ;\n+1 x1 >= ;\n", 2, "Error: number expected at <;>"),
    ("min: +1 x1 ;\n+1 x1 +1 x2 >=\n", 2, "Error: number expected at <end of line>"),
    ("min: +1 x1 ;\n+1 x1 >= - ;\n", 2, "Error: number expected at <;>"),
    ("+ x1 >= 1 ;\n", 1, "Error: number expected at <x1>"),
    ("min: x1 ;\n+1 x1 >= 1 ;\n", 1, "Error: number expected at <x1>"),
    ("min: +1 x1 - ;\n+1 x1 >= 1 ;\n", 1, "Error: number expected at <;>"),
    ("* c\n+1 x1 -- ~x2 >= 1 ;\n", 2, "Error: number expected at <~x2>"),
]


@pytest.mark.parametrize("text, line, reason", NOT_READ)
def test_products_and_missing_numbers_are_refused_with_the_line(text, line, reason):
    r, lines = run_logged(text)
    assert r == 101
    assert reason in lines
    assert "Error: Parse Error in line = %d" % line in lines
    for search, prep in b.ROADS:
        assert b.timed_run(text, b.params_for(search, prep, "", LIMIT), "in.opb")[0] == 101, (search[0], prep[0])
