"""VORN through the manager: LP files solved by the engine's own simplex."""

import os
import re
import shutil

import pytest

import norlet.tesmire as tsm

QUIET = {"log_console_enable": "false"}
BENCH = os.environ.get("TESMIRE_BENCH_DIR",
                       os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "bench"))
AFIRO = os.path.join(BENCH, "lp", "afiro.mps")
AFIRO_OPT = -464.7531429


def read_solution(folder):
    files = [f for f in os.listdir(folder) if f.endswith(".sol")]
    assert len(files) == 1, files
    text = open(os.path.join(folder, files[0])).read()
    objective = float(re.search(r"^Objective (\S+)$", text, re.M).group(1))
    values = [line for line in text.splitlines() if re.match(r"^\d+ \S+ \S+$", line)]
    return objective, values


def manager(extra=None, params=None):
    m = tsm.manager()
    init = dict(QUIET)
    init.update(extra or {})
    assert m.init(init)
    p = {"vorn.algorithm_enable": "true"}
    p.update(params or {})
    assert m.set_params(p)
    return m


@pytest.mark.skipif(not os.path.exists(AFIRO), reason="no corpus")
@pytest.mark.parametrize("route", ["lp_key", "set_lp_file"])
def test_afiro_is_solved_and_its_solution_written(tmp_path, route):
    local = tmp_path / "afiro.mps"
    shutil.copy(AFIRO, local)
    out = tmp_path / "sol"
    out.mkdir()
    extra = {"lp": str(local)} if route == "lp_key" else None
    m = manager(extra, {"vorn.write_solution_dir": str(out)})
    if route == "set_lp_file":
        m.set_lp_file(str(local))
    assert m.run() == 30
    m.stop()
    objective, values = read_solution(out)
    assert objective == pytest.approx(AFIRO_OPT, rel=1e-8)
    assert len(values) == 32


@pytest.mark.parametrize("method", ["true", "false"])
@pytest.mark.parametrize("text, code, objective", [
    # max x + y with x + 2y <= 4, 3x + y <= 6 -> (1.6, 1.2)
    ("NAME t\nROWS\n N obj\n L a\n L b\nCOLUMNS\n x obj -1 a 1\n x b 3\n y obj -1 a 2\n y b 1\n"
     "RHS\n r a 4 b 6\nENDATA\n", 30, -2.8),
    # x + y >= 5 with x <= 2, y <= 2: infeasible
    ("NAME t\nROWS\n N obj\n G a\nCOLUMNS\n x obj 1 a 1\n y obj 1 a 1\nRHS\n r a 5\n"
     "BOUNDS\n UP b x 2\n UP b y 2\nENDATA\n", 20, None),
    # min -x with x - y <= 1, y free above: unbounded
    ("NAME t\nROWS\n N obj\n L a\nCOLUMNS\n x obj -1 a 1\n y a -1\nRHS\n r a 1\nENDATA\n", 22, None),
])
def test_small_models_give_their_status(tmp_path, text, code, objective, method):
    (tmp_path / "m.mps").write_text(text)
    out = tmp_path / "sol"
    out.mkdir()
    m = manager(None, {"vorn.write_solution_dir": str(out), "vorn.use_dual_simplex": method})
    m.set_lp_file(str(tmp_path / "m.mps"))
    assert m.run() == code
    m.stop()
    if objective is None:
        assert os.listdir(out) == []
    else:
        assert read_solution(out)[0] == pytest.approx(objective, abs=1e-9)


def test_contradictory_bounds_give_20_and_no_files(tmp_path):
    (tmp_path / "bad.mps").write_text("NAME bad\nROWS\n N obj\n L a\nCOLUMNS\n x obj 1 a 1\nRHS\n r a 4\n"
                                      "BOUNDS\n LO b x 3\n UP b x 1\nENDATA\n")
    out = tmp_path / "sol"
    out.mkdir()
    m = manager(None, {"vorn.write_solution_dir": str(out), "vorn.saving_statistics": "true",
                       "vorn.statistics_dir": str(out)})
    m.set_lp_file(str(tmp_path / "bad.mps"))
    assert m.run() == 20
    m.stop()
    assert os.listdir(out) == []


def log_text(folder):
    return "".join(p.read_text() for p in (folder / "logs").glob("*.log"))


def test_missing_file_gives_101(tmp_path):
    m = manager()
    missing = str(tmp_path / "absent.mps")
    m.set_lp_file(missing)
    assert m.run() == 101
    m.stop()
    text = log_text(tmp_path)
    assert "Parsing LP file failed: <%s>" % missing in text
    assert "Error parsing input data from LP storage. Returned (101)" in text


def test_contradictory_bounds_notice_is_logged(tmp_path):
    (tmp_path / "bad.mps").write_text("NAME bad\nROWS\n N obj\n L a\nCOLUMNS\n x obj 1 a 1\nRHS\n r a 4\n"
                                      "BOUNDS\n LO b x 3\n UP b x 1\nENDATA\n")
    m = manager()
    m.set_lp_file(str(tmp_path / "bad.mps"))
    assert m.run() == 20
    m.stop()
    assert ("Model <bad> is infeasible by its input data (contradictory bounds or borders): solving is not started."
            in log_text(tmp_path))


@pytest.mark.skipif(not os.path.exists(os.path.join(BENCH, "lp", "25fv47.mps")), reason="no corpus")
def test_time_limit_gives_102(tmp_path):
    local = tmp_path / "25fv47.mps"
    shutil.copy(os.path.join(BENCH, "lp", "25fv47.mps"), local)
    m = manager(None, {"vorn.time_limit": "0.01"})
    m.set_lp_file(str(local))
    assert m.run() == 102
    m.stop()
    assert "Simplex solver search was interrupted due to timeout" in log_text(tmp_path)


MAROS_R7 = os.path.join(BENCH, "lp", "maros-r7.mps.gz")


@pytest.mark.skipif(not os.path.exists(MAROS_R7), reason="no corpus")
def test_inaccurate_factorization_raises_the_pivot_threshold(tmp_path):
    # At the default stability threshold this basis factorises inaccurately
    # and the dual refactorised for ever; a stricter threshold solves it.
    import gzip
    local = tmp_path / "maros-r7.mps"
    with gzip.open(MAROS_R7, "rb") as src, open(local, "wb") as dst:
        shutil.copyfileobj(src, dst)
    out = tmp_path / "sol"
    out.mkdir()
    m = manager({"log_file_enable": "true"}, {"vorn.write_solution_dir": str(out), "vorn.time_limit": "120"})
    m.set_lp_file(str(local))
    assert m.run() == 30
    m.stop()
    assert read_solution(out)[0] == pytest.approx(1497185.1664796, rel=1e-8)
    assert "LU pivot threshold raised to 0.1 after an inaccurate factorization." in log_text(tmp_path)
