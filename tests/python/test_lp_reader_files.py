"""Model files on the manager's file road (the engine's own reader): values
that cannot be read refuse the file, and fixed-layout MPS names that hold
blanks are read by their columns."""

import os

import pytest

import norlet.tesmire as tsm

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "lp_formats")

# min -x - y, x + y <= 4, x, y <= 3, and a row that the nan would spoil.
NAN_LP = "min\n obj: - x - y\nst\n r0: nan x + y >= 1\n r1: x + y <= 4\n r2: x >= nan\nbounds\n x <= 3\n y <= 3\nend\n"
BIG_COEF_LP = "min\n obj: - 1e400 x - y\nst\n r1: x + y <= 4\nbounds\n x <= 3\n y <= 3\nend\n"
# The fixed layout, names without blanks, the row LIM declared twice (a
# warning; the second declaration is left out): min -X, X <= 5, X <= 10.
DUP_ROW_MPS = ("NAME          DUP\nROWS\n N  COST\n L  LIM\n L  LIM\nCOLUMNS\n    X         COST        -1.0   LIM"
               "          1.0\nRHS\n    RHS       LIM          5.0\nBOUNDS\n UP BND       X            10.0\nENDATA\n")
INF_BOUNDS_LP = "min\n obj: x + y\nst\n r1: x + y >= -4\nbounds\n -inf <= x <= Infinity\n y <= 1e400\nend\n"


def solve(path, algorithm):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "lp": str(path)})
    assert m.set_params({algorithm + ".algorithm_enable": "true", "linh.use_bh_reader": "true"})
    status = m.run()
    solution = m.get_lp_solution(getattr(tsm.algorithm_type, algorithm))
    value = None if solution is None else solution.get_objective_value()
    m.stop()
    return status, value


@pytest.mark.parametrize("algorithm", ["linh", "vorn"])
@pytest.mark.parametrize(
    "name, text, status, optimum",
    [
        # With the nan read as a number, x would pay for it; skipped, the
        # rest solves to -4. The file is refused.
        ("nan_value.mps", None, 101, None),
        # Rows LIM 1 and LIM 2, columns X 1 and X 2: min X1 + 2 X2, X1 >= 3, X2 >= 4.
        ("fixed_format_blanks.mps", None, 30, 11.0),
        ("dup_row.mps", DUP_ROW_MPS, 30, -5.0),
        ("dup_row_tabs.mps", DUP_ROW_MPS.replace("    X  ", "\tX  ", 1), 30, -5.0),
        ("nan.lp", NAN_LP, 101, None),
        ("big.lp", BIG_COEF_LP, 101, None),
        # Infinite bounds keep their meaning: x free, y <= +inf; x + y >= -4.
        ("inf.lp", INF_BOUNDS_LP, 30, -4.0),
    ],
)
def test_values_and_fixed_layout_names(tmp_path, monkeypatch, algorithm, name, text, status, optimum):
    monkeypatch.chdir(tmp_path)
    path = os.path.join(DATA, name)
    if text is not None:
        path = tmp_path / name
        path.write_text(text)
    got, value = solve(path, algorithm)
    assert got == status
    if optimum is not None:
        assert value == pytest.approx(optimum, rel=1e-9)


# max x + 2 y over the row, x + y <= 12 and x, y in [0, 30]. A right-hand side is one number: a term there (a name,
# or an operator with what it applies to) refuses the file with an error naming the row and the line; other text after
# the number is not read (it reads as the number before it), which the reader says.
RHS_LP = "Maximize\n obj: x + 2 y\nSubject To\n c1: %s\n c2: x + y <= 12\nBounds\n x <= 30\n y <= 30\nEnd\n"


@pytest.mark.parametrize("road", [("vorn", {}), ("linh", {"linh.use_bh_reader": "true"}),
                                  ("linh", {"linh.use_bh_reader": "false"})], ids=["vorn", "linh_own", "linh_lib"])
