"""The formula encoder from Python: declared arrays and constraint texts in the
modelling package's shapes become a weighted clause store that CDST solves;
the semantics of each text form against its truth table; failing texts make
generate_cnf False while the other constraints keep their clauses."""

import gc
import itertools
import pathlib

import pytest

import norlet.tesmire as tsm
from sat_helpers import hard_clauses

QUIET = {"log_console_enable": "false", "cdst.algorithm_enable": "true"}


@pytest.fixture
def manager():
    m = tsm.manager()
    assert m.init(dict(QUIET))
    yield m
    m.stop()
    del m
    gc.collect()


def encoder(manager, params=None, name="model"):
    if params:
        manager.set_params(params)
    e = manager.create_formula_encoder(name)
    assert e is not None
    return e


def solve(clauses, nvars, units=()):
    s = tsm.cnf_storage()
    for c in clauses:
        s.add_clause(list(c))
    for u in units:
        s.add_clause([u])
    if any(len(c) == 0 for c in clauses):
        return 20, None
    s.set_variable_count(max(nvars, 1))
    s.set_clause_count(len(clauses) + len(units))
    m = tsm.manager()
    m.init(dict(QUIET))
    m.set_input_cnf_storage(s)
    status = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.cdst)
    values = list(wd.get_witness()) if status == 10 else None
    m.stop()
    del m
    gc.collect()
    return status, values


def element_values(e, values, prefix):
    names = e.get_var_mapping().get_var_map()
    truth = {abs(v): v > 0 for v in values}
    return {n: truth.get(s, False) for n, s in names.items() if n.startswith(prefix + "[")}


def queens_texts(n):
    out = []
    rng = f"range(0, {n})"
    out.append((f"bx.or_s([x[i, j] for j in {rng}])", f"Foralls: {{'i': {rng}}}"))
    out.append((f"FormulaPB(Sum(*[x[i, j] for j in {rng}]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
                f"Foralls: {{'i': {rng}}}"))
    out.append((f"FormulaPB(Sum(*[x[i, j] for i in {rng}]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
                f"Foralls: {{'j': {rng}}}"))
    for d in range(1, n):
        f = f"Foralls: {{'i': range(0, {n - d}), 'j': range(0, {n - d})}}"
        out.append((f"bx.impl_s(x[i, j], ~x[i + {d}, j + {d}])", f))
        out.append((f"bx.impl_s(x[i, j + {d}], ~x[i + {d}, j])", f))
    return out


def test_eight_queens_through_cdst(manager):
    e = encoder(manager, name="queens")
    assert manager.get_formula_encoder("queens") is e and manager.get_formula_encoder("other") is None
    e.create_variables("x", [8, 8])
    for text, foralls in queens_texts(8):
        e.add_constraint(text, foralls)
    assert e.generate_cnf() is True
    store = e.get_cnf_storage()
    manager.set_input_cnf_storage(store)
    assert manager.run() == 10
    wd = manager.get_witness_data(tsm.algorithm_type.cdst)
    vals = element_values(e, list(wd.get_witness()), "x")
    queens = [tuple(map(int, n[2:-1].split(","))) for n, v in vals.items() if v]
    assert len(queens) == 8
    assert len({r for r, _ in queens}) == 8 and len({c for _, c in queens}) == 8
    assert len({r - c for r, c in queens}) == 8 and len({r + c for r, c in queens}) == 8


def test_pigeonhole_as_texts_is_unsatisfiable(manager):
    e = encoder(manager)
    e.create_variables("p", [5, 4])
    e.add_constraint("bx.or_s([p[i, h] for h in range(0, 4)])", "Foralls: {'i': range(0, 5)}")
    e.add_constraint("FormulaPB(Sum(*[p[i, h] for i in range(0, 5)]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
                     "Foralls: {'h': range(0, 4)}")
    assert e.generate_cnf()
    manager.set_input_cnf_storage(e.get_cnf_storage())
    assert manager.run() == 20


def test_soft_constraints_carry_their_weights_and_save_back(manager, tmp_path):
    e = encoder(manager)
    e.create_variables("y", [3])
    e.add_constraint("bx.or_s([y[i] for i in range(0, 3)])", "Foralls: {}")
    e.add_soft_constraint("~y[i]", "Foralls: {'i': range(0, 3)}", 7, False)
    e.add_soft_constraint("y[0]", "Foralls: {}", 2, True)  # min: the negation
    assert e.generate_cnf()
    store = e.get_cnf_storage()
    soft = sorted((c.weight, tuple(c.lits)) for c in store.get_soft_clauses())
    assert soft == sorted([(7.0, (-1,)), (7.0, (-2,)), (7.0, (-3,)), (2.0, (-1,))])
    assert hard_clauses(store) == [[1, 2, 3]]
    assert store.save_to_file(str(tmp_path / "w"), tsm.input_sat_format.wcnf, None)
    text = (tmp_path / "w.wcnf").read_text()
    back = tsm.wcnf_storage()
    lines = [ln.split() for ln in text.splitlines() if ln and ln[0] not in "cp"]
    # Read the written lines back: the same soft clauses and weights.
    read_soft = sorted((float(ln[0]), tuple(int(x) for x in ln[1:-1])) for ln in lines if ln[0] != "h" and
                       not ln[0].startswith("h"))
    assert [s for s in read_soft if s[0] < 100] == soft
    del back


