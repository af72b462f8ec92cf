"""Log lines of the formula encoder for situations a caller can bring about:
elements that cannot be resolved (lone, in clauses, plain and complemented),
the inverse-map check of the debug mode, and eval files that cannot be read
whole."""

import gc
import os
import pathlib

import pytest

import norlet.tesmire as tsm

QUIET = {"log_console_enable": "false"}


def run_logged(tmp_path, params, body):
    """Runs body(manager) on a fresh manager; returns the encd message texts of its log."""
    m = tsm.manager()
    assert m.init(dict(QUIET, **params))
    result = body(m)
    m.stop()
    del m
    gc.collect()
    text = "".join(log.read_text() for log in pathlib.Path(tmp_path, "logs").glob("*.log"))
    lines = [ln.split("[encd] ", 1)[1] for ln in text.splitlines() if "[encd] " in ln]
    return result, lines


def one_constraint(text, foralls, dims=(4,)):
    def body(m):
        e = m.create_formula_encoder("messages")
        e.create_variables("x", list(dims))
        e.add_constraint(text, foralls)
        return e.generate_cnf()
    return body


FOR4 = "Foralls: {'i': range(0, 4)}"

UNRESOLVED = [
    # A lone element that names no element of its block, or no declared block.
    ("x(7)", "Foralls: {}", ["Compiling element array: invalid index for var: x(7)"]),
    ("x[0, 1]", "Foralls: {}", ["Compiling element array: invalid index for var: x(0,1)"]),
    ("w[0]", "Foralls: {}", ["Compiling element array: invalid index for var: w(0)"]),
    # Past the block's end in the last iteration: the iteration's own lines.
    ("x(i + 1)", FOR4, ["Invalid var index (-1)", "Generating constraint iteration (IS_VAR arg): invalid index for var: x(i+1)"]),
    ("~(x(i + 1).to_bx())", FOR4,
     ["Invalid var index (-1)", "Generating constraint iteration (IS_COMP arg): invalid index for var: x(i+1)"]),
    ("bx.or_s([x(i).to_bx(), x(i + 1).to_bx()])", FOR4,
     ["Invalid var index (-1)", "Generating constraint iteration (IS_VAR): invalid index for var: x(i+1)"]),
    ("bx.or_s([~(x(i).to_bx()), ~(x(i - 1).to_bx())])", FOR4,
     ["Invalid var index (-1)", "Generating constraint iteration (IS_COMP): invalid index for var: x(i-1)"]),
]


@pytest.mark.parametrize("text, foralls, expected", UNRESOLVED)
def test_unresolved_elements_are_named(tmp_path, text, foralls, expected):
    ok, lines = run_logged(tmp_path, {}, one_constraint(text, foralls))
    assert ok is False
    for line in expected:
        assert line in lines, (line, lines)
    assert "Constraint [0] failed: " + text in lines


INDEX_FAULTS = [
    # a counter that neither the foralls nor a range of the element binds
    ("x(k,j)", "Foralls: {'j': range(0, 2)}", "counter <k> in an index of <x> is bound nowhere"),
    ("FormulaPB(Sum(*[x(i,k).to_pb() for i in range(0, 2)]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
     "Foralls: {}", "counter <k> in an index of <x> is bound nowhere"),
    # an index operation that is not + - * /
    ("x(i % 2,j)", "Foralls: {'i': range(0, 4), 'j': range(0, 2)}", "Unknown operation (0) in arr element"),
]


@pytest.mark.parametrize("text, foralls, message", INDEX_FAULTS)
def test_index_faults_are_named_and_kept_as_the_last_error(tmp_path, text, foralls, message):
    def body(m):
        e = m.create_formula_encoder("faults")
        e.create_variables("x", [4, 2])
        e.add_constraint(text, foralls)
        e.add_constraint("bx.or_s([x(0,0).to_bx(), x(1,1).to_bx()])", "Foralls: {}")
        return e.generate_cnf(), e.get_last_error(), len(e.get_cnf_storage().get_input_lits())

    (ok, last, lits), lines = run_logged(tmp_path, {}, body)
    assert ok is False and message in lines and "Constraint [0]: " + message in lines
    assert last == "Constraint [0] failed: " + text + " (" + message + ")"
    # the other constraint still gives its clause
    assert lits == 3


PARSE_REFUSALS = [
    # (text, soft, the reason the last error gives after the text)
    ("bx.or_s([x(0).to_bx(), x(1).to_bx()", False, "syntax errors (2)"),
    ("x(0).to_bx() ^^ x(1)", False, "syntax errors (2)"),
    ("3 * (x(0).to_pb())", True, "unsupported element <3 * (x(0).to_pb())>"),
    ("x(0).to_pb() * x(1).to_pb()", True, "unsupported element <x(0).to_pb() * x(1).to_pb()>"),
    ("", False, "no formula in the text"),
    ("(" * 2500 + "x(0).to_bx()" + ")" * 2500, False, "nested too deeply (2501 levels)"),
]


