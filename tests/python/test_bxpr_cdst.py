"""Expression satisfiability against CDST through the manager."""
import random

import pytest

import norlet.tesmire as tsm
import norlet.tesmire.bxpr as bx


def _clauses(cnf):
    """Clauses of a CNF expression as lists of literal texts."""
    if isinstance(cnf, bx.One):
        return []
    if isinstance(cnf, bx.Zero):
        return [[]]
    parts = cnf.get_args() if isinstance(cnf, bx.And) else [cnf]
    return [[str(x) for x in (p.get_args() if isinstance(p, bx.Or) else [p])] for p in parts]


def _cdst_status(clauses):
    names = {}
    store = tsm.wcnf_storage()
    for clause in clauses:
        lits = []
        for text in clause:
            name = text[1:] if text.startswith("~") else text
            var = names.setdefault(name, len(names) + 1)
            lits.append(-var if text.startswith("~") else var)
        store.add_clause(lits)
    store.set_variable_count(max(len(names), 1))
    store.set_clause_count(len(clauses))
    m = tsm.manager()
    m.init({"c": "(no)"})
    m.set_params({"cdst.algorithm_enable": "true"})
    m.set_input_cnf_storage(store)
    status = m.run()
    m.stop()
    return status


def _random_expr(rng, vars_, depth):
    if depth == 0 or rng.random() < 0.2:
        v = rng.choice(vars_)
        return ~v if rng.random() < 0.5 else v
    op = rng.choice([bx.or_, bx.and_, bx.xor_, bx.eq, bx.nand, bx.nor])
    return op([_random_expr(rng, vars_, depth - 1) for _ in range(rng.randint(2, 3))])


def _random_3sat(rng, vars_, ratio=4.26):
    clauses = [bx.or_([(~v if rng.random() < 0.5 else v) for v in rng.sample(vars_, 3)])
               for _ in range(int(ratio * len(vars_)))]
    return bx.and_(clauses)


@pytest.mark.parametrize("kind", ["random", "3sat"])
def test_sat_agrees_with_cdst(kind):
    rng = random.Random(7 if kind == "random" else 11)
    answers = set()
    for _ in range(25):
        ctx = bx.Context()
        vars_ = [ctx.get_var(f"v{i}") for i in range(rng.randint(20, 80))]
        e = _random_expr(rng, vars_, 6) if kind == "random" else _random_3sat(rng, vars_)
        satisfiable, point = e.sat()
        t = e.tseytin(ctx, "t")
        status = _cdst_status(_clauses(t))
        assert status == (10 if satisfiable else 20)
        answers.add(satisfiable)
        if satisfiable:
            assert isinstance(e.restrict(point), bx.One)
        # An expression is equivalent to itself and not to its negation.
        assert e.equiv(e) and not e.equiv(~e)
    assert answers == {True, False} or kind == "random"
