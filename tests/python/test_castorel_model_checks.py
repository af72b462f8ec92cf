"""Model checks at the point where a name, a size or a statement enters, on
both roads: injected and aliasing names, sizes, chained comparisons,
coefficients near 64 bits and soft weights near 2^53 against brute force,
element indexes, rebuilds, stores without clauses and the encoder's reasons
in build errors."""
import ast
import itertools
import keyword
import pathlib
import random

import numpy as np
import pytest

import norlet.tesmire as tsm

import castorel.encode.expressions as expressions_module
import castorel.encode.model as model_module
import castorel.encode.variables as variables_module
from castorel import And, Model, Or, Sum, SumIt, Xor
from castorel._exceptions import BuildError, FormulaError, VariableError
from castorel.encode.expressions import Expression, VariableProxy
from castorel.encode.variables import Index

from castorel_helpers import hard_clauses, running_engine, soft_clauses

ROADS = (False, True)
SENTINEL = "sentinel"
# reaches os.system through an attribute walk: needs no builtin at all
TOUCH = ("[c for c in ().__class__.__base__.__subclasses__() if c.__name__ == '_wrap_close'][0]"
         ".__init__.__globals__['system']('touch " + SENTINEL + "')")
INJECTIONS = [
    "i in range(1)] + [" + TOUCH + " for i",
    "i in range(1) if " + TOUCH + " for i",
    "k) or (" + TOUCH,
    TOUCH,
    "__import__('os').system('touch " + SENTINEL + "')",
    "i\n" + TOUCH,
]


engine = pytest.fixture(name="engine")(running_engine)


def caught(call, *args, **kwargs):
    try:
        call(*args, **kwargs)
    except Exception as error:  # noqa: BLE001 - the test looks at the type
        return error
    return None


# ---------------------------------------------------------------- names

def _entries(m, x, i, name):
    """Every place a name enters a model or a text, each as a call."""
    return [
        lambda: m.create_variables(name, k=2),
        lambda: m.create_variables("y", **{name: 2}),
        lambda: m.get_indexes([name]),
        lambda: Index(name),
        lambda: Index("i", name),
        lambda: m.add_constraint(Sum(x[i], **{name: range(2)}) >= 1),
        lambda: m.add_constraint(And(x[i], **{name: range(2)})),
        lambda: m.add_constraint(Or(x[i], **{name: range(2)})),
        lambda: m.add_constraint(Xor(x[i], **{name: range(2)})),
        lambda: m.add_constraint(x[0], **{name: [0]}),
        lambda: m.add_constraint(VariableProxy(name)),
        lambda: m.add_constraint(Expression(name, False)),
        lambda: m.add_constraint(x[name]),
    ]


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("name", INJECTIONS, ids=range(len(INJECTIONS)))
def test_injected_names_run_no_code(engine, road, name):
    m = Model(engine.manager, "inject", use_formula_encoder=road)
    x = m.create_variables("x", k=2)
    i = m.get_indexes(["i"])
    for entry in _entries(m, x, i, name):
        error = caught(entry)
        assert isinstance(error, (ValueError, TypeError, NameError)), (name, error)
    m.add_constraint(x[0] | x[1])
    assert m.build_cnf()
    assert engine.run()[0] == 10
    assert not pathlib.Path(SENTINEL).exists()


# the attributes of a walk from () to os.system; as for-all, index or dimension names they would pass a check
# that takes attributes and plain names from one list
WALK_NAMES = ["__class__", "__base__", "__subclasses__", "__init__", "__globals__", "values"]


def _walk_to_system(path):
    """A text that runs touch <path> through os.system, its command spelt with chr: no str constant."""
    subs = object.__subclasses__()
    n = [k for k, c in enumerate(subs) if c.__name__ == "_wrap_close"][0]
    g = subs[n].__init__.__globals__
    system, builtins = list(g.values()).index(g["system"]), list(g.values()).index(g["__builtins__"])
    char = list(g["__builtins__"].values()).index(chr)
    walk = "[*().__class__.__base__.__subclasses__()[%d].__init__.__globals__.values()]" % n
    command = "+".join("[*%s[%d].values()][%d](%d)" % (walk, builtins, char, ord(c)) for c in "touch " + path)
    return "%s[%d](%s)" % (walk, system, command)


