"""pbct: WeightedLit, PBConstraint and SimplePBConstraint."""

import pytest

import norlet.tesmire.pbct as pb

W = pb.WeightedLit
C = pb.Comparator_type
T = pb.PBTYPE


def terms(c):
    return [(w.lit, w.weight) for w in c.get_weighted_literals()]


# ---------------------------------------------------------------- WeightedLit

@pytest.mark.parametrize("args, lit, weight, text", [
    ((), 0, 0, "0 0"),
    ((5, 3), 5, 3, "3 5"),
    ((-5, 3), -5, 3, "3 -5"),
    ((5, -3), 5, -3, "-3 ~5"),
    ((-2**31, 2**63 - 1), -2**31, 2**63 - 1, f"{2**63 - 1} {-2**31}"),
    ((-2**31, -2**63), -2**31, -2**63, f"{-2**63} ~{-2**31}"),
])
def test_weighted_lit_construction_and_text(args, lit, weight, text):
    w = W(*args)
    assert (w.lit, w.weight) == (lit, weight)
    assert str(w) == repr(w) == text
    assert w.to_string("t=") == "t=" + text
    copy = W(w)
    copy.weight = 11
    assert w.weight == weight and copy.lit == lit


@pytest.mark.parametrize("args", [(2**31, 1), (1, 2**63), (1.0, 1), (None,), ("1", 2), (1,)])
def test_weighted_lit_refusals(args):
    with pytest.raises(TypeError):
        W(*args)


def test_weighted_lit_comparisons():
    assert W(3, 1) == W(3, 7) and not (W(3, 1) != W(3, 7))
    assert W(3, 1) < W(4, -9) and W(4, 0) > W(3, 5) and not (W(3, 1) < W(3, 0))
    assert not (W(3, 1) == 3) and W(3, 1) != 3
    assert not (W(3, 1) == None) and W(3, 1) != None  # noqa: E711
    with pytest.raises(TypeError):
        W(3, 1) < 3  # noqa: B015
    with pytest.raises(TypeError):
        hash(W(1, 1))
    assert [w.lit for w in sorted([W(2, 0), W(-1, 0), W(-3, 0)])] == [-3, -1, 2]


@pytest.mark.parametrize("predicate, a, b, expected", [
    ("comp_variable_asc", (9, 1), (1, 2), True),
    ("comp_variable_asc", (9, 2), (1, 2), False),
    ("comp_variable_des", (1, 5), (9, 2), True),
    ("comp_variable_des", (1, 2), (9, 2), False),
    ("comp_variable_des_var", (-5, 1), (3, 9), True),
    ("comp_variable_des_var", (-3, 1), (3, 9), False),
])
def test_weighted_lit_predicates(predicate, a, b, expected):
    assert getattr(W, predicate)(W(*a), W(*b)) is expected


# ---------------------------------------------------------------- PBConstraint

LITS = [W(1, 1), W(-2, 3)]


@pytest.mark.parametrize("args, comparator, leq, geq, text", [
    ((), C.LEQ, 0, 0, " <= 0"),
    ((LITS, C.LEQ, 4), C.LEQ, 4, 0, "+x1+3x-2 <= 4"),
    ((LITS, C.GEQ, 2), C.GEQ, 0, 2, "+x1+3x-2 >= 2"),
    ((LITS, C.BOTH, 5), C.BOTH, 5, 5, "5 <= +x1+3x-2 <= 5"),
    ((LITS, C.BOTH, 4, 2), C.BOTH, 4, 2, "2 <= +x1+3x-2 <= 4"),
    ((LITS, C.BOTH, 2, 7), C.BOTH, 2, 7, "7 <= +x1+3x-2 <= 2"),
    ((LITS, C.LEQ, 4, 3), C.LEQ, 4, 3, "+x1+3x-2 <= 4"),
    (([W(1, -1), W(2, 0), W(3, 2**40)], C.GEQ, -1), C.GEQ, 0, -1, f"-1x10x2+{2**40}x3 >= -1"),
    (([], C.BOTH, 1), C.BOTH, 1, 1, "1 <=  <= 1"),
])
def test_constraint_constructors_and_texts(args, comparator, leq, geq, text):
    c = pb.PBConstraint(*args)
    assert c.get_comparator() == comparator and (c.get_leq(), c.get_geq()) == (leq, geq)
    assert repr(c) == text
    assert c.to_string2("r: ") == "r: " + text
    expected_terms = "".join(f"[{w.lit}, {w.weight}]  " for w in (args[0] if args else []))
    assert str(c) == expected_terms and c.to_string("") == expected_terms
    assert c.get_conditionals() == []


