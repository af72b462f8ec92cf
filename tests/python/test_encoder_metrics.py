"""Metrics of the formula encoder, attached by encd.metrics_log_level: the
variable, constraint and iteration metrics of a hand-counted model, and the
JSON and tab-separated files that save_metrics_json and save_metrics_csv write."""

import gc
import json

import pytest

import norlet.tesmire as tsm
from sat_helpers import hard_clauses

PB = ("FormulaPB(x(0).to_pb() + x(1).to_pb() + 2 * (x(2).to_pb()) + 3 * (y(1,1).to_pb()), pb.Comparator_type.LEQ, 3)"
      ".to_bx(manager)")
MODEL = [
    ("bx.or_s([x(0).to_bx(), ~(x(1).to_bx())])", "Foralls: {}"),
    ("bx.or_s([y(i,0).to_bx(), y(i,1).to_bx()])", "Foralls: {'i': range(0, 2)}"),
    ("~(x(i).to_bx())", "Foralls: {'i': range(0, 3)}"),
    (PB, "Foralls: {}"),
]
# Serials: dummy_var 0, x 1-3, y 4-7; auxiliaries from 8.
T = 8


@pytest.fixture
def manager():
    m = tsm.manager()
    assert m.init({"log_console_enable": "false"})
    yield m
    m.stop()
    del m
    gc.collect()


def generated(manager, level):
    manager.set_params({"encd.metrics_log_level": level})
    e = manager.create_formula_encoder("metrics")
    e.create_variables("x", [3])
    e.create_variables("y", [2, 2])
    for text, foralls in MODEL:
        e.add_constraint(text, foralls)
    assert e.generate_cnf() is True
    return e


def pb_counts(store):
    """Literal counts of the comparison's clauses (those after the first six):
    (elements +, elements -, PB auxiliaries +, PB auxiliaries -)."""
    lits = [lit for c in hard_clauses(store)[6:] for lit in c]
    return (sum(1 for l in lits if 0 < l < T), sum(1 for l in lits if -T < l < 0),
            sum(1 for l in lits if l >= T), sum(1 for l in lits if l <= -T))


