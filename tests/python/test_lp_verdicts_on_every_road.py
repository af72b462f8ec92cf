"""Verdicts that must not depend on the road: small LPs at risk of rounding
decided exactly also with linh.plps_use (the presolve would drop the row
that puts them at risk), the rounding share that keeps a feasible verdict,
and quadratic objectives over integer or semi columns refused everywhere."""
import math

import pytest

import norlet.tesmire as tsm

# an exact ray of cost -2^-34 per unit (x5 = x6 = t) beside the never-binding
# row r7 whose cells span 1e7
TINY_RAY = """Minimize
 obj: - 4 x0 - 1 x1 + 2 x2 - 4 x3 + 0 x4 + 1 x5 - 1.0000000000582077 x6
Subject To
 r0: - 1 x0 + 2 x1 + 3 x2 - 1 x3 + 4 x4 >= -28.25
 r1: + 3 x0 + 3 x1 - 1 x3 - 2 x4 <= 13.75
 r2: - 4 x0 - 3 x1 - 4 x2 + 1 x3 - 3 x4 <= 16.75
 r3: - 1 x2 + 2 x3 + 1 x5 - 1 x6 = 4.5
 r4: - 3 x0 - 2 x1 + 3 x2 - 4 x3 + 2 x4 <= -24.75
 r5: + 3 x1 + 1 x2 + 3 x4 >= -16.75
 r6: - 4 x0 - 2 x1 - 1 x2 - 2 x3 >= -7.5
 r7: + 0.001 x0 + 10000 x1 <= 100001.01000000001
Bounds
 -10 <= x0 <= 10
 -10 <= x1 <= 10
 -10 <= x2 <= 10
 -10 <= x3 <= 10
 -10 <= x4 <= 10
End
"""


def pair(miss, span=True):
    """Rows x + y <= 10.25 and x + y >= 10.25 + miss, with (span) a
    never-binding row whose cells span 1e7."""
    return ("Minimize\n obj: x + 2 y\nSubject To\n a: x + y <= 10.25\n b: x + y >= %r\n%s"
            "Bounds\n -20 <= x <= 20\n -20 <= y <= 20\nEnd\n"
            % (10.25 + miss, " s: 0.001 x + 10000 y <= 200001.03\n" if span else ""))


ROADS = {
    "linh": ("linh", {}),
    "linh plps_use": ("linh", {"linh.plps_use": "true"}),
    "linh library reader": ("linh", {"linh.use_bh_reader": "false"}),
    "vorn": ("vorn", {}),
}


def run_file(path, algo, params):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "lp": str(path)})
    assert m.set_params({algo + ".algorithm_enable": "true", **params})
    status = m.run()
    sol = m.get_lp_solution(getattr(tsm.algorithm_type, algo)) if status == 30 else None
    value = sol.get_objective_value() if sol is not None else None
    m.stop()
    return status, value


# text, status; 2^-27 on sides of 10 is within the rounding share (1e-9 of each side), 2^-20 is not
AT_RISK = {
    "exact ray of cost -2^-34": (TINY_RAY, 22),
    "rows that miss by 2^-20": (pair(2.0 ** -20), 20),
    "rows that miss by 2^-27, at risk": (pair(2.0 ** -27), 30),
    "rows that miss by 2^-27, not at risk": (pair(2.0 ** -27, span=False), 30),
    "rows that miss by 2^-20, not at risk": (pair(2.0 ** -20, span=False), 20),
}


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("case", AT_RISK)
def test_small_lp_at_risk_has_one_verdict_on_every_road(tmp_path, road, case):
    text, want = AT_RISK[case]
    path = tmp_path / "m.lp"
    path.write_text(text)
    status, value = run_file(path, *ROADS[road])
    assert status == want
    if want == 30:
        # x = 20, y = -9.75 on the rows' side
        assert value == pytest.approx(0.5, abs=1e-6)


QP_OVER = {
    "integer": "General\n x\n",
    "binary": "Binary\n x\n",
    "semi-continuous": "Semi-Continuous\n x\n",
    "semi-integer": "Semi-Integer\n x\n",
}
QP_ROADS = dict(ROADS, **{"linh pmip_use": ("linh", {"linh.pmip_use": "true"}), "plps": ("plps", {})})


@pytest.mark.parametrize("road", QP_ROADS)
@pytest.mark.parametrize("kind", QP_OVER)
def test_quadratic_objective_over_integer_or_semi_columns_is_refused_on_every_road(tmp_path, road, kind):
    bounds = " 0 <= x <= 1\n 0 <= y <= 4\n" if kind == "binary" else " 1 <= x <= 4\n 0 <= y <= 4\n"
    text = ("Minimize\n obj: - x - y + [ 2 x^2 + 2 y^2 ] / 2\nSubject To\n c1: x + y <= 3\nBounds\n" + bounds +
            QP_OVER[kind] + "End\n")
    path = tmp_path / "q.lp"
    path.write_text(text)
    assert run_file(path, *QP_ROADS[road])[0] == 101


@pytest.mark.parametrize("kind", [tsm.var_type.integer, tsm.var_type.binary, tsm.var_type.semi,
                                  tsm.var_type.semi_int])
def test_quadratic_objective_over_integer_or_semi_variables_is_refused_by_castorel(kind):
    from castorel import LinearModel

    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    lm = LinearModel(m, "q")
    lm.set_params({"linh.algorithm_enable": "true"})
    x = lm.add_var("x", kind, 1.0 if kind != tsm.var_type.binary else 0.0, 4.0 if kind != tsm.var_type.binary else 1.0)
    y = lm.add_var("y", tsm.var_type.floating, 0.0, 4.0)
    lm.add_constraint(x + y <= 3)
    lm.minimize(x * x + y * y - x - y)
    # the reason is in the log only: neither an exception nor a warning
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert int(lm.solve()) == 101
    m.stop()


# a row and its copy that miss by 1.2e-6 beside cells that span 1e7: CLP's
# dual ends this store's solve on its numerical errors
ERRORS_STOP = dict(cost=[5, -5, 0, 1, -4, -8],
                   rows=[({1: -1.0, 3: -8.0, 5: -7.0}, -math.inf, -40.75),
                         ({1: 5.0, 2: -7.0, 4: -7.0, 5: -7.0}, 23, 27), ({0: -8.0, 1: -5.0}, -37, -30),
                         ({2: 3.0}, -5, math.inf), ({1: 1.0, 3: 8.0, 5: 7.0}, -math.inf, 40.74999878555536),
                         ({1: 10000.0, 5: 0.001}, -math.inf, 80001.01999999999)],
                   lower=[0, 4, -2, -10, 0, 0], upper=[10, 8, 2, 10, 0, 10])


@pytest.mark.parametrize("road", [r for r in ROADS if r.startswith("linh")])
def test_solve_stopped_by_the_librarys_errors_is_decided_exactly(road):
    from test_linh_solve import store_of

    algo, params = ROADS[road]
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    assert m.set_params({"linh.algorithm_enable": "true", **params})
    m.set_input_lp_storage(store_of(**ERRORS_STOP))
    assert m.run() == 20
    m.stop()
