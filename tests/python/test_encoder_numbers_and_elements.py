"""Formula encoder texts whose numbers read counters, whose elements stand in
parts that fold away, and constraints left from an earlier init_encoder: each
text against brute force over its elements, or refused with its reason. Then
the limits: soft weight sums, declarations too large, and the reasons of the
faults a text or a declaration can have."""

import itertools
import subprocess
import sys
import time

import pytest

import norlet.tesmire as tsm
from encoder_models import ENCODER_SETTINGS, QUIET, run_store
from sat_helpers import hard_clauses

P = "FormulaPB(%s, pb.Comparator_type.%s, %s).to_bx(manager)"
NONE = "Foralls: {}"


def fa(**values):
    return "Foralls: {%s}" % ", ".join("'%s': %s" % kv for kv in values.items())


# dims, text, foralls, and what the text means: a test of the element values
# (x(a, ...) is 0 or 1), or the reason it is refused with.
CASES = [
    # a for-all counter as a coefficient, a constant term and a bound
    ([3], P % ("i * (x(0).to_pb())", "GEQ", 2), fa(i=[2]), lambda x: x(0)),
    ([3], P % ("i * (x(0).to_pb()) + x(1).to_pb()", "LEQ", 1), fa(i="range(0, 3)"), lambda x: not x(0)),
    ([3], P % ("-i * (x(0).to_pb()) + x(1).to_pb()", "GEQ", 1), fa(i=[1, 2]), lambda x: x(1) and not x(0)),
    ([3], P % ("2 ** i * (x(0).to_pb()) + x(1).to_pb()", "LEQ", 2), fa(i=[0, 1, 2]), lambda x: not x(0)),
    ([3], P % ("x(0).to_pb() + i", "GEQ", 2), fa(i=[1]), lambda x: x(0)),
    ([3], P % ("x(0).to_pb() + x(1).to_pb() - i", "LEQ", 0), fa(i=[0, 1]), lambda x: not x(0) and not x(1)),
    ([3], P % ("Sum(x(0), x(1), x(2))", "GEQ", "i"), fa(i=[2]), lambda x: x(0) + x(1) + x(2) >= 2),
    ([3], P % ("Sum(x(0), x(1), x(2))", "BOTH", "i + 1"), fa(i=[0, 1]), lambda x: False),
    ([3], P % ("x(0).to_pb()", "GEQ", "i"), fa(i=[0, 1, 2]), lambda x: False),
    ([3], P % ("i * (x(i).to_pb()) + x(0).to_pb()", "GEQ", 2), fa(i=[1, 2]), lambda x: x(0) and x(1) and x(2)),
    # in comprehension coefficients, beside the comprehension's own counter
    ([3], P % ("Sum(*[i * (x(j).to_pb()) for j in range(0, 3)])", "GEQ", 4), fa(i=[2]),
     lambda x: x(0) + x(1) + x(2) >= 2),
    ([3], P % ("Sum(*[i * (x(j).to_pb()) for j in range(0, 3)])", "LEQ", 0), fa(i=[1]),
     lambda x: not (x(0) or x(1) or x(2))),
    ([3], P % ("Sum(*[(i + j) * (x(j).to_pb()) for j in range(0, 3)])", "GEQ", 4), fa(i=[1]),
     lambda x: x(0) + 2 * x(1) + 3 * x(2) >= 4),
    ([3], P % ("Sum(*[(i - j) * (x(j).to_pb()) for j in range(0, 3)])", "LEQ", 0), fa(i=[1]),
     lambda x: x(0) <= x(2)),
    ([3], P % ("Sum(*[j * (x(j).to_pb()) for j in range(0, 3)])", "GEQ", 3), NONE, lambda x: x(1) and x(2)),
    # the bounds of a comprehension's range
    ([3], "bx.or_s([x[j] for j in range(0, i)])", fa(i=[1, 2]), lambda x: x(0)),
    ([3], "bx.and_s([x[j] for j in range(i, 3)])", fa(i=[1]), lambda x: x(1) and x(2)),
    ([3], P % ("Sum(*[x(j).to_pb() for j in range(0, i + 1)])", "GEQ", 2), fa(i=[2]),
     lambda x: x(0) + x(1) + x(2) >= 2),
    ([3], "bx.or_s([bx.and_s([x[k] for k in range(0, j)]) for j in range(2, 4)])", NONE, lambda x: x(0) and x(1)),
    ([3], "Sum(*[x[j] for j in range(0, i)])", fa(i=[2]), lambda x: x(0) and x(1)),
    ([3], "bx.or_s([x[j] for j in range(0, k)])", NONE, "counter <k> in a number is bound nowhere"),
    # the written form, in Boolean functions with Tseytin auxiliaries
    ([3], "bx.and_s(x[i] + i * x[1] > 1, bx.ONE())", fa(i=[2]), lambda x: x(1)),
    ([3], "bx.or_s(x[2] + 2 * x[1] < i, bx.ZERO())", fa(i=[2]), lambda x: not x(1)),
    # the written comparisons are >, < and ==: >= and <= are refused, > k - 1 and < k + 1 are their forms
    ([3], "bx.and_s(x[0] + x[1] >= 1, bx.ONE())", NONE, "unsupported element <x[0] + x[1] >= 1>"),
    ([3], "bx.or_s(x[0] + 2 * x[1] <= 1, bx.ZERO())", NONE, "unsupported element <x[0] + 2 * x[1] <= 1>"),
    ([3], "bx.and_s(x[0] + x[1] > 0, bx.ONE())", NONE, lambda x: x(0) or x(1)),
    ([3], "bx.or_s(x[0] + 2 * x[1] < 2, bx.ZERO())", NONE, lambda x: not x(1)),
    ([3], "bx.and_s(x[0] + x[1] == 1, bx.ONE())", NONE, lambda x: x(0) != x(1)),
    ([3], "bx.xor_s([" + P % ("i * (x(0).to_pb()) + x(1).to_pb()", "GEQ", 2) + ", x[2]])", fa(i=[1, 2]),
     lambda x: ((x(0) + x(1) >= 2) != x(2)) and ((2 * x(0) + x(1) >= 2) != x(2))),
    ([3], "bx.impl_s(x[i], " + P % ("i * (x(0).to_pb()) + x(2).to_pb()", "GEQ", 2) + ")", fa(i=[0, 1]),
     lambda x: (not x(0) or False) and (not x(1) or x(0) + x(2) >= 2)),
    # names bound nowhere are refused, in a number as in an index
    ([3], P % ("k * (x(0).to_pb())", "GEQ", 1), NONE, "counter <k> in a number is bound nowhere"),
    ([3], P % ("x(0).to_pb() + k", "GEQ", 1), fa(i=[0]), "counter <k> in a number is bound nowhere"),
    ([3], P % ("x(0).to_pb()", "GEQ", "k"), NONE, "counter <k> in a number is bound nowhere"),
    ([3], P % ("Sum(*[k * (x(j).to_pb()) for j in range(0, 2)])", "GEQ", 1), NONE,
     "counter <k> in a number is bound nowhere"),
    ([3], "bx.and_s(x[0] + k * x[1] > 1, bx.ONE())", NONE, "counter <k> in a number is bound nowhere"),
    ([3], P % ("i * (x(k).to_pb())", "GEQ", 1), fa(i=[1]), "counter <k> in an index of <x> is bound nowhere"),
    # elements that exist only inside parts that fold away
    ([2, 4], P % ("x(0,0).to_pb() + x(4,2).to_pb()", "LEQ", 5), NONE, "the element <x(4,2)> does not exist"),
    ([2, 4], P % ("x(0,0).to_pb() + x(4,2).to_pb()", "GEQ", 3), NONE, "the element <x(4,2)> does not exist"),
    ([2, 4], P % ("x(0,0).to_pb() + x(4,2).to_pb()", "LEQ", 1), NONE, "unresolved element of <x>"),
    ([2, 2], "bx.eq_s([x[0, 2]])", NONE, "the element <x(0,2)> does not exist"),
    ([2, 2], "bx.eq_s([x[0, c] for c in range(1, 3)])", NONE, "unresolved element of <x> in iteration 0"),
    ([2, 2], "bx.or_s([bx.one(), x[7, 7]])", NONE, "the element <x(7,7)> does not exist"),
    ([2, 2], "bx.and_s([bx.zero(), x[7, 7]])", NONE, "the element <x(7,7)> does not exist"),
    ([2, 2], "bx.ite_s(bx.one(), x[0, 0], x[7, 7])", NONE, "the element <x(7,7)> does not exist"),
    ([2, 2], "bx.impl_s(bx.zero(), x[7, 7])", NONE, "the element <x(7,7)> does not exist"),
    ([2, 2], "bx.xor_s([x[3, 0], x[3, 0]])", NONE, "the element <x(3,0)> does not exist"),
    ([2, 2], "bx.or_s([bx.one(), x[i, i]])", fa(i=[0, 1, 2]), "unresolved element of <x> in iteration 2"),
    ([2, 2], "bx.impl_s(bx.zero(), x[i, 5])", fa(i=[0]), "unresolved element of <x> in iteration 0"),
    ([3, 2], "bx.ite_s(bx.xor_s([x(i,1).to_bx() for c in range(1, 3)]), "
             "bx.xor_s([~(x(0,0).to_bx()), x(i,i).to_bx()]), x[0, 1])", fa(i=[2]),
     "unresolved element of <x> in iteration 0"),
    ([2, 2], "bx.or_s([" + P % ("i * (x(0,0).to_pb())", "GEQ", 0) + ", x[i, 5]])", fa(i=[1]),
     "the element <x(1,5)> does not exist in iteration 0"),
    # ... and with every element there the folded part adds nothing
    ([2, 2], "bx.or_s([bx.one(), x[i, i]])", fa(i=[0, 1]), lambda x: True),
    ([2, 2], "bx.and_s([bx.impl_s(bx.zero(), x[i, 1]), x[1, i]])", fa(i=[0, 1]), lambda x: x(1, 0) and x(1, 1)),
]