# Declared: y[4] (1-4). Each text is checked over all 16 assignments of y.
SEMANTIC = [
    ("bx.or_s([y[0], y[1]])", "Foralls: {}", lambda y: y[0] or y[1]),
    ("bx.and_s([y[0], ~y[1]])", "Foralls: {}", lambda y: y[0] and not y[1]),
    ("bx.xor_s([y[0], y[1], y[2]])", "Foralls: {}", lambda y: (y[0] ^ y[1] ^ y[2])),
    ("bx.eq_s([y[0], y[3]])", "Foralls: {}", lambda y: y[0] == y[3]),
    ("bx.impl_s(y[0], y[1])", "Foralls: {}", lambda y: (not y[0]) or y[1]),
    ("bx.ite_s(y[0], y[1], y[2])", "Foralls: {}", lambda y: y[1] if y[0] else y[2]),
    ("FormulaPB(Sum(*[y[i] for i in range(0, 4)]), pb.Comparator_type.LEQ, 2).to_bx(manager)", "Foralls: {}",
     lambda y: sum(y) <= 2),
    ("FormulaPB(Sum(*[y[i] for i in range(0, 4)]), pb.Comparator_type.GEQ, 3).to_bx(manager)", "Foralls: {}",
     lambda y: sum(y) >= 3),
    ("FormulaPB(Sum(y[0], y[1], y[2]), pb.Comparator_type.BOTH, 1)", "Foralls: {}", lambda y: y[0] + y[1] + y[2] == 1),
    ("bx.and_s(y[0] + y[1] + y[2] > 1, bx.ONE())", "Foralls: {}", lambda y: y[0] + y[1] + y[2] > 1),
    ("bx.and_s(y[0] + y[1] + y[2] < 1, bx.ONE())", "Foralls: {}", lambda y: y[0] + y[1] + y[2] < 1),
    ("bx.impl_s(y[3], y[0] + y[1] == 1)", "Foralls: {}", lambda y: (not y[3]) or y[0] + y[1] == 1),
    ("Sum(*[y[i] for i in range(1, 3)])", "Foralls: {}", lambda y: y[1] and y[2]),
    ("~y[2]", "Foralls: {}", lambda y: not y[2]),
    ("y[3]", "Foralls: {}", lambda y: y[3]),
    ("y[i]", "Foralls: {'i': [1, 3]}", lambda y: y[1] and y[3]),
    ("bx.or_s([y[i + 1] for i in range(0, 2)])", "Foralls: {}", lambda y: y[1] or y[2]),
    ("bx.impl_s(y[i], y[i + 1])", "Foralls: {'i': range(0, 3)}",
     lambda y: all((not y[i]) or y[i + 1] for i in range(3))),
    ("bx.or_s([y[i] for i in range(0, 0)])", "Foralls: {}", lambda y: False),
]


@pytest.mark.parametrize("simplify, tseytin", [("false", "true"), ("true", "true"), ("true", "false")])
def test_each_text_form_has_the_intended_truth_table(manager, simplify, tseytin):
    for text, foralls, truth in SEMANTIC:
        e = encoder(manager, {"encd.enable_simplification": simplify, "encd.enable_tseytin": tseytin})
        e.create_variables("y", [4])
        e.add_constraint(text, foralls)
        ok = e.generate_cnf()
        if not ok:
            # Without Tseytin only texts whose template is not in clause form fail.
            assert tseytin == "false", text
            continue
        store = e.get_cnf_storage()
        clauses = hard_clauses(store)
        nvars = store.get_variable_count()
        for bits in itertools.product([False, True], repeat=4):
            units = [(k + 1) if b else -(k + 1) for k, b in enumerate(bits)]
            status, _ = solve(clauses, max(nvars, 4), units)
            assert (status == 10) == bool(truth(bits)), (text, bits, simplify, tseytin)


def test_empty_range_or_is_unsatisfiable(manager):
    e = encoder(manager)
    e.create_variables("y", [4])
    e.add_constraint("bx.or_s([y[0], y[1]])", "Foralls: {}")
    e.add_constraint("bx.or_s([y[i] for i in range(0, 0)])", "Foralls: {}")
    assert e.generate_cnf()
    # the false constraint's contradiction on its own auxiliary (5), read alike by every solver
    assert hard_clauses(e.get_cnf_storage()) == [[1, 2], [5], [-5]]
    manager.set_input_cnf_storage(e.get_cnf_storage())
    assert manager.run() == 20