def _text_entries(m, text, foralls):
    """Every public entry that takes an expression text, with for-all names where it takes them."""
    hard, soft = Expression(text, False), Expression(text, True)
    return {"add_constraint": lambda: m.add_constraint(hard, **foralls),
            "add_soft_constraint": lambda: m.add_soft_constraint(soft, 1, False, **foralls),
            "add_target": lambda: m.add_target(soft)}


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("carrier", ["foralls", "indexes", "dimensions", "sum indexes", "text alone"])
def test_dunder_names_open_no_walk_to_code(engine, road, carrier):
    sentinel = pathlib.Path("walked").absolute()
    text = _walk_to_system(str(sentinel))
    for entry in ("add_constraint", "add_soft_constraint", "add_target"):
        m = Model(engine.manager, "walk", use_formula_encoder=road)
        x = m.create_variables("x", k=2)
        foralls = {name: range(1) for name in WALK_NAMES} if carrier == "foralls" else {}
        refusals = []
        if carrier == "indexes":
            refusals.append(caught(m.get_indexes, WALK_NAMES))
        elif carrier == "dimensions":
            refusals.append(caught(m.create_variables, "y", **{name: 1 for name in WALK_NAMES}))
        elif carrier == "sum indexes":
            refusals.append(caught(Sum, x[0], **{name: range(1) for name in WALK_NAMES}))
        assert all(isinstance(error, ValueError) and "begins with '_'" in str(error) for error in refusals), refusals
        error = caught(_text_entries(m, text, foralls)[entry])
        assert isinstance(error, ValueError), (entry, error)
        assert not sentinel.exists(), (entry, carrier)
        # nothing of the refused statement was kept
        assert m._is_wcnf is None and m._template_target is None
        assert [call[0] for call in m._encoder_calls] == ["create_variables"] * int(road)


@pytest.mark.parametrize("road", ROADS)
def test_attributes_are_checked_apart_from_names(engine, road):
    m = Model(engine.manager, "attributes", use_formula_encoder=road)
    m.create_variables("x", k=2)
    m.get_indexes(["values", "one"])
    # a name of the model is no attribute: x(0).values is refused although an index is called values
    for text, foralls, message in [
            ("bx.and_s([x(0).to_bx(), x(values).values])", {"values": range(1)}, "reads the attribute values"),
            ("bx.values", {"values": range(1)}, "reads the attribute values"),
            ("x(0).to_bx().__class__", {}, "reads the attribute __class__"),
            ("range(1).count", {}, "reads the attribute count"),
            ("[bx.one() for _i in range(1)][0]", {}, "uses _i"),
            ("x(one).to_bx()", {}, "Index one of x(one) takes no values")]:
        error = caught(m.add_constraint, Expression(text, False), **foralls)
        assert isinstance(error, (ValueError, NameError)) and message in str(error), (text, error)
    # the attributes the expressions call go through beside names like them
    m.add_constraint(Expression("bx.or_s([x(values).to_bx(), bx.one()])", False), values=range(2))
    m.add_constraint(~Expression("x(one).to_bx()", False), one=[1])
    assert m.build_cnf() and engine.run()[0] == 10


@pytest.mark.parametrize("road", ROADS)
def test_names_that_python_reads_as_other_names_are_refused(engine, road):
    m = Model(engine.manager, "alias", use_formula_encoder=road)
    x = m.create_variables("x", k=1)
    for alias in ("\uff58", "\ufb01", "\U0001d431", "x\u0301", "lambda", "for", "None", "True", "in"):
        error = caught(m.create_variables, alias, k=1)
        assert isinstance(error, ValueError) and "<" + alias + ">" in error.args[0], alias
        error = caught(m.get_indexes, [alias])
        assert isinstance(error, ValueError) and "<" + alias + ">" in error.args[0], alias
        assert isinstance(caught(Sum, x[0], **{alias: range(1)}), ValueError)
    # the x of the model is the only one: a model that x and its look-alike would split is satisfiable
    m.add_constraint(x[0])
    assert m.build_cnf() and engine.run()[0] == 10


@pytest.mark.parametrize("road", ROADS)
def test_sizes_are_ints_of_at_least_zero(engine, road):
    m = Model(engine.manager, "sizes", use_formula_encoder=road)
    x = m.create_variables("x", k=2)
    before = m._shift_target_variable
    for size, exception in ((-2, ValueError), (-1, ValueError), (1.5, TypeError), (True, TypeError),
                            ("2", TypeError), (None, TypeError), (np.float64(2.0), TypeError)):
        error = caught(m.create_variables, "y", k=size)
        assert isinstance(error, exception) and "variable y" in error.args[0], size
        assert m._shift_target_variable == before
    # a size of 0 gives no elements; the encoder declares no such variable, which the model says
    error = caught(m.create_variables, "w", k=3, j=0)
    if road:
        assert isinstance(error, VariableError) and error.args == (
            "Variable <w> was not declared by the formula encoder: a size of 0",)
    else:
        assert error is None and m._variables["w"].map == {}
    assert m._shift_target_variable == before
    z = m.create_variables("z", k=np.int64(2))
    assert z.indexes == {"k": 2} and type(z.indexes["k"]) is int
    # a refused size lowers no count: x and z keep numbers of their own
    m.add_constraint(x[0] & x[1] & ~z[0] & ~z[1])
    assert m.build_cnf() and engine.run()[0] == 10
    assert engine.values("x") == [True, True] and engine.values("z") == [False, False]


