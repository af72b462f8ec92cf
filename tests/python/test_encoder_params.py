"""The encd. parameter family as the manager registers it."""

import gc

import norlet.tesmire as tsm

QUIET = {"log_console_enable": "false"}

DEFAULTS = {
    "encd.encoder_enable": "true",
    "encd.result_to_file": "false",
    "encd.var_indexes_to_file": "false",
    "encd.constraint_ids_to_file": "false",
    "encd.hard_constr_to_file": "false",
    "encd.soft_constr_to_file": "false",
    "encd.enable_simplification": "false",
    "encd.enable_tseytin": "true",
    "encd.debug_mode_use": "false",
    "encd.show_expression": "false",
    "encd.clear_compiles_after_generat": "true",
    "encd.multithreading_auto": "true",
    "encd.create_aux_var_names": "false",
    "encd.metrics_to_log": "false",
    "encd.metrics_to_file": "false",
    "encd.metrics_log_level": "none",
    "encd.generate_ast_threads": "1",
    "encd.checking_ast_threads": "1",
    "encd.generate_forall_threads": "1",
    "encd.generate_template_threads": "1",
    "encd.generate_constraint_threads": "1",
}


def saved_values(manager, path):
    assert manager.save_config_file(str(path))
    values = {}
    for line in path.read_text().splitlines():
        if " = " in line and not line.startswith("#"):
            name, value = line.split(" = ", 1)
            values[name] = value.split("\t", 1)[0].strip("\"")  # texts are written quoted
    return values


def test_encoder_parameters_after_init(tmp_path):
    m = tsm.manager()
    assert m.init(dict(QUIET))
    values = saved_values(m, tmp_path / "defaults.cfg")
    assert {k: v for k, v in values.items() if k.startswith("encd.")} == DEFAULTS

    # Thread counts are clamped to 1..64.
    m.set_params({"encd.generate_ast_threads": "100"})
    assert saved_values(m, tmp_path / "high.cfg")["encd.generate_ast_threads"] == "64"
    m.set_params({"encd.generate_ast_threads": "0"})
    assert saved_values(m, tmp_path / "low.cfg")["encd.generate_ast_threads"] == "1"
    del m
    gc.collect()