def test_constraint_term_text_example():
    assert str(pb.PBConstraint(LITS, C.LEQ, 4)) == "[1, 1]  [-2, 3]  "


def test_constraint_setters_halves_and_sums():
    c = pb.PBConstraint(LITS, C.LEQ, 5)
    c.set_comparator(C.GEQ)
    assert c.get_geq() == 0 and repr(c).endswith(" >= 0")
    c.set_geq(-3)
    assert c.get_comparator() == C.GEQ and c.get_leq() == 5
    both = pb.PBConstraint(LITS, C.BOTH, 7, 2)
    both.add_conditionals([4, -5])
    half = both.get_leq_constraint()
    assert (half.get_comparator(), half.get_leq(), half.get_geq()) == (C.LEQ, 7, 0)
    assert terms(half) == terms(both) and half.get_conditionals() == [4, -5]
    other = both.get_geq_constraint()
    assert (other.get_comparator(), other.get_leq(), other.get_geq()) == (C.GEQ, 0, 2)
    half.set_leq(1)
    half.add_conditional(9)
    assert both.get_leq() == 7 and both.get_conditionals() == [4, -5]
    sums = pb.PBConstraint([W(1, 3), W(2, -2), W(3, 0), W(4, -1)], C.LEQ, 0)
    assert (sums.get_min_sum(), sums.get_max_sum(), sums.get_n()) == (-3, 3, 4)
    empty = pb.PBConstraint()
    assert (empty.get_min_sum(), empty.get_max_sum(), empty.get_n()) == (0, 0, 0)
    assert pb.PBConstraint([W(1, 1), W(1, 1)], C.LEQ, 1).get_n() == 2


def test_constraint_conditionals_and_copies():
    c = pb.PBConstraint(LITS, C.LEQ, 4)
    c.add_conditionals([])
    assert c.get_conditionals() == []
    c.clear_conditionals()
    c.add_conditional(3)
    c.add_conditional(3)
    c.add_conditionals(x for x in (-1,))
    assert c.get_conditionals() == [3, 3, -1]
    first, second = c.weighted_literals(), c.get_weighted_literals()
    assert first == second and first[0] is not second[0]
    first[0].weight = 100
    first.append(W(9, 9))
    assert terms(c) == [(1, 1), (-2, 3)]
    copy = pb.PBConstraint(c)
    copy.add_conditional(8)
    assert c.get_conditionals() == [3, 3, -1] and copy.get_conditionals() == [3, 3, -1, 8]
    c.clear_conditionals()
    assert c.get_conditionals() == []


@pytest.mark.parametrize("call", [
    lambda: pb.PBConstraint(None),
    lambda: pb.PBConstraint().set_comparator(None),
    lambda: pb.PBConstraint().set_comparator(0),
    lambda: pb.PBConstraint(LITS, 0, 1),
    lambda: pb.PBConstraint([1, 2], C.LEQ, 1),
    lambda: pb.PBConstraint([W(1, 1), None], C.LEQ, 1),
    lambda: pb.PBConstraint(LITS, C.LEQ, 2**63),
    lambda: pb.PBConstraint(LITS, C.LEQ, 1.0),
    lambda: pb.PBConstraint().add_conditional(2**31),
    lambda: pb.PBConstraint().add_conditionals([1, 2.0]),
    lambda: pb.PBConstraint().add_conditionals("12"),
])
def test_constraint_refusals(call):
    with pytest.raises(TypeError):
        call()