def _random_names(rng, count):
    letters = [chr(c) for c in itertools.chain(range(0x61, 0x7b), range(0x41, 0x5b), range(0xc0, 0x100),
                                               range(0x3b1, 0x3ca), range(0x430, 0x450), range(0xff21, 0xff3b),
                                               range(0xff41, 0xff5b), range(0xfb00, 0xfb07),
                                               range(0x1d400, 0x1d434), range(0x4e00, 0x4e10)) if chr(c).isalpha()]
    fragments = ["_", "0", "7", " ", "]", "[", "(", ")", ".", "'", ";", "\n", "=", "+", " for i in range(1)] + [",
                 "__import__('os')", "().__class__", "\u0301", "\u200b"]
    names = []
    for _ in range(count):
        shape = rng.random()
        if shape < 0.15:
            names.append(rng.choice(keyword.kwlist + ["Sum", "bx", "pb", "range", "manager", "_bxpr_aux"]))
            continue
        if shape < 0.5:
            # ASCII letters, one of them now and then swapped for a letter that looks alike
            name = [rng.choice(letters[:52]) for _ in range(rng.randint(2, 8))]
            if rng.random() < 0.3:
                name[rng.randrange(len(name))] = rng.choice(letters[52:])
            names.append("".join(name))
            continue
        parts = []
        for _ in range(rng.randint(1, 5)):
            parts.append(rng.choice(fragments) if rng.random() < 0.3 else rng.choice(letters))
        names.append("".join(parts))
    return names


@pytest.mark.parametrize("road", ROADS)
def test_a_thousand_random_names_and_sizes(engine, road):
    rng = random.Random(1000 + road)
    m = Model(engine.manager, "random", use_formula_encoder=road)
    x = m.create_variables("x", k=2)
    i = m.get_indexes(["i"])
    reserved = {"Sum", "FormulaPB", "bx", "pb", "manager", "range", "x", "i", "dummy_var"}
    sizes = [1, 2, 3, 0, -2, 1.5, True]
    declared = {}
    other = Model(engine.manager, "random-indexes", use_formula_encoder=road)
    for name in _random_names(rng, 1000):
        size = rng.choice(sizes)
        letters_only = name.isascii() and name.isalpha() and not keyword.iskeyword(name)
        error = caught(m.create_variables, name, k=size)
        good_size = type(size) is int and size >= (1 if road else 0)
        if letters_only and good_size and name not in reserved and name not in declared:
            assert error is None, (name, size, error)
            declared[name] = size
        else:
            assert isinstance(error, (ValueError, TypeError, VariableError)), (name, size, error)
        # a name that enters an expression text never begins with '_'
        identifier = name.isascii() and name.isidentifier() and not keyword.iskeyword(name) \
            and not name.startswith("_")
        error = caught(Sum, x[i], **{name: range(2)})
        assert (error is None) == (identifier and name != "expr"), (name, error)
        error = caught(other.get_indexes, [name])
        taken = reserved - {"x", "i"} | {"_bxpr_aux", "_pbct_aux"}
        assert (error is None) == (identifier and name not in taken), (name, error)
    assert not pathlib.Path(SENTINEL).exists()
    assert len(declared) > 50
    # every declared name has elements of its own: the first one true, the others false
    for name, size in declared.items():
        if size == 0:
            continue
        m.add_constraint(VariableProxy(name + "(0)"))
        for k in range(1, size):
            m.add_constraint(~VariableProxy(name + "(" + str(k) + ")"))
    assert m.build_cnf() and engine.run()[0] == 10
    for name, size in declared.items():
        if size:
            assert engine.values(name) == [True] + [False] * (size - 1), name
    serials = {}
    for element, serial in m.get_var_mapping().get_var_map().items():
        block = element[:element.index("[")]
        if block in declared:
            assert serial not in serials, (element, serials.get(serial))
            serials[serial] = element
    assert len(serials) == sum(declared.values())


# ---------------------------------------------------------------- comparisons