def encoded(dims, texts, params=None, soft=()):
    m = tsm.manager()
    assert m.init({**QUIET, **(params or {})})
    e = m.create_formula_encoder("numbers")
    e.create_variables("x", dims)
    for text, foralls in texts:
        e.add_constraint(text, foralls)
    for text, foralls, weight in soft:
        e.add_soft_constraint(text, foralls, weight, False)
    ok = e.generate_cnf()
    store = e.get_cnf_storage()
    out = ok, e.get_last_error(), hard_clauses(store), [(int(c.weight), list(c.lits)) for c in store.get_soft_clauses()]
    m.stop()
    return out


def assignments(dims):
    """Every assignment of the block x: a reader x(a, ...) and the unit clauses fixing it."""
    cells = list(itertools.product(*[range(d) for d in dims]))
    for bits in itertools.product([0, 1], repeat=len(cells)):
        value = dict(zip(cells, bits))
        yield (lambda *idx, v=value: v[idx]), [(k + 1) if b else -(k + 1) for k, b in enumerate(bits)]


@pytest.mark.parametrize("k", range(len(CASES)), ids=[c[1][:60] + " " + c[2] for c in CASES])
def test_each_text_holds_against_brute_force_or_is_refused(k):
    dims, text, foralls, meaning = CASES[k]
    ok, error, hard, _ = encoded(dims, [(text, foralls)], ENCODER_SETTINGS[k % len(ENCODER_SETTINGS)])
    if isinstance(meaning, str):
        assert not ok and meaning in error, error
        assert hard == []
        return
    assert ok, error
    size = 1
    for d in dims:
        size *= d
    for x, units in assignments(dims):
        status = run_store("cdst", size, hard, [], units)[0]
        assert status == (10 if meaning(x) else 20), (units, status, hard)