@pytest.mark.parametrize("text, soft, reason", PARSE_REFUSALS, ids=lambda v: v[:24] if isinstance(v, str) else None)
def test_parse_refusals_keep_their_reason_as_the_last_error(tmp_path, text, soft, reason):
    def body(m):
        e = m.create_formula_encoder("refusals")
        e.create_variables("x", [4])
        if soft:
            e.add_soft_constraint(text, "Foralls: {}", 1, False)
        else:
            e.add_constraint(text, "Foralls: {}")
        e.add_constraint("bx.or_s([x(2).to_bx(), x(3).to_bx()])", "Foralls: {}")
        first = e.generate_cnf(), e.get_last_error(), len(e.get_cnf_storage().get_input_lits())
        # a later build of a good model leaves no stale reason behind
        good = m.create_formula_encoder("good")
        good.create_variables("x", [2])
        good.add_constraint("bx.or_s([x(0).to_bx(), x(1).to_bx()])", "Foralls: {}")
        return first, (good.generate_cnf(), good.get_last_error())

    ((ok, last, lits), again), lines = run_logged(tmp_path, {}, body)
    assert ok is False and last == "Constraint [0] failed: " + text + " (" + reason + ")"
    # the log cuts a line near 2000 characters
    assert "Constraint [0]: " + reason in lines
    assert [ln for ln in lines if ln.startswith("Constraint [0] failed: " + text[:1000])]
    assert lits == 3 and again == (True, "")


def test_debug_mode_checks_the_inverse_map(tmp_path):
    # The caller's own names in the encoder's mapping leave serial 5 (just
    # above dummy_var and x[0..3]) without a name.
    def body(m):
        e = m.create_formula_encoder("inverse")
        e.create_variables("x", [4])
        e.add_constraint("bx.or_s([x(0).to_bx(), x(1).to_bx()])", "Foralls: {}")
        mapping = e.get_var_mapping()
        mapping.add_var("late", 6)
        mapping.add_var("second_name_of_2", 2)
        return e.generate_cnf()

    ok, lines = run_logged(tmp_path, {"encd.debug_mode_use": "true"}, body)
    assert ok is True
    assert lines.count("Invalid inverse map in var dictionary") == 1
    # A complete map, or no debug mode: nothing is logged.
    for old in (tmp_path / "logs").glob("*.log"):
        old.unlink()
    _, lines = run_logged(tmp_path, {}, body)
    assert "Invalid inverse map in var dictionary" not in lines
    for old in (tmp_path / "logs").glob("*.log"):
        old.unlink()
    _, lines = run_logged(tmp_path, {"encd.debug_mode_use": "true"},
                          one_constraint("bx.or_s([x(0).to_bx(), x(1).to_bx()])", "Foralls: {}"))
    assert "Invalid inverse map in var dictionary" not in lines


def run_print_lines(tmp_path, name):
    def body(m):
        e = m.create_formula_encoder("print")
        return e.run_print(name)
    return run_logged(tmp_path, {}, body)


def test_run_print_refuses_files_it_cannot_read_whole(tmp_path):
    (tmp_path / "ok.py").write_text("bx.or_s([x[0], x[1]])\nForalls: {}\n")
    ok, lines = run_print_lines(tmp_path, str(tmp_path / "ok.py"))
    assert ok is True and not [ln for ln in lines if "eval(python)" in ln]
    for name, message in [("", "run print: Eval (python) file name is empty."),
                          (str(tmp_path / "missing.py"), "Unable to open and read eval(python) file: <{}>")]:
        for old in (tmp_path / "logs").glob("*.log"):
            old.unlink()
        ok, lines = run_print_lines(tmp_path, name)
        assert ok is False and message.format(name) in lines
    # A folder reads nothing of the size its end position gives.
    folder = tmp_path / "folder"
    folder.mkdir()
    for old in (tmp_path / "logs").glob("*.log"):
        old.unlink()
    ok, lines = run_print_lines(tmp_path, str(folder))
    assert ok is False
    assert (f"Unable to read all data from eval(python) file: <{folder}>" in lines or
            f"Unable to open and read eval(python) file: <{folder}>" in lines)


@pytest.mark.skipif(not os.path.exists("/sys/devices/system/cpu/online"), reason="no sysfs")
def test_run_print_refuses_a_file_shorter_than_its_size():
    # sysfs gives its files the size of a page and reads only their text.
    name = "/sys/devices/system/cpu/online"
    assert os.path.getsize(name) > len(pathlib.Path(name).read_bytes())
    ok, lines = run_print_lines(pathlib.Path.cwd(), name)
    assert ok is False
    assert f"Unable to read all data from eval(python) file: <{name}>" in lines


def test_soft_weights_a_double_rounds_are_refused(tmp_path):
    def body(m):
        e = m.create_formula_encoder("weights")
        e.create_variables("x", [2])
        e.add_soft_constraint("x(0).to_pb()", "Foralls: {}", 2 ** 53, False)
        e.add_soft_constraint("x(1).to_pb()", "Foralls: {}", 2 ** 53 + 1, False)
        return e.generate_cnf(), e.get_last_error(), [sc.weight for sc in e.get_cnf_storage().get_soft_clauses()]

    (ok, last, weights), _ = run_logged(tmp_path, {}, body)
    assert ok is False and weights == [2.0 ** 53]
    assert last == ("Constraint [1] failed: x(1).to_pb() (soft weight 9007199254740993 cannot be held exactly"
                    " (weights above 2^53 must be representable as doubles))")