NO = "Foralls: {}"
FOR_I = "Foralls: {'i': range(0, 4)}"
FAILING = [
    ("bx.or_s([y[0], y[1]", NO),  # syntax error
    ("y[i] <= 1", FOR_I),
    ("bx.nand_s([y[0], y[1]])", NO),  # unknown bx function
    ("bx.or_s([z[0], y[1]])", NO),  # undeclared array
    ("y[i + 1]", FOR_I),  # past the end in the last iteration
    ("y[0]*y[1] <= 1", NO),
    ("bx.or_s([y[i] for i in range(n)])", NO),
    ("bx.or_s([y[i] for i in range(0, 9, 2)])", NO),
    ("Sum(y[i] for i in range(3))", NO),
    ("FormulaPB(Sum(y[0], y[1]), pb.Comparator_type.LEQ, 2147483648).to_bx(manager)", NO),
    ("bx.impl_s(y[0], y[1], y[2])", NO),
    ("bx.ite_s(y[0], y[1])", NO),
    ("y[0] + y[1] <= y[2]", NO),
    ("y[i - 1]", FOR_I),  # negative index in the first iteration
    ("y[0, 1]", NO),  # wrong index count
    ("y[i]", "Foralls: {'i': range(0, 9, 2)}"),  # rejected foralls entry
    ("y[2 / (i - i)]", FOR_I),  # zero divisor
]


def test_failing_texts_make_generate_false_and_keep_the_others(manager):
    for text, foralls in FAILING:
        e = encoder(manager)
        e.create_variables("y", [4])
        e.add_constraint("bx.or_s([y[2], y[3]])", "Foralls: {}")
        e.add_constraint(text, foralls)
        assert e.generate_cnf() is False, text
        assert hard_clauses(e.get_cnf_storage()) == [[3, 4]], text


def test_encoder_before_init_does_nothing(manager):
    e = tsm.formula_encoder()
    e.create_variables("y", [4])
    assert e.get_business_var_count() == 0
    assert e.get_var_mapping() is None
    assert e.generate_cnf() is False
    assert e.check_another_witness() is False


def test_store_is_identical_for_thread_counts(manager, tmp_path):
    texts = queens_texts(6)
    saved = []
    for threads, auto in [(1, "false"), (4, "false"), (16, "false"), (1, "true")]:
        t = str(threads)
        e = encoder(manager, {"encd.multithreading_auto": auto, "encd.generate_ast_threads": t,
                              "encd.checking_ast_threads": t, "encd.generate_forall_threads": t,
                              "encd.generate_template_threads": t, "encd.generate_constraint_threads": t})
        e.create_variables("x", [6, 6])
        for text, foralls in texts * 3:
            e.add_constraint(text, foralls)
        assert e.generate_cnf()
        path = tmp_path / f"s{threads}{auto}"
        assert e.get_cnf_storage().save_to_file(str(path), tsm.input_sat_format.cnf, None)
        saved.append(pathlib.Path(str(path) + ".cnf").read_text())
    assert all(s == saved[0] for s in saved)
    assert saved[0].count(" 0\n") > 100


def test_without_tseytin_only_clause_form_templates_pass(manager):
    rows = [("bx.or_s([y[0], ~y[1]])", True), ("bx.and_s([y[0], y[1]])", True), ("bx.impl_s(y[0], y[1])", False),
            ("bx.xor_s([y[0], y[1], y[2]])", False), ("bx.ite_s(y[0], y[1], y[2])", False)]
    for text, ok in rows:
        e = encoder(manager, {"encd.enable_tseytin": "false"})
        e.create_variables("y", [4])
        e.add_constraint(text, "Foralls: {}")
        assert e.generate_cnf() is ok, text


def test_dump_files_hold_exactly_the_appended_lines(manager):
    e = encoder(manager, {"encd.hard_constr_to_file": "true", "encd.soft_constr_to_file": "true"}, name="dumps")
    e.append_hard_constraint_str_to_file("bx.or_s([y[0], y[1]])", "Foralls: {}")
    e.append_soft_constraint_str_to_file("~y[i]", "Foralls: {'i': range(0, 2)}", 5, True)
    logs = list(pathlib.Path("logs").glob("*_hard_constr.txt"))
    assert len(logs) == 1
    assert logs[0].read_text() == "bx.or_s([y[0], y[1]])\nForalls: {}\n"
    (soft,) = pathlib.Path("logs").glob("*_soft_constr.txt")
    assert soft.read_text() == "~y[i]\nForalls: {'i': range(0, 2)}\n5\nmin = true\n"


def test_reset_keeps_declarations_and_drops_constraints(manager):
    e = encoder(manager)
    e.create_variables("y", [4])
    assert e.get_business_var_count() == 5
    e.add_constraint("bx.or_s([y[0], y[1]])", "Foralls: {}")
    e.reset()
    e.add_constraint("bx.or_s([y[2], y[3]])", "Foralls: {}")
    assert e.generate_cnf()
    assert hard_clauses(e.get_cnf_storage()) == [[3, 4]]
    # A second run without new constraints builds a store without clauses.
    assert e.generate_cnf()
    assert hard_clauses(e.get_cnf_storage()) == []
    assert e.get_model_name() == "model"