def test_a_counter_coefficient_gives_the_clauses_of_its_value():
    # i * x(0) >= 2 with i = 2 is 2 * x(0) >= 2 written out, and a counter that
    # stands in an index alone keeps one template for every iteration
    assert encoded([3], [(P % ("i * (x(0).to_pb())", "GEQ", 2), fa(i=[2]))])[:3] == (True, "", [[1]])
    assert encoded([3], [(P % ("x(0).to_pb() + x(i).to_pb()", "GEQ", 2), fa(i=[1, 2]))])[2] == [[2], [1], [3], [1]]
    # auxiliaries of each combination have their own numbers after the elements
    ok, _, hard, _ = encoded([3], [("bx.xor_s([" + P % ("i * (x(0).to_pb()) + x(1).to_pb()", "GEQ", 2) +
                                    ", x[2]])", fa(i=[1, 2])), ("bx.or_s([x[0], x[1]])", NONE)])
    aux = sorted({abs(v) for c in hard for v in c if abs(v) > 3})
    assert ok and aux == list(range(4, 4 + len(aux)))
    # ... and, asked for, their names: constraint, combination, number
    m = tsm.manager()
    assert m.init({**QUIET, "encd.create_aux_var_names": "true"})
    e = m.create_formula_encoder("names")
    e.create_variables("x", [3])
    e.add_constraint("bx.and_s([x[0], x[1]])", NONE)
    e.add_constraint(P % ("i * (x(0).to_pb()) + x(1).to_pb() + x(2).to_pb()", "GEQ", 2), fa(i=[1, 2]))
    assert e.generate_cnf(), e.get_last_error()
    names = {s: n for n, s in e.get_var_mapping().get_var_map().items()}
    used = sorted({abs(v) for c in hard_clauses(e.get_cnf_storage()) for v in c if abs(v) > 3})
    m.stop()
    # i = 1 takes no auxiliary, i = 2 (2 x0 + x1 + x2 >= 2) takes its adder's
    assert used and used == list(range(4, 4 + len(used)))
    assert [names[v] for v in used] == ["_pbct_aux[1,1,%d]" % k for k in range(len(used))]