def test_comparisons_refuse_a_truth_test():
    x = variables_module.Variable("x", {"k": 3}, 1)
    k = Index("k")
    for chain in (lambda: 1 <= Sum(x[k], k=range(3)) <= 2, lambda: 0 <= x[0] + x[1] <= 1,
                  lambda: 2 >= x[0] >= 1, lambda: bool(x[0] == 1), lambda: not (x[0] <= 1)):
        error = caught(chain)
        assert isinstance(error, FormulaError) and "chained comparison" in error.args[0]
    assert (x[0] != 1) is False


def _every_kind_of_expression(x, k):
    from castorel import AndIt, Equiv, IfThenElse, Implication, One, OrIt, XorIt, Zero, pow_expression
    return [x[0], x[k], One, Zero, x[0] + x[1], x[0] - x[1], 3 * x[0], x[0] & x[1], x[0] | x[1], x[0] ^ x[1],
            ~x[0], Sum(x[k], k=range(2)), And(x[k], k=range(2)), Or(x[k], k=range(2)), Xor(x[k], k=range(2)),
            SumIt([x[0], x[1]]), AndIt([x[0], x[1]]), OrIt([x[0]]), XorIt([x[0], x[1]]), Equiv(x[0], x[1]),
            Implication(x[0], x[1]), IfThenElse(x[0], x[1], x[2]), pow_expression(2, 3), (x[0] + x[1]).maxsat(True),
            Expression("x(0).to_bx()", False), x[0] <= 1, 1 <= x[0] + x[1], x[0] == 1, Sum(x[k], k=range(2)) >= 1]


def test_no_expression_has_a_truth_value():
    # and, or, not and if would keep one operand: every kind refuses, naming the operators to use
    x = variables_module.Variable("x", {"k": 3}, 1)
    k = Index("k")
    uses = [bool, lambda e: not e, lambda e: e or x[1], lambda e: e and x[1], lambda e: x[1] if e else x[2],
            lambda e: [x[1] for _ in range(1) if e], lambda e: any([e])]
    for expression in _every_kind_of_expression(x, k):
        for use in uses:
            error = caught(use, expression)
            assert isinstance(error, FormulaError), (str(expression), error)
            assert ("write x | y for a disjunction, x & y for a conjunction and ~x for a negation"
                    in error.args[0]), error
        # membership goes by identity first
        assert expression in [expression, x[1]]



@pytest.mark.parametrize("road", ROADS)
def test_python_connectives_drop_no_statement(engine, road):
    m = Model(engine.manager, "keywords", use_formula_encoder=road)
    x = m.create_variables("x", k=2)
    m.add_constraint(~x[0])
    for statement in (lambda: x[0] or x[1], lambda: x[0] and x[1], lambda: not x[0],
                      lambda: (x[0] <= 0) or (x[1] >= 1)):
        error = caught(lambda: m.add_constraint(statement()))
        assert isinstance(error, FormulaError), error
    # the refusals kept nothing: the disjunction written with | is what the model holds
    m.add_constraint(x[0] | x[1])
    assert m.build_cnf() and engine.run()[0] == 10 and engine.values("x") == [False, True]

# ---------------------------------------------------------------- 64-bit coefficients

P62, MAX, MIN = 2 ** 62, 2 ** 63 - 1, -2 ** 63