# ---------------------------------------------------------------- SimplePBConstraint

@pytest.mark.parametrize("args, type_, leq, geq, max_sum, max_weight, text", [
    ((), T.DONTCARE, 0, 0, 0, 0, "DONTCARE\n"),
    ((9, 5, T.PB, [W(1, 2), W(-3, 5)], C.LEQ, 4), T.PB, 4, 0, 9, 5, "[1, 2]  [-3, 5]  "),
    ((9, 5, T.DONTCARE, [W(1, 2), W(-3, 5)], C.LEQ, 4), T.DONTCARE, 4, 0, 9, 5, "DONTCARE\n[1, 2]  [-3, 5]  "),
    ((1, 1, T.AMK, [W(1, 1)], C.BOTH, 5), T.AMK, 5, 5, 1, 1, "[1, 1]  "),
    ((1, 1, T.AMK, [W(1, 1)], C.GEQ, 5), T.AMK, 0, 5, 1, 1, "[1, 1]  "),
    ((100, 1, T.AMO, [], C.GEQ, 7, 3), T.AMO, 7, 3, 100, 1, ""),
])
def test_simple_constraint(args, type_, leq, geq, max_sum, max_weight, text):
    c = pb.SimplePBConstraint(*args)
    assert c.get_type() == type_ and (c.get_leq(), c.get_geq()) == (leq, geq)
    assert (c.get_max_sum(), c.get_max_weight()) == (max_sum, max_weight)
    assert str(c) == repr(c) == text and c.to_string(">") == ">" + text
    copy = pb.SimplePBConstraint(c)
    assert (copy.get_type(), copy.get_max_sum(), str(copy)) == (type_, max_sum, text)
    plain = pb.PBConstraint(c)
    assert type(plain) is pb.PBConstraint and (plain.get_leq(), plain.get_geq()) == (leq, geq)
    assert plain.get_max_sum() == sum(w.weight for w in c.get_weighted_literals() if w.weight >= 0)


def test_simple_constraint_from_incremental_one_and_refusals():
    inc = pb.IncSimplePBConstraint(3, 2, 1, T.PB, [W(1, 2)], C.LEQ, 2)
    inc.add_conditional(5)
    simple = pb.SimplePBConstraint(inc)
    assert type(simple) is pb.SimplePBConstraint
    assert (simple.get_type(), simple.get_max_sum(), simple.get_max_weight()) == (T.PB, 3, 2)
    assert simple.get_conditionals() == [5] and terms(simple) == [(1, 2)]
    for call in (lambda: pb.SimplePBConstraint(None),
                 lambda: pb.SimplePBConstraint(1, 1, 0, [W(1, 1)], C.LEQ, 1),
                 lambda: pb.SimplePBConstraint(1, 1, T.PB, [W(1, 1)], 0, 1),
                 lambda: pb.SimplePBConstraint(pb.PBConstraint())):
        with pytest.raises(TypeError):
            call()


def test_simple_constraint_prints(capfd):
    import norlet.tesmire as tsm
    m = tsm.manager()
    assert m.init({})
    import ctypes
    ctypes.CDLL(None).fflush(None)
    capfd.readouterr()
    pb.SimplePBConstraint().print(True)
    pb.SimplePBConstraint().print_nonl(False)
    pb.PBConstraint.print(pb.SimplePBConstraint(), False)
    ctypes.CDLL(None).fflush(None)
    lines = [line for line in capfd.readouterr().out.splitlines() if "|[pbct] " in line]
    m.stop()
    assert lines[0].endswith("{ERROR}|[pbct] DONTCARE")
    assert lines[1].endswith("{INFOR}|[pbct] DONTCARE ")
    assert lines[2].endswith("{INFOR}|[pbct] DONTCARE")