@pytest.mark.parametrize("minimization_free_text, per_iteration", [
    (P % ("i * (x(0).to_pb())", "GEQ", 2), lambda x, i: i * x(0) >= 2),
    (P % ("i * (x(0).to_pb()) + x(1).to_pb() + x(2).to_pb()", "GEQ", 2), lambda x, i: i * x(0) + x(1) + x(2) >= 2),
    ("bx.and_s(x[i] + i * x[1] > 1, bx.ONE())", lambda x, i: x(i) + i * x(1) > 1),
])
def test_a_soft_comparison_with_a_counter_coefficient_is_paid_once_per_failing_iteration(minimization_free_text,
                                                                                         per_iteration):
    ok, error, hard, soft = encoded([3], [], soft=[(minimization_free_text, fa(i=[1, 2]), 3)])
    assert ok, error
    for x, units in assignments([3]):
        status, _, optimum = run_store("msat", 3, hard, soft, units)
        assert (status, optimum) == (30, 3 * sum(not per_iteration(x, i) for i in (1, 2))), units


def test_constraints_added_before_a_second_init_encoder_are_refused():
    m = tsm.manager()
    assert m.init(dict(QUIET))
    e = m.create_formula_encoder("a")
    e.create_variables("x", [3])
    e.add_constraint("bx.or_s([x[1], x[2]])", NONE)
    e.add_soft_constraint("x[0]", NONE, 4, False)
    assert e.init_encoder("b")
    e.create_variables("z", [4])
    e.create_variables("x", [2])
    # z[0..3] are 1..4, x[0] and x[1] are 5 and 6
    e.add_constraint("bx.or_s([x[0], z[3]])", NONE)
    assert e.generate_cnf() is False
    assert e.get_last_error() == ("Constraint [0] failed: bx.or_s([x[1], x[2]]) (added before the last "
                                  "init_encoder: the variable blocks it was written for are gone)")
    store = e.get_cnf_storage()
    assert hard_clauses(store) == [[4, 5]]
    assert list(store.get_soft_clauses()) == []
    # the failed run kept its constraints: the next run refuses the old ones again, and after reset it is clean
    assert e.generate_cnf() is False and "added before the last init_encoder" in e.get_last_error()
    assert hard_clauses(e.get_cnf_storage()) == [[4, 5]]
    e.reset()
    e.add_constraint("x[1]", NONE)
    assert e.generate_cnf() is True
    assert hard_clauses(e.get_cnf_storage()) == [[6]]
    m.stop()