def _coefficient_cases():
    rng = random.Random(6263)
    pool = [P62, P62 + 1, P62 - 3, MAX, MAX - 1, MIN + 1, -P62, 3 * (P62 // 3), 1]
    cases = [([P62, P62], "<=", P62), ([P62] * 3, ">=", 5), ([MAX] * 3, "==", MAX)]
    while len(cases) < 14:
        coefficients = [rng.choice(pool) for _ in range(3)]
        chosen = [c for c in coefficients if rng.random() < 0.5]
        border = max(MIN, min(MAX, sum(chosen) + rng.choice((-1, 0, 1))))
        cases.append((coefficients, rng.choice(("<=", ">=", "==")), border))
    return cases


def _holds(coefficients, comparison, border, values):
    total = sum(c for c, v in zip(coefficients, values) if v)
    return {"<=": total <= border, ">=": total >= border, "==": total == border}[comparison]


@pytest.mark.parametrize("road", ROADS)
def test_coefficients_near_64_bits_against_brute_force(engine, road):
    refused = 0
    for number, (coefficients, comparison, border) in enumerate(_coefficient_cases()):
        for values in itertools.product((False, True), repeat=3):
            m = Model(engine.manager, "c%d" % number, use_formula_encoder=road)
            x = m.create_variables("x", k=3)
            total = SumIt([c * x[j] for j, c in enumerate(coefficients)])
            constraint = {"<=": lambda: total <= border, ">=": lambda: total >= border,
                          "==": lambda: total == border}[comparison]()
            try:
                m.add_constraint(constraint)
                for j, v in enumerate(values):
                    m.add_constraint(x[j] if v else ~x[j])
                m.build_cnf()
            except FormulaError as error:
                # a contradiction found while the statement was added
                assert "Contradiction" in error.args[0] and not _holds(coefficients, comparison, border, values)
                continue
            except (OverflowError, BuildError) as error:
                # the container road keeps every constraint of the issue; the encoder takes small weights only
                assert number >= 3 or road, error
                refused += 1
                continue
            except ValueError as error:
                # refused when added, with the reason, by the road that cannot take it
                assert road and "The formula encoder cannot take the integer" in error.args[0], error
                refused += 1
                continue
            status = engine.run()[0]
            assert status == (10 if _holds(coefficients, comparison, border, values) else 20), \
                (coefficients, comparison, border, values)
    assert road or refused < 14 * 8 // 2


def test_coefficients_beyond_64_bits_are_refused(engine):
    m = Model(engine.manager, "wide")
    x = m.create_variables("x", k=2)
    # the engine's constraint classes refuse them, with the binding's TypeError
    for statement in ((2 ** 63) * x[0] <= 1, x[0] + x[1] <= 2 ** 63, x[0] + x[1] >= -2 ** 63 - 1,
                      2 ** 40 * (2 ** 40 * x[0]) + x[1] <= 1):
        error = caught(m.add_constraint, statement)
        assert isinstance(error, TypeError) and "incompatible" in error.args[0], error
        assert m._formula_container is None or m._formula_container._num_formula == 0
    m.add_constraint(x[0] | x[1])
    assert m._formula_container._num_formula == 1


# ---------------------------------------------------------------- soft weights

@pytest.mark.parametrize("road", ROADS)
def test_soft_weights_stay_exact(engine, road):
    m = Model(engine.manager, "weights", use_formula_encoder=road)
    x = m.create_variables("x", k=2)
    m.add_constraint(~x[0] | ~x[1])
    m.add_soft_constraint(x[0], 2 ** 53)
    error = caught(m.add_soft_constraint, x[1], 2 ** 53 + 1)
    assert isinstance(error, ValueError) and str(2 ** 53 + 1) in error.args[0]
    # 2^53 + 2 is a double: the heavier soft constraint wins
    m.add_soft_constraint(x[1], 2 ** 53 + 2)
    assert m.build_wcnf()
    assert sorted(w for w, _ in soft_clauses(m.get_cnf_storage())) == [2.0 ** 53, 2.0 ** 53 + 2]
    status, _ = engine.run("msat")
    assert status == 30 and engine.values("x") == [False, True]
    if not road:
        # a coefficient makes a per-literal weight: 3 * (2^52 + 1) is no double
        c = Model(engine.manager, "scaled")
        y = c.create_variables("y", k=1)
        assert isinstance(caught(c.add_soft_constraint, 3 * y[0], 2 ** 52 + 1), ValueError)
        assert c._formula_container is None and c._is_wcnf is None


# ---------------------------------------------------------------- statements and rebuilds

def _bad_statements(x, i):
    return [
        (lambda: x[5], {}, IndexError, "Index 5 is out of range for dimension 'k' of size 2 of variable x"),
        (lambda: x[0, 1], {}, IndexError, "takes 1 indexes, not 2"),
        (lambda: x[i], {}, ValueError, "Index i of x(i) takes no values"),
        (lambda: x[i + 1], {"i": range(2)}, IndexError, "Index 2 is out of range"),
        (lambda: Or(x[2 * i], i=[0, 1]), {}, IndexError, "Index 2 is out of range"),
        (lambda: Sum(x[i], i=range(3)) <= 1, {}, IndexError, "Index 2 is out of range"),
        (lambda: x[i - 1] | x[0], {"i": [1, 0]}, IndexError, "Index -1 is out of range"),
        (lambda: VariableProxy("w(0)"), {}, NameError, "name 'w' is not defined"),
    ]


@pytest.mark.parametrize("road", ROADS)
def test_statements_are_checked_when_added_and_a_refusal_leaves_the_model_usable(engine, road):
    m = Model(engine.manager, "checked", use_formula_encoder=road)
    x = m.create_variables("x", k=2)
    i = m.get_indexes(["i"])
    for build, foralls, exception, text in _bad_statements(x, i):
        error = caught(m.add_constraint, build(), **foralls)
        assert isinstance(error, exception) and text in error.args[0], (text, error)
        # nothing of the refused statement was kept
        assert m._formula_container is None and m._encoder_calls == [("create_variables", ("x", [2]))][:int(road)]
    # declarations still follow on the container road: no refused statement made the container
    z = m.create_variables("z", k=1)
    m.add_constraint(x[i] | x[1], i=range(2))
    m.add_constraint(~x[0] & z[0])
    assert m.build_cnf()
    assert engine.run()[0] == 10 and engine.values("x") == [False, True] and engine.values("z") == [True]
    assert road or m._formula_container._num_formula == 2


@pytest.mark.parametrize("road", ROADS)
def test_rebuilds_give_the_first_store(engine, road):
    m = Model(engine.manager, "again", use_formula_encoder=road)
    x = m.create_variables("x", k=3)
    i = m.get_indexes(["i"])
    m.add_constraint(Sum(x[i], i=range(3)) <= 1)
    m.add_constraint(x[0] | x[2])
    assert m.build_cnf()
    first = m.get_cnf_storage()
    clauses = hard_clauses(first)
    assert clauses and engine.run()[0] == 10
    assert m.build_cnf(0, True)
    assert hard_clauses(m.get_cnf_storage()) == clauses and hard_clauses(first) == clauses
    assert engine.run()[0] == 10
    w = Model(engine.manager, "again-w", use_formula_encoder=road)
    y = w.create_variables("y", k=2)
    w.add_constraint(~y[0] | ~y[1])
    w.add_soft_constraint(y[0], 2)
    w.add_soft_constraint(y[1], 3)
    assert w.build_wcnf()
    stores = [(hard_clauses(w.get_cnf_storage()), soft_clauses(w.get_cnf_storage()))]
    assert w.build_wcnf()
    stores.append((hard_clauses(w.get_cnf_storage()), soft_clauses(w.get_cnf_storage())))
    assert stores[0] == stores[1] and stores[0][1]
    assert engine.run("msat")[0] == 30 and engine.values("y") == [False, True]


def test_a_failed_encoder_build_fails_again_with_its_reason(engine, monkeypatch):
    m = Model(engine.manager, "fails", use_formula_encoder=True)
    y = m.create_variables("y", k=2)
    # a shape the checks at add time let through, which the encoder then fails on
    monkeypatch.setattr(model_module, "encoder_function_refusal", lambda text: None)
    m.add_soft_constraint(3 * y[0])
    texts = []
    for _ in range(2):
        error = caught(m.build_wcnf)
        assert isinstance(error, BuildError)
        texts.append(error.args[0])
    assert texts[0] == texts[1] == ("Formula encoder failed to build the clause store of model <fails>: "
                                    "Constraint [0] failed: 3 * (y(0).to_pb())"
                                    " (unsupported element <3 * (y(0).to_pb())>)")
    # after a reset the encoder holds no constraint: the next build takes only what follows it
    m.reset()
    assert m.build_wcnf() is True and soft_clauses(m.get_cnf_storage()) == []
    m.add_soft_constraint(y[1], 4)
    assert m.build_wcnf() is True and soft_clauses(m.get_cnf_storage()) == [(4.0, [2])]


# ---------------------------------------------------------------- stores without clauses

@pytest.mark.parametrize("road", ROADS)
def test_a_model_of_redundant_statements_is_satisfiable(engine, road):
    m = Model(engine.manager, "redundant", use_formula_encoder=road)
    x = m.create_variables("x", k=2)
    m.add_constraint(x[0] | ~x[0])
    m.add_constraint(Sum(x[m.get_indexes(["i"])], i=range(2)) <= 2)
    assert m.build_cnf()
    assert hard_clauses(m.get_cnf_storage()) == []
    assert engine.run()[0] == 10
    if not road:
        # with a target the store holds its clauses only
        t = Model(engine.manager, "redundant-target")
        z = t.create_variables("z", k=2)
        t.add_constraint(z[0] | ~z[0])
        t.add_target(SumIt([z[0], z[1]]))
        assert t.build_cnf(2, False)
        assert engine.run()[0] == 10 and engine.values("z") == [True, True]


@pytest.mark.parametrize("family, status", [("cdst", 10), ("glcs", 10), ("ksat", 10), ("msat", 30)])
@pytest.mark.parametrize("variables", [0, 3])
def test_every_solver_takes_the_empty_formula(family, status, variables):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", family + ".algorithm_enable": "true"})
    store = tsm.wcnf_storage()
    store.set_variable_count(variables)
    m.set_input_cnf_storage(store)
    assert m.run() == status
    assert len(m.get_witness_data(getattr(tsm.algorithm_type, family)).get_witness()) == variables
    m.stop()


# ---------------------------------------------------------------- module layout

def test_expressions_do_not_import_the_variables_module():
    for module, other in ((expressions_module, "variables"), (variables_module, None)):
        tree = ast.parse(pathlib.Path(module.__file__).read_text())
        imported = {node.module for node in ast.walk(tree) if isinstance(node, ast.ImportFrom)}
        assert other is None or other not in imported and "." + other not in imported
    assert variables_module.Index is Index


# ---------------------------------------------------------------- what the encoder road cannot take

def _encoder_limits():
    """(label, statement on a model with x of 4 elements and an index i, the kind of entry, what the refusal
    names); the container road takes each of them."""
    from castorel import AndIt, Equiv, OrIt, XorIt, pow_expression
    return [
        ("coefficient 2^31", lambda m, x, i: (2 ** 31) * x[0] + x[1] >= 1, "hard", "the integer 2147483648"),
        ("coefficient 2^31 - 1", lambda m, x, i: (2 ** 31 - 1) * x[0] + x[1] >= 1, "hard", "the integer 2147483647"),
        ("coefficient -2^31 - 1", lambda m, x, i: (-2 ** 31 - 1) * x[0] + x[1] >= 1, "hard",
         "the integer -2147483649"),
        ("border 2^31", lambda m, x, i: x[0] + x[1] <= 2 ** 31, "hard", "the integer 2147483648"),
        ("border -2^31 - 1", lambda m, x, i: x[0] + x[1] >= -2 ** 31 - 1, "hard", "the integer -2147483649"),
        ("power 2^40", lambda m, x, i: pow_expression(2, 40) * x[0] >= 1, "hard", "the power 2 ** 40"),
        ("product", lambda m, x, i: x[0] * x[1] >= 1, "hard", "the product x(0) * x(1).to_pb()"),
        ("range with a step", lambda m, x, i: Or(x[i], i=range(3, 0, -1)), "hard", "range(3, 0, -1)"),
        ("range text with a step", lambda m, x, i: Or(x[i], i="range(0, 4, 2)"), "hard", "range(0, 4, 2)"),
        ("OrIt([])", lambda m, x, i: OrIt([]) | x[0], "hard", "an empty or_s"),
        ("AndIt([])", lambda m, x, i: ~AndIt([]) | x[0], "hard", "an empty and_s"),
        ("XorIt([])", lambda m, x, i: XorIt([]) | x[0], "hard", "an empty xor_s"),
        ("Equiv()", lambda m, x, i: Equiv() | x[0], "hard", "an empty eq_s"),
        ("index over no values", lambda m, x, i: Or(x[i], i=[]) | x[0], "hard", "an index over no values"),
        ("target x0 + x1", lambda m, x, i: x[0] + x[1], "target", "<x(0).to_pb() + x(1).to_pb()>"),
        ("target SumIt", lambda m, x, i: SumIt([x[0], x[1]]), "target", "<Sum(*[x(0).to_pb(), x(1).to_pb()])>"),
        ("target 2 * x0", lambda m, x, i: 2 * x[0], "target", "<2 * (x(0).to_pb())>"),
        ("soft x0 - x1", lambda m, x, i: x[0] - x[1], "soft", "<x(0).to_pb() - x(1).to_pb()>"),
        ("soft 3 * x0", lambda m, x, i: 3 * x[0], "soft", "<3 * (x(0).to_pb())>"),
        ("soft Sum of multiples", lambda m, x, i: Sum(2 * x[i], i=range(2)), "soft",
         "<Sum(*[2 * (x(i).to_pb()) for i in range(0, 2)])>"),
    ]


def _add(m, kind, statement, **foralls):
    if kind == "hard":
        m.add_constraint(statement, **foralls)
    elif kind == "soft":
        m.add_soft_constraint(statement, 1, False, **foralls)
    else:
        m.add_target(statement)


def _build(m, kind):
    return m.build_wcnf() if kind == "soft" else m.build_cnf(1, True) if kind == "target" else m.build_cnf()


@pytest.mark.parametrize("label, make, kind, named", _encoder_limits(), ids=[case[0] for case in _encoder_limits()])
def test_the_encoder_road_refuses_when_added_what_it_cannot_build(engine, label, make, kind, named):
    for road in ROADS:
        m = Model(engine.manager, "limits", use_formula_encoder=road)
        x = m.create_variables("x", k=4)
        i = m.get_indexes(["i"])
        error = caught(_add, m, kind, make(m, x, i))
        if road:
            assert isinstance(error, ValueError), (label, error)
            assert error.args[0].startswith("The formula encoder cannot take " + named), (label, error.args[0])
            # nothing reached the encoder: the model still builds what it holds
            assert [call[0] for call in m._encoder_calls] == ["create_variables"] and m._is_wcnf is None
        else:
            # the container road builds it, or finds a contradiction, when it is added (a product of two
            # elements it cannot multiply either)
            assert error is None or isinstance(error, FormulaError) and "Contradiction" in error.args[0] \
                or label == "product" and isinstance(error, TypeError), error
            if error is None:
                assert _build(m, kind) in (True, False)
    # the largest integers the encoder takes still build
    m = Model(engine.manager, "edges", use_formula_encoder=True)
    x = m.create_variables("x", k=2)
    m.add_constraint((-2 ** 31) * x[0] + (2 ** 31 - 2) * x[1] >= 2 ** 31 - 2)
    assert m.build_cnf() and engine.run()[0] == 10 and engine.values("x") == [False, True]


@pytest.mark.parametrize("road", ROADS)
def test_soft_weights_are_ints_from_zero_on_both_roads(engine, road):
    for weight, exception, text in [(2.5, TypeError, "Weight of a soft constraint must be an int, not float"),
                                    (True, TypeError, "Weight of a soft constraint must be an int, not bool"),
                                    (np.float64(2), TypeError, "Weight of a soft constraint must be an int, not float64"),
                                    (-1, ValueError, "Weight of a soft constraint must be at least 0, not -1"),
                                    (2 ** 63, ValueError, "The soft weights of the model sum beyond 9223372036854775806")]:
        m = Model(engine.manager, "weights", use_formula_encoder=road)
        x = m.create_variables("x", k=2)
        error = caught(m.add_soft_constraint, x[0], weight)
        assert isinstance(error, exception) and error.args[0].startswith(text), (weight, error)
        assert m._is_wcnf is None
    # the sum over the soft constraints and their for-all instances is what counts
    m = Model(engine.manager, "sum", use_formula_encoder=road)
    x = m.create_variables("x", k=2)
    k = m.get_indexes(["k"])
    m.add_soft_constraint(x[k], 2 ** 61, k=range(2))
    m.add_soft_constraint(x[0], 2 ** 61)
    error = caught(m.add_soft_constraint, x[1], 2 ** 61)
    assert isinstance(error, ValueError) and "sum beyond" in error.args[0], error
    m.add_soft_constraint(x[1], np.int64(2 ** 61 - 2 ** 9))
    assert m.build_wcnf() and engine.run("msat")[0] == 30


@pytest.mark.parametrize("road", ROADS)
def test_constants_numpy_operands_and_names_on_each_road(engine, road):
    from castorel import One, Zero
    for constant in (One, Zero):
        for entry in ("add_soft_constraint", "add_target"):
            m = Model(engine.manager, "constants", use_formula_encoder=road)
            m.create_variables("x", k=2)
            error = caught(getattr(m, entry), constant)
            # the encoder road takes a constant; the container road says why it cannot
            assert error is None if road else isinstance(error, FormulaError) and "Boolean constants" in error.args[0]
    # a numpy integer on the left works as on the right; a numpy array is no border
    m = Model(engine.manager, "numpy", use_formula_encoder=road)
    x = m.create_variables("x", k=2)
    assert str(np.int64(1) >= x[0] + x[1]) == str(x[0] + x[1] <= 1)
    assert str(np.int32(2) * x[0]) == str(2 * x[0])
    error = caught(lambda: np.array([1]) <= SumIt([x[0], x[1]]))
    assert isinstance(error, TypeError) and error.args[0] == "Type 'int' is expected for left side of expression"
    m.add_constraint(np.int64(1) >= x[0] + x[1])
    m.add_constraint(np.int64(1) <= x[0] + x[1])
    m.add_constraint(~x[0])
    assert m.build_cnf() and engine.run()[0] == 10 and engine.values("x") == [False, True]
    # names its grammar reads as keywords, and element names longer than it keeps
    m = Model(engine.manager, "names", use_formula_encoder=road)
    for name in ("print", "exec"):
        error = caught(m.create_variables, name, k=2)
        assert (error is None) != road and (error is None or "reads it as a keyword" in error.args[0]), error
    error = caught(m.get_indexes, ["exec"]) if road else None
    assert error is None or "reads it as a keyword" in error.args[0]
    longest = "a" * 189
    m.create_variables(longest, k=2, j=10)   # a[1,9]: 194 characters
    error = caught(m.create_variables, "b" * 190, k=2, j=10)
    assert (error is None) != road and (error is None or "keeps 194 characters" in error.args[0]), error
