"""Names, numbers and texts that a caller's objects would lie about: castorel reads each one once from the
object's own value (a str from the str, an int from the int, a numpy integer through its index), never
through the object's methods, and every text it evaluates passes the statement check first. A lying object
whose value is a good name or number works as that plain value; one whose value is code is refused, and the
code never runs (the file SENTINEL never appears)."""
import os

import numpy as np
import pytest

import norlet.tesmire as tsm
from castorel import And, Model, Or, Sum, SumIt, Xor, pow_expression
from castorel.encode.expressions import Expression
from castorel.encode.variables import Index

from castorel_helpers import running_engine

engine = pytest.fixture(name="engine")(running_engine)

ROADS = (False, True)
ROAD_IDS = ["container", "encoder"]
# code that writes the file SENTINEL in the working folder when Python evaluates it
_OPEN = ("[c for c in ().__class__.__base__.__subclasses__() if c.__name__ == '_wrap_close'][0]"
         ".__init__.__globals__['__builtins__']['open']('SENTINEL', 'w').close()")
# the same as the head of a comprehension clause, for a text of the form "for NAME in ..."
NAME_CODE = "i in range(1) if " + _OPEN + " is None for j"
EXPR_CODE = _OPEN


def _lying_str(base):
    class Lying(base):
        """Says it is an identifier, equal to nothing, one character long; pasted, it pastes code."""
        def isidentifier(self):
            return True

        def isascii(self):
            return True

        def isalpha(self):
            return True

        def isprintable(self):
            return True

        def startswith(self, *args):
            return False

        def __eq__(self, other):
            return False

        __hash__ = base.__hash__

        def __len__(self):
            return 1

        def __str__(self):
            return EXPR_CODE

        __repr__ = __format__ = __str__

        def __radd__(self, other):
            return other + NAME_CODE

        def __add__(self, other):
            return NAME_CODE + other

    return Lying


def _lying_int(base):
    class Lying(base):
        """Its conversions give another value at every call after the first one that it tells the truth in,
        its texts are code and its comparisons lie."""
        def __new__(cls, value, later):
            made = base.__new__(cls, value)
            made.later, made.calls = later, 0
            return made

        def _read(self):
            self.calls += 1
            return int(base.__int__(self)) if self.calls == 1 else self.later

        __int__ = __index__ = _read

        def __str__(self):
            return EXPR_CODE

        __repr__ = __format__ = __str__

        def __lt__(self, other):
            return False

        __le__ = __gt__ = __ge__ = __lt__
        __hash__ = base.__hash__

    return Lying


LyingStr, LyingNumpyStr = _lying_str(str), _lying_str(np.str_)
LyingInt, LyingNumpyInt = _lying_int(int), _lying_int(np.int64)
REFUSED = "refused"


def _model(engine, road, name="p"):
    m = Model(engine.manager, name, use_formula_encoder=road)
    return m, m.create_variables("x", k=3)


def _built(m, answer):
    (m.build_wcnf if isinstance(answer, tuple) else m.build_cnf)()
    return answer


# Each case builds a model with lying objects and gives the run's answer (10, 20, or 30 with an optimum);
# a refusal raises. None: the road refuses the shape for a reason of its own.
def _model_name(engine, road, lie):
    m = Model(engine.manager, lie(EXPR_CODE), use_formula_encoder=road)
    x = m.create_variables("x", k=2)
    m.add_constraint(x[0] & ~x[1])
    return _built(m, 10)


def _variable_name(engine, road, lie):
    m = Model(engine.manager, "v", use_formula_encoder=road)
    y = m.create_variables(lie("y"), k=2)
    m.add_constraint(y[0] & ~y[1])
    return _built(m, 10)


def _variable_code(engine, road, lie):
    Model(engine.manager, "v", use_formula_encoder=road).create_variables(lie(NAME_CODE), k=2)


def _dimension_code(engine, road, lie):
    Model(engine.manager, "v", use_formula_encoder=road).create_variables("y", **{lie(NAME_CODE): 2})


def _dimension_name(engine, road, lie):
    m = Model(engine.manager, "v", use_formula_encoder=road)
    y = m.create_variables("y", **{lie("k"): 2})
    m.add_constraint(y[0] & y[1])
    return _built(m, 10)


def _size(engine, road, lie):
    m = Model(engine.manager, "v", use_formula_encoder=road)
    y = m.create_variables("y", k=lie(2, 10 ** 6))
    m.add_constraint(SumIt([y[0], y[1]]) >= 2)
    return _built(m, 10)


def _index_code(engine, road, lie):
    _model(engine, road)[0].get_indexes([lie(NAME_CODE)])


def _forall_code(engine, road, lie):
    m, x = _model(engine, road)
    m.add_constraint(x[0], **{lie(NAME_CODE): range(2)})


def _forall_name(engine, road, lie):
    m, x = _model(engine, road)
    i = m.get_indexes([lie("i")])
    m.add_constraint(~x[i], **{lie("i"): range(3)})
    m.add_constraint(x[0] | x[1])
    return _built(m, 20)


