"""A folder where the user names a file: the configuration file is reported
unreadable and initialisation goes on; every input reader answers 101 with an
error, and the manager runs the next input."""

import gc

import pytest

import norlet.tesmire as tsm

CONSOLE = {"log_file_enable": "false", "log_console_enable": "true", "log_console_output_level": "warning"}


def test_folder_as_configuration_file(capfd, tmp_path):
    (tmp_path / "d.cfg").mkdir()
    (tmp_path / "ok.cnf").write_text("p cnf 2 2\n1 2 0\n-1 0\n")
    m = tsm.manager()
    assert m.init({"c": "d.cfg", "cdst.algorithm_enable": "true", "cnf": "ok.cnf", **CONSOLE})
    out = capfd.readouterr().out
    assert "Unable to open and read CFG file: <d.cfg>" in out
    assert "Cannot open file: <d.cfg>. Error code: <21>" in out
    # the mapping's own parameters hold
    assert m.run() == 10
    m.stop()
    del m
    gc.collect()


ROADS = [
    ("cdst", "cnf", "d.cnf", {"cdst.univ_cnf_parser_use": "true"}),
    ("cdst", "cnf", "d.cnf", {"cdst.univ_cnf_parser_use": "false"}),
    ("glcs", "cnf", "d.cnf", {"glcs.univ_cnf_parser_use": "false"}),
    ("ksat", "cnf", "d.cnf", {"ksat.univ_cnf_parser_use": "true"}),
    ("ksat", "cnf", "d.cnf", {"ksat.univ_cnf_parser_use": "false"}),
    ("msat", "cnf", "d.wcnf", {"msat.univ_wcnf_parser_use": "true"}),
    ("msat", "cnf", "d.wcnf", {"msat.univ_wcnf_parser_use": "false"}),
    ("msat", "cnf", "d.opb", {}),
    ("linh", "lp", "d.lp", {}),
    ("vorn", "lp", "d.mps", {}),
]


@pytest.mark.parametrize("algorithm,key,name,extra", ROADS)
def test_folder_as_input_gives_101(capfd, tmp_path, algorithm, key, name, extra):
    (tmp_path / name).mkdir()
    (tmp_path / "ok.cnf").write_text("p cnf 2 2\n1 2 0\n-1 0\n")
    m = tsm.manager()
    assert m.init({"c": "(no)", algorithm + ".algorithm_enable": "true", key: name, **extra, **CONSOLE})
    assert m.run() == 101
    assert "{ERROR}" in capfd.readouterr().out
    m.stop()
    if key == "cnf" and algorithm != "msat":
        # the process goes on: the next manager reads a file
        after = tsm.manager()
        assert after.init({"c": "(no)", algorithm + ".algorithm_enable": "true", "cnf": "ok.cnf", **extra,
                           **CONSOLE})
        assert after.run() == 10
        after.stop()
        del after
    del m
    gc.collect()
