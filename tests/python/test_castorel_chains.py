"""Long chains of Python operators: a chain of one connective, of sums and differences or of negations
builds one flat form, so chains of 10^5 terms build on both roads; what still nests too deeply is refused,
when added, naming the n-ary forms. The encoder road counts a soft Sum once per element, as the container
road does."""
import functools
import itertools
import operator
import os
import subprocess
import sys
import textwrap

import pytest

from castorel import AndIt, Equiv, Model, One, OrIt, Sum, SumIt, XorIt
from castorel.encode.expressions import Expression
from castorel.encode.variables import Variable

from castorel.core import checked, formulapb
from castorel.encode import statements

from castorel_helpers import hard_clauses, running_engine

ROADS = (False, True)
ROAD_IDS = ["container", "encoder"]
SIZES = (10, 150, 5000, 100000)

engine = pytest.fixture(name="engine")(running_engine)


class Bit:
    """The value of a chain over 0/1 ints, the operators read as the model reads them."""
    __hash__ = None

    def __init__(self, v):
        self.v = v

    def __add__(self, other):
        return Bit(self.v + other.v)

    def __sub__(self, other):
        return Bit(self.v - other.v)

    def __mul__(self, k):
        return Bit(self.v * k)

    __rmul__ = __mul__

    def __or__(self, other):
        return Bit(self.v | other.v)

    def __and__(self, other):
        return Bit(self.v & other.v)

    def __xor__(self, other):
        return Bit(self.v ^ other.v)

    def __invert__(self):
        return Bit(1 - self.v)

    def __ge__(self, k):
        return Bit(int(self.v >= k))

    def __le__(self, k):
        return Bit(int(self.v <= k))

    def __eq__(self, k):
        return Bit(int(self.v == k))


def _negations(v, n):
    e = v[0] ^ v[1]
    for _ in range(n + 1):
        e = ~e
    return e


def _group(v, j):
    """(a + 2 b - c >= 1) & ~d ^ e over five operands, as Python groups it."""
    a, b, c, d, e = v[5 * j: 5 * j + 5]
    return (a + 2 * b - c >= 1) & ~d ^ e