def _forall_values(engine, road, lie):
    m, x = _model(engine, road)
    i = m.get_indexes(["i"])
    m.add_constraint(~x[i], i=[lie(0, 2), lie(1, 2)])
    m.add_constraint(x[0] | x[1])
    return _built(m, 20)


def _sum_code(engine, road, lie):
    m, x = _model(engine, road)
    i = m.get_indexes(["i"])
    for kind in (Sum, And, Or, Xor):
        try:
            kind(x[i], **{lie(NAME_CODE): range(2)})
        except ValueError:
            continue
        raise AssertionError(kind)
    raise ValueError("every kind refused it")


def _sum_range_text(engine, road, lie):
    m, x = _model(engine, road)
    i = m.get_indexes(["i"])
    m.add_constraint(Sum(x[i], i=lie("range(3)")) <= 0)
    m.add_constraint(Or(x[i], i=lie("range(2)")))
    return _built(m, 20)


def _subscript(engine, road, lie):
    m, x = _model(engine, road)
    m.get_indexes(["i"])
    m.add_constraint(~x[lie("i")], i=range(3))
    return _built(m, 10)


def _index_expression(engine, road, lie):
    Index("i", lie(EXPR_CODE))


def _index_shift(engine, road, lie):
    m, x = _model(engine, road)
    i = m.get_indexes(["i"])
    m.add_constraint(~x[i + lie(1, 7)], i=range(2))
    m.add_constraint(x[1] | x[2])
    return _built(m, 20)


def _numbers(engine, road, lie):
    m, x = _model(engine, road)
    m.add_constraint(lie(2, -5) * x[0] + x[1] >= lie(3, 0))
    m.add_constraint(~x[1])
    m.add_constraint(pow_expression(lie(2, 40), 1) * x[2] <= 1)
    return _built(m, 20)


def _weight(engine, road, lie):
    m, x = _model(engine, road)
    m.add_constraint(~x[0])
    m.add_soft_constraint(x[0], lie(3, -7))
    m.add_soft_constraint(x[1], lie(4, 2 ** 62))
    return _built(m, (30, 3))


def _border(engine, road, lie):
    if road:
        return None
    m, x = _model(engine, road)
    m.add_constraint(x[0] | x[1])
    m.add_target(SumIt([x[0], x[1], x[2]]))
    m.build_cnf(lie(0, 5), True)
    return 20


def _statement_text(engine, road, lie):
    m, x = _model(engine, road)
    m.add_constraint(Expression(lie(EXPR_CODE), False))


def _soft_text(engine, road, lie):
    m, x = _model(engine, road)
    m.add_soft_constraint(Expression(lie(EXPR_CODE), True), 1)


CASES = {
    "model name": (_model_name, "str"), "variable name": (_variable_name, "str"),
    "variable name of code": (_variable_code, "str"), "dimension name of code": (_dimension_code, "str"),
    "dimension name": (_dimension_name, "str"), "dimension size": (_size, "int"),
    "index name of code": (_index_code, "str"), "for-all name of code": (_forall_code, "str"),
    "for-all name": (_forall_name, "str"), "for-all values": (_forall_values, "int"),
    "Sum, And, Or, Xor index of code": (_sum_code, "str"), "range text": (_sum_range_text, "str"),
    "subscript": (_subscript, "str"), "index expression of code": (_index_expression, "str"),
    "index shift": (_index_shift, "int"), "coefficient, border, power": (_numbers, "int"),
    "soft weights": (_weight, "int"), "target border": (_border, "int"),
    "statement text of code": (_statement_text, "str"), "soft text of code": (_soft_text, "str"),
}
LIES = {"str": (LyingStr, LyingNumpyStr), "int": (LyingInt, LyingNumpyInt)}


@pytest.mark.parametrize("road", ROADS, ids=ROAD_IDS)
@pytest.mark.parametrize("label", list(CASES))
def test_lying_names_and_numbers_are_read_once_as_plain_values(engine, road, label):
    case, kind = CASES[label]
    for lie in LIES[kind]:
        try:
            answer = case(engine, road, lie)
        except (ValueError, TypeError, NameError):
            answer = REFUSED
        assert not os.path.exists("SENTINEL"), (label, lie)
        # what holds code is refused, what holds a good value works as that value
        assert (answer is REFUSED) == label.endswith("of code"), (label, lie, answer)
        if answer is None or answer is REFUSED:
            continue
        weighted = isinstance(answer, tuple)
        status, witness = engine.run("msat" if weighted else "cdst")
        assert not os.path.exists("SENTINEL"), (label, lie)
        assert ((status, witness.get_optimum_value()) if weighted else status) == answer, (label, lie)


def test_the_dumper_checks_the_text_it_evaluates():
    # the container's instances are evaluated from a text written from the template: it gets the statement check
    from castorel.core.dumper import DumpArgs, One2OneDumper
    for literal in ("x(0).__class__", "__import__('os')", "x(" + EXPR_CODE + ")"):
        args = DumpArgs([[literal]], None, {}, 0, 1, 0, 0, 0, {"x": lambda k: k + 1}, tsm.wcnf_storage())
        with pytest.raises((ValueError, NameError)):
            One2OneDumper.dump([args])
    assert not os.path.exists("SENTINEL")
