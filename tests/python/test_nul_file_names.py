"""A file name holding a NUL is refused on every entry point that takes one:
the C library would read the NUL as the name's end and use another file."""
import os

import pytest

import norlet.tesmire as tsm

from castorel import LinearModel, Model

QUIET = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}
NUL_TEXT = "holds a NUL character"


@pytest.fixture
def manager():
    m = tsm.manager()
    assert m.init(dict(QUIET))
    m.use_witness_interpreter(True)
    yield m
    m.stop()


def sat_model(manager, name="m"):
    model = Model(manager, name)
    x = model.create_variables("x", i=2)
    model.add_constraint(x[0] | x[1])
    model.build_cnf()
    return model


def store():
    s = tsm.cnf_storage()
    s.add_clause([1, 2])
    s.set_variable_count(2)
    s.set_clause_count(1)
    return s


# Each call gets a name that starts with "victim" and holds a NUL.
CALLS = [
    ("manager.save_config_file", lambda m, n: m.save_config_file(n)),
    ("manager.set_cnf_file", lambda m, n: m.set_cnf_file(n)),
    ("manager.set_lp_file", lambda m, n: m.set_lp_file(n)),
    ("manager.init c", lambda m, n: tsm.manager().init(dict(QUIET, c=n))),
    ("manager.init cnf", lambda m, n: tsm.manager().init(dict(QUIET, cnf=n))),
    ("manager.set_params input_cnf_file", lambda m, n: m.set_params({"input_cnf_file": n})),
    ("manager.set_params log_file_folder", lambda m, n: m.set_params({"log_file_folder": n})),
    ("cnf_storage.save_to_file", lambda m, n: store().save_to_file(n, tsm.input_sat_format.cnf, None)),
    ("lp_storage.set_file_name", lambda m, n: tsm.lp_storage().set_file_name(n)),
    ("PBParser.parse_file", lambda m, n: tsm.pbct.PBParser().parse_file(n)),
    ("formula_encoder.save_metrics_json", lambda m, n: m.create_formula_encoder("e").save_metrics_json(n)),
    ("formula_encoder.save_metrics_csv", lambda m, n: m.create_formula_encoder("e").save_metrics_csv(n)),
    ("formula_encoder.run_print", lambda m, n: m.create_formula_encoder("e").run_print(n)),
    ("formula_encoder.add_to_file_constraint",
     lambda m, n: m.create_formula_encoder("e").add_to_file_constraint(n, "x[0]", "Foralls: {}")),
    ("Model.save_to_file", lambda m, n: sat_model(m).save_to_file(n)),
    ("Model.save_to_file by the model name", lambda m, n: sat_model(m, n).save_to_file()),
    ("LinearModel.save_config_file", lambda m, n: LinearModel(m, "l").save_config_file(n)),
]


@pytest.mark.parametrize("name", ["victim\0.txt", "victim\0", "\0victim"])
def test_a_nul_in_a_file_name_is_refused_everywhere(manager, name):
    open("victim", "w").write("precious\n")
    for label, call in CALLS:
        with pytest.raises(ValueError, match=NUL_TEXT):
            call(manager, name)
        assert sorted(os.listdir(".")) == ["victim"], label
        assert open("victim").read() == "precious\n", label


def test_the_refusal_names_the_file_and_the_key(manager):
    with pytest.raises(ValueError) as err:
        manager.set_cnf_file("victim\0.cnf")
    assert str(err.value) == "file name holds a NUL character: 'victim\\x00.cnf'"
    with pytest.raises(ValueError) as err:
        tsm.manager().init(dict(QUIET, lp="a\0b"))
    assert str(err.value) == "the value of 'lp' holds a NUL character: 'a\\x00b'"


def test_text_parameters_refuse_a_nul_on_every_source(manager):
    # JSON can carry a NUL (\u0000) where the mapping refuses it at the call.
    open("victim", "w").write("precious\n")
    before = manager.save_config_file("before.cfg")
    assert before
    manager.set_params_from_json('{"input_cnf_file": "victim\\u0000.cnf", "log_file_folder": "victim\\u0000"}')
    assert manager.save_config_file("after.cfg")
    assert open("before.cfg").read() == open("after.cfg").read()
    # a run on the parameters as they stand reads no other file
    manager.set_params({"cdst.algorithm_enable": "true"})
    assert open("victim").read() == "precious\n"