def _mixed(v, n):
    return functools.reduce(operator.or_, (_group(v, j) for j in range(n // 5)))


def _mixed_text(n):
    """The same chain as one Python expression, for Python's own precedence on small sizes."""
    return " | ".join("(v[%d] + 2 * v[%d] - v[%d] >= 1) & ~v[%d] ^ v[%d]" % tuple(range(5 * j, 5 * j + 5))
                      for j in range(n // 5))


def _one(v):
    return One if isinstance(v[0], Expression) else Bit(1)


def _border(n):
    return n // 3 if n <= 150 else 3


# each chain, left folds and right folds, and the n-ary form that builds the same text
CHAINS = {
    "|": (lambda v, n: functools.reduce(operator.or_, v), lambda v, n: OrIt(v)),
    "| right": (lambda v, n: functools.reduce(lambda acc, a: a | acc, reversed(v)), lambda v, n: OrIt(v)),
    "&": (lambda v, n: functools.reduce(operator.and_, v), lambda v, n: AndIt(v)),
    "^": (lambda v, n: functools.reduce(operator.xor, v), lambda v, n: XorIt(v)),
    # repeated operands cancel, in one short list or across several
    "^ repeats": (lambda v, n: functools.reduce(operator.xor, v + v[:n // 2] + [_one(v)]),
                  lambda v, n: XorIt(v + v[:n // 2] + [One])),
    "+": (lambda v, n: functools.reduce(operator.add, v) >= _border(n), lambda v, n: SumIt(v) >= _border(n)),
    "-": (lambda v, n: functools.reduce(operator.sub, v) >= -2,
          lambda v, n: SumIt([v[0]] + [-1 * a for a in v[1:]]) >= -2),
    "- right": (lambda v, n: functools.reduce(lambda acc, a: a - acc, reversed(v)) <= 1,
                lambda v, n: SumIt([a if k % 2 == 0 else -1 * a for k, a in enumerate(v)]) <= 1),
    "~": (_negations, lambda v, n: ~XorIt(v[:2])),
    "mixed": (_mixed, lambda v, n: OrIt([XorIt([AndIt([SumIt([v[5 * j], 2 * v[5 * j + 1], -1 * v[5 * j + 2]]) >= 1,
                                                       ~v[5 * j + 3]]), v[5 * j + 4]]) for j in range(n // 5)])),
}
# beyond brute force, the chains solved on a road, besides being compared with their n-ary form; sums
# with many subtracted terms are solved up to 150 only (their encodings grow with the number of terms)
SOLVED = {**{(150, kind): ROADS for kind in CHAINS},
          **{(5000, kind): (road,) for kind, road in (("|", True), ("| right", False), ("&", False), ("^", True),
                                                        ("+", False), ("~", True), ("mixed", True))},
          (100000, "|"): (False,)}


def _values(engine):
    return [int(b) for b in engine.values("x")]


def _model(engine, road, n):
    m = Model(engine.manager, "chain", use_formula_encoder=road)
    return m, m.create_variables("x", k=n)


def _truth_table(kind, n):
    """The points where the chain holds, or where it fails when those are fewer, and which of the two."""
    build = CHAINS[kind][0]
    points = list(itertools.product((0, 1), repeat=n))
    holds = {p for p in points if build([Bit(b) for b in p], n).v}
    if 2 * len(holds) <= len(points):
        return sorted(holds), True
    return [p for p in points if p not in holds], False


def _solved(engine, road, n, constraint):
    m, x = _model(engine, road, n)
    m.add_constraint(constraint(x))
    assert m.build_cnf()
    return engine.run()[0]


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("kind", list(CHAINS))
def test_a_chain_builds_flat_and_solves_as_its_truth_says(engine, kind, n):
    chain, n_ary = CHAINS[kind]
    # the expressions name the variable only by text, so one model's proxies serve both roads
    _, x = _model(engine, False, n)
    v = [x[k] for k in range(n)]
    built = chain(v, n)
    assert str(built) == str(n_ary(v, n)) and built.soft is False
    if kind == "mixed" and n == 10:
        # Python's own precedence gives the same chain
        assert str(eval(_mixed_text(n), {"v": v})) == str(built)
    if n == 10:
        rows, holding = _truth_table(kind, n)
        assert rows
        for road in ROADS:
            # the chain is its truth table: they differ nowhere
            def differ(x):
                table = OrIt([AndIt([x[k] if b else ~x[k] for k, b in enumerate(row)]) for row in rows])
                return ~Equiv(chain([x[k] for k in range(n)], n), table if holding else ~table)
            assert _solved(engine, road, n, differ) == 20, road
    roads = ROADS if n == 10 else SOLVED.get((n, kind), ())
    for road in roads:
        for polarity in (1, 0) if n <= 150 else (1,):
            def constraint(x):
                c = chain([x[k] for k in range(n)], n)
                return c if polarity else ~c
            assert _solved(engine, road, n, constraint) == 10, (road, polarity)
            assert chain([Bit(b) for b in _values(engine)], n).v == polarity, (road, polarity)


def test_negations_fold_and_shared_operands_keep_their_texts():
    x = Variable("x", {"k": 8}, 1)
    e = x[0] | x[1]
    folded = e
    for _ in range(100000):
        folded = ~folded
    # each fold is a new Boolean formula over the operand's text
    assert folded is not e and str(folded) == str(e) and folded.soft is False
    assert str(~~x[2]) == "x(2).to_bx()" and (~~x[2]).soft is False
    # a chain goes on from a shared operand in two directions; neither changes it nor the other
    left, right, diff = e | x[2], e | x[3], x[4] - (x[5] + x[6])
    assert (str(e), str(left), str(right)) == (str(OrIt([x[0], x[1]])), str(OrIt([x[0], x[1], x[2]])),
                                               str(OrIt([x[0], x[1], x[3]])))
    assert str(diff - x[7]) == str(SumIt([x[4], -1 * x[5], -1 * x[6], -1 * x[7]]))
    assert str(x[7] - diff) == str(SumIt([x[7], -1 * x[4], x[5], x[6]]))
    assert str(diff) == str(SumIt([x[4], -1 * x[5], -1 * x[6]]))
    # two operands keep the binary texts
    assert (str(x[0] + x[1]), str(x[0] - x[1]), str(x[0] ^ x[1])) == (
        "x(0).to_pb() + x(1).to_pb()", "x(0).to_pb() - x(1).to_pb()", "bx.xor_s([x(0).to_bx(), x(1).to_bx()])")


def _alternating(v):
    e = v[0]
    for k, a in enumerate(v[1:]):
        e = (e | a) if k % 2 else (e & a)
    return e


def _horner(v):
    e = v[0]
    for a in v[1:]:
        e = 2 * e + a
    return e >= 1


@pytest.mark.parametrize("road", ROADS, ids=ROAD_IDS)
def test_what_still_nests_too_deeply_is_refused_naming_the_n_ary_forms(engine, road):
    # the texts are written without recursion however deep they nest; both roads compile them alike
    for n, build in ((300, _alternating), (5000, _horner)) + (((100000, _alternating),) if not road else ()):
        m, x = _model(engine, road, n)
        with pytest.raises(ValueError) as error:
            m.add_constraint(build([x[k] for k in range(n)]))
        message = error.value.args[0]
        assert "nested too deeply" in message and "OrIt, AndIt, XorIt or SumIt" in message and len(message) < 250
        # nothing was taken: the model goes on
        m.add_constraint(x[0] | x[1])
        assert m.build_cnf() and engine.run()[0] == 10
    # as deep as Python compiles, it builds
    m, x = _model(engine, road, 61)
    m.add_constraint(~_alternating([x[k] for k in range(61)]))
    assert m.build_cnf() and engine.run()[0] == 10
    assert _alternating([Bit(b) for b in _values(engine)]).v == 0


# ---------------------------------------------------------------- soft weights on the encoder road

LIMIT = 9223372036854775806
# a soft constraint, its soft clauses, and the weight each element's clause brings (hard: x0 | x1)
SOFTS = {
    "Sum over k": (lambda x, k: Sum(x[k], k=range(2)), {}, (1, 1)),
    "Sum over a list": (lambda x, k: Sum(x[k], k=[0, 1, 1]), {}, (1, 2)),
    "Sum over two loops": (lambda x, k: Sum(x[k], k=range(2), j=range(2)), {}, (2, 2)),
    "Sum under a for-all": (lambda x, k: Sum(x[k], k=range(2)), {"i": range(2)}, (2, 2)),
    "plain": (lambda x, k: x[0], {}, (1, 0)),
}


def _weights(clauses):
    """The largest weight a double holds for which that many clauses stay within the limit, and the next."""
    w = LIMIT // clauses
    step = 2 ** max(0, w.bit_length() - 53)
    return w - w % step, w - w % step + step


@pytest.mark.parametrize("road", ROADS, ids=ROAD_IDS)
@pytest.mark.parametrize("label", list(SOFTS))
def test_a_soft_constraint_weighs_once_per_clause_on_both_roads(engine, road, label):
    make, foralls, per_element = SOFTS[label]
    heaviest, over = _weights(sum(per_element))
    m, x = _model(engine, road, 2)
    k = m.get_indexes(["k"])
    m.add_constraint(x[0] | x[1])
    with pytest.raises(ValueError) as error:
        m.add_soft_constraint(make(x, k), over, **foralls)
    assert error.value.args[0].startswith("The soft weights of the model sum beyond " + str(LIMIT))
    # what was refused weighs nothing: the heaviest weight still goes in, and the run answers
    m.add_soft_constraint(make(x, k), heaviest, **foralls)
    assert m.build_wcnf() and engine.run("msat")[0] == 30
    weighed = lambda p: sum(w * b for w, b in zip(per_element, p))
    assert weighed(_values(engine)) == max(weighed(p) for p in ((0, 1), (1, 0), (1, 1)))


# ---------------------------------------------------------------- clause texts and refusals for size

def _operator_names_store(engine, first, second):
    m = Model(engine.manager, "names")
    a, b = m.create_variables(first, k=2), m.create_variables(second, k=2)
    m.add_constraint((a[0] | b[1]) & ~(a[1] ^ b[0]))
    m.add_constraint(SumIt([a[0], a[1], 2 * b[0], b[1]]) >= 2)
    assert m.build_cnf()
    return m, hard_clauses(m.get_cnf_storage())


def test_variables_named_like_the_operators_build_the_same_store(engine):
    # the container reads clauses from the expression's text, where Or( and And( open operators
    _, plain = _operator_names_store(engine, "p", "q")
    for first, second in (("Or", "And"), ("And", "Or"), ("Or", "q")):
        m, clauses = _operator_names_store(engine, first, second)
        assert clauses == plain, (first, second)
    assert engine.run()[0] == 10
    values = engine.values("Or")[:2] + engine.values("q")[:2]
    assert (values[0] or values[3]) and values[1] == values[2] and values[0] + values[1] + 2 * values[2] \
        + values[3] >= 2


@pytest.mark.parametrize("road", ROADS, ids=ROAD_IDS)
@pytest.mark.parametrize("stage, patch", [
    ("compile", lambda monkeypatch: monkeypatch.setattr(checked, "compile", _no_memory, raising=False)),
    ("syntax tree", lambda monkeypatch: monkeypatch.setattr(statements.ast, "parse", _no_memory)),
    # a long text whose compile would not fit is refused before it is compiled
    ("memory left", lambda monkeypatch: (monkeypatch.setattr(checked, "_SIZE_CHECKED", 0),
                                         monkeypatch.setattr(checked, "memory_left", lambda: 10 ** 4),
                                         monkeypatch.setattr(checked, "compile", _not_asked, raising=False),
                                         monkeypatch.setattr(statements.ast, "parse", _not_asked))),
    ("encode", lambda monkeypatch: monkeypatch.setattr(formulapb.pb, "pb2cnf", _no_memory)),
])
def test_a_statement_that_needs_more_memory_than_is_left_says_so(engine, monkeypatch, stage, patch, road):
    if stage == "syntax tree" and not road or stage == "encode" and road:
        pytest.skip("the road makes no syntax tree" if stage == "syntax tree" else "the road encodes in the engine")
    m, x = _model(engine, road, 40)
    # the patches go at the end of the block; the folder the test works in stays
    with monkeypatch.context() as patched:
        patch(patched)
        with pytest.raises(MemoryError) as error:
            m.add_constraint(SumIt([(k + 1) * x[k] for k in range(40)]) >= 20)
    if stage == "encode":
        # the encoder's own error travels on unchanged
        assert error.value.args == ()
    else:
        message = error.value.args[0]
        assert "nested" not in message and "too large to be compiled" in message, message
    # the model goes on
    m.add_constraint(x[0] | x[1])
    assert m.build_cnf() and engine.run()[0] == 10


def test_the_encoder_road_asks_for_its_syntax_tree_too(monkeypatch):
    text = "x(0).to_bx()" + " | x(0).to_bx()" * 100
    monkeypatch.setattr(checked, "_SIZE_CHECKED", 0)
    # room for the compile alone: the container road compiles, the encoder road is refused at once
    monkeypatch.setattr(checked, "memory_left", lambda: len(text) * checked.COMPILE_BYTES_PER_CHARACTER + 1)
    assert statements.compiled(text, {"x"}) is not None
    with pytest.raises(MemoryError, match="too large to be compiled"):
        statements.compiled(text, {"x"}, encoder=True)
    monkeypatch.setattr(checked, "memory_left", lambda: None)
    assert statements.compiled(text, {"x"}, encoder=True) is not None


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer maps far more than the limit")
def test_a_chain_too_large_for_the_address_limit_is_refused_before_it_takes_it(tmp_path):
    # a 300000-operand chain on the encoder road needs about 2.4 GB for its code and syntax tree; the child
    # may map 1.5 GB: refused when added, with the message, far below the limit
    script = tmp_path / "chain.py"
    script.write_text(textwrap.dedent("""
        import functools, operator, resource, sys
        resource.setrlimit(resource.RLIMIT_AS, (1500 * 2 ** 20, 1500 * 2 ** 20))
        import norlet.tesmire as tsm
        from castorel import Model
        man = tsm.manager()
        man.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
        m = Model(man, "h", use_formula_encoder=True)
        x = m.create_variables("x", i=1000)
        chain = functools.reduce(operator.or_, (x[k % 1000] for k in range(300000)))
        try:
            m.add_constraint(chain)
        except MemoryError as error:
            print(error)
        print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024)
    """))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=600, env=env)
    lines = out.stdout.splitlines()
    assert out.returncode == 0 and len(lines) == 2, out.stdout + out.stderr[-2000:]
    assert "is too large to be compiled in the memory left" in lines[0] and lines[0].startswith("Statement <bx.or_s(")
    assert int(lines[1]) < 1000, lines


def _not_asked(*args, **kwargs):
    raise AssertionError("compiled or parsed though it would not fit")


def _no_memory(*args, **kwargs):
    raise MemoryError()


# ---------------------------------------------------------------- encoder clauses numbered as arrays

def _array_store(engine, build):
    m = Model(engine.manager, "arrays")
    build(m, m.create_variables("x", k=40), m.create_variables("y", i=3, j=40))
    assert m.build_cnf()
    return list(m.get_cnf_storage().get_input_lits())


@pytest.mark.parametrize("build", [
    lambda m, x, y: m.add_constraint(SumIt([(k % 7 - 3) * x[k] for k in range(40)]) >= 5),
    # the statement's own clauses come before the encoder's
    lambda m, x, y: m.add_constraint((SumIt([(k + 1) * x[k] for k in range(40)]) <= 300) | (x[0] & ~x[3])),
    # one instance per row, each numbering its auxiliaries in its own block
    lambda m, x, y: m.add_constraint(SumIt([(j % 5 + 1) * y[m.get_indexes(["i"]), j] for j in range(40)]) >= 40,
                                     i=range(3)),
    lambda m, x, y: (m.add_constraint(SumIt([x[k] for k in range(40)]) <= 20),
                     m.add_constraint(SumIt([(k % 3 + 1) * x[k] for k in range(40)]) >= 30)),
], ids=["sum", "own clauses first", "for-all", "two sums"])
def test_encoder_clauses_numbered_as_arrays_make_the_same_store(engine, monkeypatch, build):
    from castorel.core import dumper
    calls = []  # the parts of each instance
    numbered = dumper._numbered_clauses
    monkeypatch.setattr(dumper, "_numbered_clauses", lambda *a: calls.append(list(numbered(*a))) or calls[-1])
    monkeypatch.setattr(dumper, "_ARRAY_ROWS", 7)
    fast = _array_store(engine, build)
    assert calls and all(any(hasattr(part, "dtype") for part in parts) for parts in calls)
    monkeypatch.setattr(dumper, "_ARRAY_CLAUSES", 10 ** 9)
    calls.clear()
    one_by_one = _array_store(engine, build)
    assert calls and not any(hasattr(part, "dtype") for parts in calls for part in parts)
    assert fast == one_by_one
    assert engine.run()[0] == 10