def test_recorded_metrics_match_the_hand_counted_model(manager, tmp_path):
    e = generated(manager, "deep_debug")
    store = e.get_cnf_storage()
    clauses = hard_clauses(store)
    assert clauses[:6] == [[1, -2], [4, 5], [6, 7], [-1], [-2], [-3]]
    pe, ne, pp, npb = pb_counts(store)
    assert pe > 0 and pp + npb > 0
    e.save_metrics_json(str(tmp_path / "m.json"))
    e.save_metrics_csv(str(tmp_path / "m.csv"))
    root = json.loads((tmp_path / "m.json").read_text())
    assert list(root) == ["constraints_info", "common_info", "variables"]
    assert root["variables"] == {"x": {"dims": [3], "count": 3}, "y": {"dims": [2, 2], "count": 4}}

    info = root["constraints_info"]
    assert [c["id"] for c in info] == [0, 1, 2, 3]
    assert [(c["constraint"], c["foralls"]) for c in info] == MODEL
    expected = [  # (clauses per size, element + and -, iterations)
        ({"2": 1}, (1, 1), 1),
        ({"2": 2}, (4, 0), 2),
        ({"1": 3}, (0, 3), 3),
    ]
    for c, (sizes, (pos, neg), iterations) in zip(info, expected):
        assert c["clause_metrics"]["clauses_sizes"] == sizes
        assert c["common_clauses"] == sum(sizes.values())
        assert c["var_metrics"]["business_vars"] == {"positive": pos, "negative": neg, "total": pos + neg}
        assert c["var_metrics"]["pb_vars"]["total"] == 0 and c["common_extra_vars"] == 0
        assert len(c["iteration"]) == iterations
        assert set(c["duration_ms"]) == {"check_ast", "generated_ast", "generated_foralls", "generated_templates",
                                         "generated_offsets", "generated_constraints", "total"}
        assert "ineqs" not in c
    # Per iteration: the counter values and the clause texts.
    assert [it["known_indexes"] for it in info[1]["iteration"]] == ["i: 0 ", "i: 1 "]
    assert [it["iteration"] for it in info[1]["iteration"]] == [{"0": "4(y(i,0)) 5(y(i,1)) "},
                                                                 {"0": "6(y(i,0)) 7(y(i,1)) "}]
    assert [it["iteration"] for it in info[2]["iteration"]] == [{"0": "-1(x(i)) "}, {"0": "-2(x(i)) "},
                                                                 {"0": "-3(x(i)) "}]
    assert info[0]["iteration"][0] == {"id": 0, "iteration": {"0": "1(x(0)) -2(x(1)) "}, "known_indexes": ""}
    # The comparison: its literals as the store holds them, and one comparison record.
    pbc = info[3]
    assert pbc["var_metrics"]["business_vars"] == {"positive": pe, "negative": ne, "total": pe + ne}
    assert pbc["var_metrics"]["pb_vars"] == {"positive": pp, "negative": npb, "total": pp + npb}
    assert pbc["common_clauses"] == len(clauses) - 6
    assert len(pbc["ineqs"]) == 1 and pbc["ineqs"][0]["added_pb"] > 0 and pbc["ineqs"][0]["pb_const"]
    assert "y(1,1)" in pbc["template"]["template"]["text"] and pbc["ast"]["lexical_ast"]["text"].startswith("(")

    common = root["common_info"]
    assert common["number_of_constraints"] == 4
    assert common["number_of_iterations"] == 1 + 2 + 3 + 1
    assert common["number_of_clauses"] == len(clauses)
    assert common["business_vars"] == 7
    assert common["used_business_vars"] == 2 + 4 + 3 + pe + ne
    assert common["pb_vars"] == pp + npb and common["bx_vars"] == 0
    assert common["extra_vars"] == pp + npb
    assert common["clauses_sizes"][:2] == [2, 1]
    assert common["start_time"] and common["finish_time"] >= common["start_time"]

    lines = (tmp_path / "m.csv").read_text().split("\n")
    assert lines[-1] == "" and len(lines) == 6
    header = lines[0].split("\t")
    rows = [ln.split("\t") for ln in lines[1:5]]
    assert header[-1] == "" and header[:4] == ["id", "constraint", "foralls", "time_execute"]
    assert [f"clauses_sizes_{k}" for k in common["clauses_sizes"]] == [h for h in header if h.startswith("clauses_sizes_")]
    col = {h: k for k, h in enumerate(header)}
    assert [r[col["positive_business_vars"]] for r in rows] == ["1", "4", "0", str(pe)]
    assert [r[col["negative_business_vars"]] for r in rows] == ["1", "0", "3", str(ne)]
    assert [r[col["clauses_sizes_2"]] for r in rows[:3]] == ["1", "2", "0"]
    assert rows[0][col["constraints"]] == "4" and rows[0][col["iterations"]] == "7"
    assert len(rows[1]) < len(rows[0])  # the summary fields stand in the first row only


def test_levels_decide_what_is_recorded(manager, tmp_path):
    e = generated(manager, "generation_info")
    e.save_metrics_json(str(tmp_path / "one.json"))
    root = json.loads((tmp_path / "one.json").read_text())
    assert list(root) == ["constraints_info", "common_info"]
    first = root["constraints_info"][1]
    assert "iteration" not in first and "ast" not in first and "common_clauses" not in first
    assert first["clause_metrics"]["clauses_sizes"] == {"2": 2}
    assert root["common_info"]["number_of_iterations"] == 7
    # Without a level no store is attached: the save operations write nothing.
    e = generated(manager, "none")
    e.save_metrics_json(str(tmp_path / "none.json"))
    e.save_metrics_csv(str(tmp_path / "none.csv"))
    assert not (tmp_path / "none.json").exists() and not (tmp_path / "none.csv").exists()
