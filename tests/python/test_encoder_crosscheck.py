"""The formula encoder against brute force: a seeded slice of the random
models of bench/bench_encoder_crosscheck.py, constraints that are the
constant false or true on every solver, and the modelling package's
reproducers on its encoder road."""

import itertools

import pytest

import norlet.tesmire as tsm
from castorel import Model, SumIt, Zero
from encoder_models import check_model, describe, make_model, run_store
from sat_helpers import hard_clauses

SLICE = 60  # models of seed 0; the bench runs thousands of runs


def test_seeded_random_models_have_no_wrong_run():
    runs, wrong = 0, []
    numbers = bad = 0
    for index in range(SLICE):
        model = make_model(0, index)
        constraints = model[1] + (model[2] or [])
        numbers += any(c.formula.reads_counters() for c in constraints)
        bad += any(c.formula.has_bad() for c in constraints)
        r, faults = check_model(model, index)
        runs += sum(r.values())
        if faults:
            wrong.append(describe(model) + "\n" + "\n".join(faults))
    assert wrong == []
    assert runs > 10 * SLICE
    # the slice holds counters read as numbers and elements refused inside constant parts
    assert numbers >= 10 and bad >= 3, (numbers, bad)


def encoded(hard, soft=()):
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "log_file_enable": "false"})
    e = m.create_formula_encoder("constants")
    e.create_variables("y", [2])
    for text in hard:
        e.add_constraint(text, "Foralls: {}")
    for text, weight in soft:
        e.add_soft_constraint(text, "Foralls: {}", weight, False)
    assert e.generate_cnf(), e.get_last_error()
    store = e.get_cnf_storage()
    out = hard_clauses(store), [(int(c.weight), list(c.lits)) for c in store.get_soft_clauses()]
    m.stop()
    return out


FALSE = ["bx.and_s([y[0], ~y[0]])", "bx.ZERO()", "bx.or_s([y[j] for j in range(0, 0)])",
         "FormulaPB(Sum(*[3 * (y(0).to_pb())]), pb.Comparator_type.BOTH, 1).to_bx(manager)",
         "FormulaPB(Sum(y[0], y[1]), pb.Comparator_type.GEQ, 3).to_bx(manager)",
         "~FormulaPB(Sum(*[2 * (y(0).to_pb()), 3 * (y(1).to_pb())]), pb.Comparator_type.LEQ, 5).to_bx(manager)",
         "bx.xor_s([y[1], y[1]])"]
TRUE = ["bx.ONE()", "bx.or_s([y[0], ~y[0]])", "bx.and_s([bx.ONE()])",
        "FormulaPB(Sum(*[2 * (y(0).to_pb()), -3 * (y(1).to_pb())]), pb.Comparator_type.LEQ, 2).to_bx(manager)"]


@pytest.mark.parametrize("text", FALSE)
@pytest.mark.parametrize("algo", ["cdst", "glcs", "ksat", "msat"])
def test_a_false_hard_constraint_makes_every_solver_answer_20(text, algo):
    hard, soft = encoded(["bx.or_s([y[0], y[1]])", text], [("y[1]", 3)] if algo == "msat" else [])
    assert run_store(algo, 2, hard, soft)[0] == 20


@pytest.mark.parametrize("text", TRUE)
@pytest.mark.parametrize("algo", ["cdst", "glcs", "ksat"])
def test_a_true_hard_constraint_adds_nothing(text, algo):
    hard, _ = encoded(["bx.or_s([y[0], y[1]])", text])
    assert hard == [[1, 2]]
    assert run_store(algo, 2, hard, [])[0] == 10


@pytest.mark.parametrize("text, price", [(t, 5) for t in FALSE] + [(t, 0) for t in TRUE])
def test_a_constant_soft_constraint_is_paid_exactly_when_false(text, price):
    # hard y0, soft ~y1 (2) and the constant (5): the optimum is 0 + price
    hard, soft = encoded(["y[0]"], [("~y[1]", 2), (text, 5)])
    status, values, optimum = run_store("msat", 2, hard, soft)
    assert (status, optimum) == (30, price)
    assert [v for v in values if abs(v) <= 2] == [1, -2]


def manager_for(algo):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false",
                   algo + ".algorithm_enable": "true"})
    m.use_witness_interpreter(True)
    return m


def test_a_false_hard_constraint_in_a_weighted_model_answers_20_on_the_encoder_road():
    for hard in (lambda x: x[0] & ~x[0], lambda x: Zero, lambda x: 3 * x[0] == 1, lambda x: SumIt([x[0], x[1]]) >= 3):
        m0 = manager_for("msat")
        m = Model(m0, "w", use_formula_encoder=True)
        x = m.create_variables("x", k=2)
        m.add_constraint(hard(x))
        m.add_soft_constraint(x[1], 1)
        m.build_wcnf()
        assert m0.run() == 20
        m0.stop()