def test_soft_weights_summing_past_2_63_minus_2_are_refused_at_generate_cnf():
    limit = 2 ** 63 - 2
    rows = [
        # weights, foralls of each, the constraints refused
        ([2 ** 62, 2 ** 62], NONE, [1]),
        ([2 ** 63, 1], NONE, [0]),
        ([2 ** 62, 2 ** 62 - 2 ** 10, 2 ** 10 - 2], NONE, []),  # exactly 2^63 - 2
        ([2 ** 62, 2 ** 62 - 2 ** 10, 2 ** 10 - 2, 1], NONE, [3]),
        ([2 ** 61], fa(i="range(0, 4)"), [0]),  # four soft clauses of 2^61
        ([2 ** 61], fa(i="range(0, 3)"), []),
    ]
    for weights, foralls, refused in rows:
        m = tsm.manager()
        assert m.init({**QUIET, "msat.algorithm_enable": "true"})
        e = m.create_formula_encoder("w")
        e.create_variables("x", [4])
        for k, w in enumerate(weights):
            e.add_soft_constraint("x[%s]" % ("i" if "range" in foralls else k), foralls, w, False)
        ok = e.generate_cnf()
        store = e.get_cnf_storage()
        error = e.get_last_error()
        assert ok is (not refused), (weights, error)
        if refused:
            assert error.startswith("Constraint [%d] failed: " % refused[0]), error
            assert "the soft weights sum beyond 2^63 - 2 (9223372036854775806)" in error, error
        total = sum(int(c.weight) for c in store.get_soft_clauses())
        assert total <= limit
        m.set_input_cnf_storage(store)
        assert m.run() == 30, (weights, error)
        m.stop()