@pytest.mark.parametrize("row, status, optimum, shown, value, line", [
    # the term would be left out: x >= 10 (optimum 14) where the model's optimum is 22
    ("x >= 10 - y", 101, None, "10 - y", None, 4),
    ("x <= y", 101, None, "y", None, 4),
    ("y = 2 x", 101, None, "2 x", None, 4),
    ("x + 3 >= 2 y + 1", 101, None, "2 y + 1", None, 4),
    ("3 <= x", 101, None, "x", None, 4),
    ("x >=\n 10 - y", 101, None, "10 - y", None, 5),
    ("x >= 10y", 101, None, "10y", None, 4),
    ("x >= - 5", 101, None, "- 5", None, 4),
    ("0 <= x <= 10 - y", 101, None, "10 - y", None, 4),
    # the number read, what follows said: x >= 10
    ("x >= 10 -", 30, 14.0, "10 -", "10", 4),
    ("x >= 10 5", 30, 14.0, "10 5", "10", 4),
    # numbers alone are read without a word
    ("x >= +10", 30, 14.0, None, None, 4),
    ("x >= 1e1 \\ x >= 11", 30, 14.0, None, None, 4),
    ("x >= -1e400", 30, 24.0, None, None, 4),
], ids=["minus_variable", "variable", "times_variable", "both_sides", "constant_left", "next_line", "glued",
        "sign_apart", "range", "trailing_sign", "second_number", "plus_sign", "comment", "beyond_doubles"])
def test_right_hand_side_holding_more_than_a_number(tmp_path, monkeypatch, road, row, status, optimum, shown,
                                                    value, line):
    monkeypatch.chdir(tmp_path)
    path = tmp_path / "rhs.lp"
    path.write_text(RHS_LP % row)
    algorithm, params = road
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "true", "lp": str(path)})
    assert m.set_params({algorithm + ".algorithm_enable": "true", **params})
    assert m.run() == status
    solution = m.get_lp_solution(getattr(tsm.algorithm_type, algorithm))
    m.stop()
    if optimum is not None:
        assert solution.get_objective_value() == pytest.approx(optimum, rel=1e-12)
    text = "".join(p.read_text(errors="replace") for p in (tmp_path / "logs").glob("*.log"))
    if status == 101:
        said = "CPLX_LP file: the right-hand side <%s> of row <c1> in line %d holds a term: " % (shown, line)
        assert "{ERROR} |[vorn] " + said in text
        return
    assert "holds a term" not in text
    said = "CPLX_LP file: the right-hand side <%s> of row <c1> in line %d is not a number alone: it is read as %s." \
        % (shown, line, value)
    if shown is None:
        assert "is not a number alone" not in text
    else:
        assert "{WARNG} |[vorn] " + said in text


# A quadratic term written more than once adds up, as a linear one does; the
# later one replaced the earlier before ([ 2 x ^ 2 + 2 x ^ 2 ] / 2 was x ^ 2).
# min - x + q x^2 + y^2 over x + y <= 5, boxes [-10, 10]: x = 1 / (2 q).
@pytest.mark.parametrize("terms, optimum", [
    ("2 x ^ 2 + 2 x ^ 2", -0.125),
    ("2 x ^ 2 - 1 x ^ 2", -0.5),
    ("x * y + y * x + 2 x ^ 2", None),
    # cancels to rounding: no curvature on x, which goes to the row
    ("0.6 x ^ 2 - 0.2 x ^ 2 - 0.4 x ^ 2", -5.25),
])
def test_repeated_quadratic_terms_add_up(tmp_path, monkeypatch, terms, optimum):
    monkeypatch.chdir(tmp_path)
    path = tmp_path / "q.lp"
    path.write_text("Minimize\n obj: - x + [ %s + 2 y ^ 2 ] / 2\nSubject To\n r0: x + y <= 5\nBounds\n"
                    " -10 <= x <= 10\n -10 <= y <= 10\nEnd\n" % terms)
    status, value = solve(path, "linh")
    assert status == 30
    if optimum is None:
        # x^2 + x y + y^2 - x: the gradient 0 at x = 2/3, y = -1/3, objective -1/3
        optimum = -1.0 / 3.0
    assert value == pytest.approx(optimum, abs=1e-6)