@pytest.mark.parametrize("statement", [
    lambda x: ~(SumIt([2 * x[0], 3 * x[1], 4 * x[2]]) <= 4),
    lambda x: (SumIt([2 * x[0], 3 * x[1], 4 * x[2]]) <= 4) ^ x[3],
], ids=["not", "xor"])
def test_a_negated_or_two_sided_comparison_forbids_what_the_statement_forbids(statement):
    # with x0..x2 false the comparison holds: ~ is false, and ^ with x3 true is false
    m0 = manager_for("cdst")
    m = Model(m0, "n", use_formula_encoder=True)
    x = m.create_variables("x", k=4)
    m.add_constraint(statement(x))
    for j in range(3):
        m.add_constraint(~x[j])
    m.add_constraint(x[3])
    m.build_cnf()
    assert m0.run() == 20
    m0.stop()


# Soft shapes over y[3] and their Python truth per counter value i: with
# minimization=True a soft formula is paid once where it holds, without it
# where it fails (a list: the truth of each clause, each paid where false).
GEQ = "pb.Comparator_type.GEQ"
SOFT_SHAPES = [
    ("y[1]", None, lambda y, i: y[1]),
    ("~y[1]", None, lambda y, i: not y[1]),
    ("~(y(1).to_bx())", None, lambda y, i: not y[1]),
    ("(y[2])", None, lambda y, i: y[2]),
    ("bx.or_s([y[0], y[1]])", None, lambda y, i: y[0] or y[1]),
    # clauses of elements alone: without the flag each false clause is paid
    ("bx.and_s([y[0], ~y[2]])", None, lambda y, i: [y[0], not y[2]]),
    ("bx.xor_s([y[0], y[1], y[2]])", None, lambda y, i: (y[0] + y[1] + y[2]) % 2 == 1),
    ("bx.eq_s([y[0], y[1]])", None, lambda y, i: y[0] == y[1]),
    ("bx.impl_s(y[0], y[2])", None, lambda y, i: (not y[0]) or y[2]),
    ("bx.ite_s(y[0], y[1], ~y[2])", None, lambda y, i: y[1] if y[0] else not y[2]),
    ("FormulaPB(y(0).to_pb() + 2 * (y(1).to_pb()) - y(2).to_pb(), %s, 1)" % GEQ, None,
     lambda y, i: y[0] + 2 * y[1] - y[2] >= 1),
    ("bx.and_s(y[0] + y[1] + y[2] > 1, bx.ONE())", None, lambda y, i: y[0] + y[1] + y[2] > 1),
    ("bx.ONE()", None, lambda y, i: True),
    ("bx.ZERO()", None, lambda y, i: False),
    ("bx.and_s([y[j] for j in range(0, 0)])", None, lambda y, i: True),
    ("y[i + 1]", "Foralls: {'i': range(0, 2)}", lambda y, i: y[i + 1]),
    ("bx.or_s([y[j] for j in range(0, i)])", "Foralls: {'i': range(0, 3)}", lambda y, i: any(y[:i])),
    ("FormulaPB(Sum(*[(i + 1) * (y(i).to_pb()), y(2).to_pb()]), %s, 2)" % GEQ, "Foralls: {'i': range(0, 2)}",
     lambda y, i: (i + 1) * y[i] + y[2] >= 2),
]


@pytest.mark.parametrize("settings", [{}, {"encd.enable_simplification": "true"}, {"encd.enable_tseytin": "false"}],
                         ids=["defaults", "simplified", "no-tseytin"])
@pytest.mark.parametrize("minimization", [False, True])
@pytest.mark.parametrize("text, foralls, truth", SOFT_SHAPES, ids=[s[0] for s in SOFT_SHAPES])
def test_a_soft_shape_is_paid_where_the_flag_says(text, foralls, truth, minimization, settings):
    foralls = foralls or "Foralls: {}"
    values = eval(foralls[len("Foralls: "):], {"range": range}).get("i", [0])
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "log_file_enable": "false", **settings})
    e = m.create_formula_encoder("flag")
    e.create_variables("y", [3])
    e.add_soft_constraint(text, foralls, 7, minimization)
    if not e.generate_cnf():
        # without the Tseytin form a formula that is no clause list is refused, the flag or not
        assert settings.get("encd.enable_tseytin") == "false" and "the template is not in clause form" in \
            e.get_last_error(), e.get_last_error()
        m.stop()
        return
    store = e.get_cnf_storage()
    hard, soft = hard_clauses(store), [(int(c.weight), list(c.lits)) for c in store.get_soft_clauses()]
    m.stop()
    prices = {}
    for bits in itertools.product([False, True], repeat=3):
        y = list(bits)
        clauses = [truth(y, i) for i in values]
        clauses = [c if isinstance(c, list) else [c] for c in clauses]
        prices[bits] = 7 * sum(all(c) if minimization else c.count(False) for c in clauses)
        units = [(j + 1) if b else -(j + 1) for j, b in enumerate(bits)]
        status, _, optimum = run_store("msat", 3, hard, soft, units)
        assert (status, optimum) == (30, prices[bits]), (bits, minimization)
    status, _, optimum = run_store("msat", 3, hard, soft)
    assert (status, optimum) == (30, min(prices.values()))
