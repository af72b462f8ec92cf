"""The VORN family through the manager: its vorn. parameters and its switch."""

import norlet.tesmire as tsm

QUIET = {"log_console_enable": "false"}


def test_vorn_parameters_are_registered_and_saved(tmp_path):
    m = tsm.manager()
    assert m.init(dict(QUIET))
    assert m.set_params({"vorn.time_limit": "12.5", "vorn.optimization_rule": "DEVEX",
                         "vorn.mps_int_vars_as_binary": "false"})
    assert not m.set_params({"vorn.no_such_parameter": "1"})
    assert m.save_config_file("vorn.cfg")
    text = (tmp_path / "vorn.cfg").read_text()
    for line in ("vorn.algorithm_enable = false\n", "vorn.time_limit = 12.5\n", "vorn.optimization_rule = \"DEVEX\"\n",
                 "vorn.mps_int_vars_as_binary = false\n", "vorn.statistics_prefix = \"stat\"\n"):
        assert line in text
    m.stop()


def test_enabled_vorn_without_input_answers_101():
    m = tsm.manager()
    assert m.init(dict(QUIET))
    assert m.set_params({"vorn.algorithm_enable": "true"})
    assert m.run() == 101
    m.stop()