MESSAGES = [
    # dims, text, the reason
    ([2, 4], "y(0,0).to_bx()", "array <y> is not declared"),
    ([2, 4], P % ("y(0,0).to_pb()", "LEQ", 5), "array <y> is not declared"),
    ([2, 4], P % ("2 * (y(0,0).to_pb()) + x(0,0).to_pb()", "LEQ", 5), "array <y> is not declared"),
    ([2, 4], "bx.or_s([y(0,0).to_bx(), x[0, 0]])", "array <y> is not declared"),
    ([2], P % ("2147483647 * (x(0).to_pb())", "GEQ", 1), "the number 2147483647 (2^31 - 1) is the encoder's mark of "
                                                          "no value: numbers run from -2^31 to 2^31 - 2"),
    ([2], P % ("2 ** 31 * (x(0).to_pb())", "GEQ", 1), "a number outside the encoder's integers (-2^31 to 2^31 - 2)"),
    # a literal past 32 bits wherever it stands
    ([2], P % ("2147483648 * (x(0).to_pb())", "GEQ", 1), "a number outside the encoder's integers"),
    ([2], P % ("Sum(*[-2147483649 * (x(0).to_pb()), x(1).to_pb()])", "GEQ", 1), "a number outside the encoder's"),
    ([2], P % ("x(0).to_pb() + 2147483648", "GEQ", 1), "a number outside the encoder's integers"),
    ([2], P % ("x(0).to_pb() + x(1).to_pb()", "GEQ", 2147483648), "a number outside the encoder's integers"),
    ([2], "bx.and_s(x[0] + x[1] > 12345678901234567890, bx.ONE())", "a number outside the encoder's integers"),
    ([2], "x[0] + x[1] >= 2147483648", "a number outside the encoder's integers"),
    ([2], P % ("7 / 2 * (x(0).to_pb())", "GEQ", 3), "a division in a sum (coefficients and constant terms are "
                                                    "integers)"),
    ([2], P % ("x(0).to_pb() + 7 / 2", "GEQ", 3), "a division in a sum"),
    ([2], P % ("x(0).to_pb() * x(1).to_pb()", "GEQ", 1), "a product of two elements"),
    ([1, 3], "x[0, 2]", "array <x> is not declared (its declaration was refused: a size of 1 before the last size "
                        "([1, 3]): leave such sizes out)"),
    ([2, 1, 2], "x[1, 0, 1]", "array <x> is not declared (its declaration was refused: a size of 1 before the last "
                              "size ([2, 1, 2]): leave such sizes out)"),
    ([2 ** 31 - 1], "x[0]", "array <x> is not declared (its declaration was refused: 2147483647 elements: with the "
                            "1 declared before they pass the 2^31 - 1 variable numbers of a clause store)"),
    ([65536, 65536], "x[0, 0]", "array <x> is not declared (its declaration was refused: more elements than the "
                                "2^31 - 1 variable numbers of a clause store)"),
]


@pytest.mark.parametrize("dims, text, reason", MESSAGES, ids=[m[1][:50] for m in MESSAGES])
def test_faults_are_named_in_the_reason(dims, text, reason):
    start = time.perf_counter()
    ok, error, hard, _ = encoded(dims, [(text, NONE)])
    assert time.perf_counter() - start < 20
    assert not ok and hard == []
    assert reason in error, error


CHILD = r"""
import sys, time
import norlet.tesmire as tsm
m = tsm.manager()
m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
e = m.create_formula_encoder("big")
start = time.perf_counter()
e.create_variables("x", [int(v) for v in sys.argv[1:]])
seconds = time.perf_counter() - start
e.create_variables("y", [3])
e.add_constraint("x[0]", "Foralls: {}")
e.add_constraint("y[2]", "Foralls: {}")
ok = e.generate_cnf()
print("RESULT", seconds, e.get_business_var_count(), ok, list(e.get_cnf_storage().get_input_lits()))
print("ERROR", e.get_last_error())
m.stop()
"""


@pytest.mark.parametrize("dims", [[1 << 27], [1 << 14, 1 << 13]])
def test_a_declaration_beyond_the_memory_left_is_refused_at_once(tmp_path, dims):
    # 2^27 element names take some 20 GB: under a 1 GB ceiling of the memory
    # check the block is refused before any name is made, and the rest goes on
    env = dict(__import__("child_helpers").child_env(), TESMIRE_MEMORY_CEILING=str(1 << 30))
    done = subprocess.run([sys.executable, "-c", CHILD, *map(str, dims)], cwd=tmp_path, env=env, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    result = [line for line in done.stdout.splitlines() if line.startswith("RESULT ")][0].split(" ", 4)
    error = [line for line in done.stdout.splitlines() if line.startswith("ERROR ")][0]
    assert float(result[1]) < 5
    assert result[2:] == ["4", "False", "[3, 0]"]
    assert "array <x> is not declared (its declaration was refused: 134217728 elements do not fit in the memory " \
           "left" in error, error


# soft text, its foralls, and its price per assignment of x[0], x[1] (the
# rule the README gives: once per false clause of elements alone, once per
# failure where the clauses need auxiliaries or the formula folds to false)
PRICES = [
    ("bx.and_s([x[0], x[1]])", NONE, lambda a, b: 5 * ((not a) + (not b))),
    ("bx.and_s([x[0], x[0]])", NONE, lambda a, b: 10 * (not a)),
    ("bx.or_s([x[0], x[1]])", NONE, lambda a, b: 5 * (not (a or b))),
    ("bx.xor_s([x[0], x[1]])", NONE, lambda a, b: 5 * (a == b)),
    ("bx.eq_s([x[0], x[1]])", NONE, lambda a, b: 5 * (a != b)),
    ("bx.impl_s(bx.and_s([x[0], x[1]]), bx.or_s([~x[0], ~x[1]]))", NONE, lambda a, b: 5 * (a and b)),
    (P % ("x(0).to_pb() + x(1).to_pb()", "GEQ", 2), NONE, lambda a, b: 5 * (not (a and b))),
    ("bx.and_s([x[0], ~x[0]])", NONE, lambda a, b: 5),
    ("bx.and_s([x[i], ~x[0]])", fa(i=[0]), lambda a, b: 5),
    ("bx.and_s([x[i], ~x[j], x[0]])", fa(i=[0], j=[0]), lambda a, b: 5 * ((not a) + a + (not a))),
    ("bx.and_s([x[i], ~x[0], x[0]])", fa(i=[0]), lambda a, b: 5),
    ("bx.and_s([x[i], x[1]])", fa(i=[0, 1]), lambda a, b: 5 * ((not a) + 3 * (not b))),
    # shapes that fold into clauses of elements alone pay as those clauses do
    ("bx.xor_s([bx.and_s([x[0], x[1]])])", NONE, lambda a, b: 5 * ((not a) + (not b))),
    ("bx.eq_s([bx.ONE(), bx.and_s([x[0], x[1]])])", NONE, lambda a, b: 5 * ((not a) + (not b))),
    ("bx.ite_s(bx.ONE(), bx.and_s([x[0], x[1]]), ~x[0])", NONE, lambda a, b: 5 * ((not a) + (not b))),
    ("bx.ite_s(bx.ZERO(), ~x[0], bx.or_s([x[0], x[1]]))", NONE, lambda a, b: 5 * (not (a or b))),
]


@pytest.mark.parametrize("text, foralls, price", PRICES, ids=[p[0] + " " + p[1] for p in PRICES])
def test_the_price_of_a_soft_formula_follows_its_clauses(text, foralls, price):
    ok, error, hard, soft = encoded([2], [], soft=[(text, foralls, 5)])
    assert ok, error
    for x, units in assignments([2]):
        status, _, optimum = run_store("msat", 2, hard, soft, units)
        assert (status, optimum) == (30, price(x(0), x(1))), (units, soft, hard)


@pytest.mark.timed
def test_a_template_compiled_per_combination_takes_time_in_proportion():
    # 2 * 10^4 combinations of a comparison whose coefficient reads the
    # counter: about 1 s idle, each combination compiled on its own (a copy
    # of the clauses made before, per combination, took some 40 s)
    n = 20000
    text = P % ("i * (x(0).to_pb()) + x(1).to_pb() + x(2).to_pb()", "GEQ", 2)
    start = time.perf_counter()
    ok, error, hard, _ = encoded([3], [(text, fa(i="range(0, %d)" % n))])
    seconds = time.perf_counter() - start
    assert ok, error
    # i = 0: x1 and x2; i = 1: two of x0..x2; from i = 2 on: x0 or both of x1, x2
    assert sorted(hard[:2]) == [[2], [3]]
    assert len(hard) > 3 * n
    assert seconds < 30


def test_kept_constraints_give_the_same_store_on_every_generate_cnf():
    # with the compilers kept, each run reads the foralls again: the store of
    # a template per combination and of one template per constraint stays
    m = tsm.manager()
    assert m.init({**QUIET, "encd.clear_compiles_after_generat": "false"})
    e = m.create_formula_encoder("kept")
    e.create_variables("x", [3])
    e.add_constraint("bx.xor_s([" + P % ("i * (x(0).to_pb()) + x(1).to_pb()", "GEQ", 2) + ", x[2]])", fa(i=[1, 2]))
    e.add_constraint("bx.xor_s([x[i], x[2]])", fa(i=[0, 1]))
    e.add_soft_constraint(P % ("i * (x(1).to_pb()) + x(0).to_pb()", "GEQ", 2), fa(i=[1, 2]), 3, False)
    stores = []
    for _ in range(3):
        assert e.generate_cnf(), e.get_last_error()
        st = e.get_cnf_storage()
        stores.append((hard_clauses(st), [(int(c.weight), list(c.lits)) for c in st.get_soft_clauses()]))
    m.stop()
    assert stores[0] == stores[1] == stores[2]
    hard, soft = stores[0]
    # x2 differs from x0 and x1, so x0 == x1, and the comparisons of the first
    # constraint (x0 + x1 >= 2, 2 x0 + x1 >= 2) are both x0 == ~x2
    for x, units in assignments([3]):
        holds = x(0) == x(1) and x(2) != x(0)
        price = 3 * sum(not (i * x(1) + x(0) >= 2) for i in (1, 2))
        assert run_store("msat", 3, hard, soft, units)[::2] == ((30, price) if holds else (20, None)), units


RANGE_CHILD = r"""
import resource, sys, time
import norlet.tesmire as tsm
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, resource.RLIM_INFINITY))
m = tsm.manager()
m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
e = m.create_formula_encoder("range")
e.create_variables("x", [2, 2])
e.add_constraint(sys.argv[1], sys.argv[2])
start = time.perf_counter()
ok = e.generate_cnf()
print("RESULT", ok, time.perf_counter() - start)
print("ERROR", e.get_last_error())
m.stop()
"""

BIG = "2147483647"


# A comprehension whose counter runs far past its block stops at the first element outside it, in the iteration
# that names it: it neither walks its whole range nor runs out of memory. Without a combination nothing is judged.
@pytest.mark.parametrize("text, foralls, reason", [
    ("bx.or_s([x[0, c] for c in range(0, " + BIG + ")])", NONE, "unresolved element of <x> in iteration 0"),
    ("bx.or_s([x[i, c] for c in range(0, " + BIG + ")])", fa(i=[0, 1]), "unresolved element of <x> in iteration 0"),
    (P % ("Sum(*[x(i, c).to_pb() for c in range(0, " + BIG + ")])", "LEQ", 1), fa(i=[1]),
     "unresolved element of <x> in iteration 0"),
    (P % ("Sum(*[(i + 1) * (x(c, i).to_pb()) for c in range(0, " + BIG + ")])", "LEQ", 1), fa(i=[0, 1]),
     "unresolved element of <x> in iteration 0"),
    ("bx.and_s([x[c, c] for c in range(0, i + " + BIG[:-1] + ")])", fa(i=[0, 1]),
     "unresolved element of <x> in iteration 0"),
    ("bx.or_s([x[0, c] for c in range(0, 5)])", "Foralls: {'i': range(0, 0)}", None),
], ids=["plain", "forall", "pb", "pb-coefficient", "range-reads-counter", "no-combination"])
def test_a_comprehension_past_its_block_is_refused_at_once(tmp_path, text, foralls, reason):
    done = subprocess.run([sys.executable, "-c", RANGE_CHILD, text, foralls], cwd=tmp_path,
                          env=__import__("child_helpers").child_env(), capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    lines = dict(line.split(" ", 1) for line in done.stdout.splitlines() if line.startswith(("RESULT", "ERROR")))
    ok, seconds = lines["RESULT"].split()
    assert float(seconds) < 5
    if reason is None:
        assert ok == "True", lines.get("ERROR")
    else:
        assert ok == "False" and reason in lines["ERROR"], lines["ERROR"]
