"""Files written onto a full disk: each writer, run in a child whose file size limit stops its writes (as a full
disk does, the small files only when their buffer is flushed at close), must say that the file was not written,
never that it was, and the run's answer must stay. The model and solution files of the LP algorithms fail on a
full device and a read-only folder too."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

import norlet.tesmire as tsm

from child_helpers import child_env

CHILD = r"""
import json, os, resource, signal, sys
import norlet.tesmire as tsm

case = sys.argv[1]
open("a.cnf", "w").write("p cnf 3 2\n1 2 0\n-1 3 0\n")
open("a.wcnf", "w").write("p wcnf 2 3 10\n10 1 2 0\n3 -1 0\n2 -2 0\n")
QUIET = {"c": "(no)", "log_console_enable": "true", "log_file_enable": "false"}
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


def limit(size):
    resource.setrlimit(resource.RLIMIT_FSIZE, (size, resource.RLIM_INFINITY))


out = {}
m = tsm.manager()
if case == "config":
    m.init(QUIET)
    assert m.save_config_file("whole.cfg")
    limit(os.path.getsize("whole.cfg") - 100)  # the last buffered bytes do not fit
    out["ret"] = m.save_config_file("out.cfg")
elif case == "metrics_csv":
    m.init(QUIET)
    m.set_params({"encd.metrics_log_level": "deep_debug"})
    e = m.create_formula_encoder("mx")
    e.create_variables("x", [3])
    e.add_constraint("bx.or_s([x[0], x[1]])", "Foralls: {}")
    assert e.generate_cnf()
    limit(10)
    e.save_metrics_csv("m.csv")
elif case.startswith("solution_"):
    alg = case.split("_", 1)[1]
    open("m.lp", "w").write("min\n obj: x + y\nst\n r1: x + y >= 2\nbounds\n x <= 3\n y <= 3\nend\n")
    os.mkdir("out")
    m.init({**QUIET, "lp": "m.lp"})
    assert m.set_params({alg + ".algorithm_enable": "true", alg + ".write_solution_dir": "out"})
    limit(0)
    out["run"] = m.run()
    out["objective"] = m.get_lp_solution(getattr(tsm.algorithm_type, alg)).get_objective_value()
elif case.startswith("model_"):
    # linh.write_model_file on the library's road (max needs the sense section put in; that road writes the model
    # for the library's reader to a file first, so only the device stands for the full disk) and on the engine's own
    _, road, sense, target = case.split("_")
    open("m.lp", "w").write(sense + "\n obj: x + y\nst\n r1: x + y <= 2\nbounds\n x <= 3\n y <= 3\nend\n")
    m.init({**QUIET, "lp": "m.lp"})
    assert m.set_params({"linh.algorithm_enable": "true", "linh.use_bh_reader": "true" if road == "own" else "false",
                         "linh.write_model_file": "/dev/full" if target == "dev" else "w.mps"})
    # /dev/full reads as endless zeros: a read back of the target must not take the memory with it
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, resource.RLIM_INFINITY))
    limit(0 if target == "file" else resource.RLIM_INFINITY)
    out["run"] = m.run()
    out["objective"] = m.get_lp_solution(tsm.algorithm_type.linh).get_objective_value()
else:
    alg, params = {
        "witness_cdst": ("cdst", {"cnf": "a.cnf", "cdst.witness_in_file": "true", "log_file_enable": "true"}),
        "witness_msat": ("msat", {"cnf": "a.wcnf", "msat.witness_in_file": "true", "log_file_enable": "true"}),
        "msat_result_file": ("msat", {"cnf": "a.wcnf", "msat.witness_in_result_file": "true"}),
        "unsat_soft_file": ("msat", {"cnf": "a.wcnf", "msat.print_soft": "true",
                                     "msat.print_unsat_soft_file": "soft.cnf"}),
    }[case]
    m.init({**QUIET, alg + ".algorithm_enable": "true", **params})
    limit(0)
    out["run"] = m.run()
    wd = m.get_witness_data(getattr(tsm.algorithm_type, alg))
    out["witness"] = list(wd.get_witness())
m.stop()
print("RESULT " + json.dumps(out), flush=True)
"""

# (case, what the run keeps, a line that must be logged, words that must not be)
CASES = [
    ("config", {"ret": False}, "Cannot write parameters in config file: <out.cfg>",
     "successfully written to config file: <out.cfg>"),
    ("metrics_csv", {}, "Cannot write data in CSV file: <m.csv>", "was successful"),
    ("witness_cdst", {"run": 10, "witness": [1, 2, 3]}, "Writing witness to file", "successfully saved"),
    ("witness_msat", {"run": 30, "witness": [-1, 2]}, "Writing witness to file", "successfully saved"),
    ("msat_result_file", {"run": 30, "witness": [-1, 2]}, "Cannot write data (string) to file <msat_result.w>",
     "successfully saved"),
    ("unsat_soft_file", {"run": 30, "witness": [-1, 2]}, "Cannot write UnsatisfiedSoftClauses", None),
    ("solution_vorn", {"run": 30, "objective": 2.0}, "file <out/solut_m.sol> was not written", "saved to file"),
    ("solution_linh", {"run": 30, "objective": 2.0}, "file <out/solut_m.sol> was not written", "saved to file"),
    ("model_lib_max_dev", {"run": 30, "objective": 2.0}, "Model file </dev/full> was not written", None),
    ("model_lib_min_dev", {"run": 30, "objective": 0.0}, "Model file </dev/full> was not written", None),
    ("model_own_max_file", {"run": 30, "objective": 2.0}, "Cannot write data (string) to file <w.mps>",
     "successfully saved"),
]


@pytest.mark.parametrize("case, kept, said, unsaid", CASES, ids=[c[0] for c in CASES])
def test_a_write_that_does_not_fit_is_reported_and_the_answer_kept(tmp_path, case, kept, said, unsaid):
    script = tmp_path / "child.py"
    script.write_text(CHILD)
    done = subprocess.run([sys.executable, str(script), case], cwd=tmp_path, env=child_env(), capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    text = done.stdout + done.stderr
    result = json.loads(text.split("RESULT ", 1)[1].splitlines()[0])
    assert result == kept
    assert said in text
    if unsaid:
        assert unsaid not in text


MODEL_CHILD = r"""
import json, os, resource, signal, sys, warnings
import norlet.tesmire as tsm
from castorel import LinearModel

reader, case = sys.argv[1], sys.argv[2]
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
open("plain", "w").write("x")
os.symlink("/dev/full", "full.mps")
path = {"fsize": "m.mps", "dev_full": "full.mps", "no_folder": "none/m.mps", "through_file": "plain/m.mps",
        "whole": "m.mps"}[case]
m = tsm.manager()
m.init({"c": "(no)", "log_console_enable": "true", "log_file_enable": "false"})
lm = LinearModel(m, "w")
lm.set_params({"linh.algorithm_enable": "true", "linh.use_bh_reader": reader, "linh.write_model_file": path})
a = lm.add_var("a", upper_bound=4.0)
b = lm.add_var("b", upper_bound=4.0)
lm.add_constraint(a + b <= 5)
lm.maximize(a + 2 * b)
if case == "fsize":
    resource.setrlimit(resource.RLIMIT_FSIZE, (64, resource.RLIM_INFINITY))
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    code = lm.solve()
out = {"code": code, "optimum": lm.get_objective_value(),
       "told": [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]}
m.stop()
print("RESULT " + json.dumps(out), flush=True)
"""

MODEL_CASES = ["fsize", "dev_full", "no_folder", "through_file", "whole"]
# the engine's writer makes a missing folder, the library's does not
WRITTEN = {("whole", "true"), ("whole", "false"), ("no_folder", "true")}


@pytest.mark.parametrize("reader", ["true", "false"], ids=["engine_writer", "library_writer"])
@pytest.mark.parametrize("case", MODEL_CASES)
def test_a_model_file_write_that_fails_is_logged_leaves_no_part_and_is_told(tmp_path, reader, case):
    script = tmp_path / "child.py"
    script.write_text(MODEL_CHILD)
    done = subprocess.run([sys.executable, str(script), reader, case], cwd=tmp_path, env=child_env(),
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    text = done.stdout + done.stderr
    result = json.loads(text.split("RESULT ", 1)[1].splitlines()[0])
    assert result["code"] == 30 and result["optimum"] == pytest.approx(9.0)
    path = {"dev_full": "full.mps", "no_folder": "none/m.mps", "through_file": "plain/m.mps"}.get(case, "m.mps")
    if (case, reader) in WRITTEN:
        assert result["told"] == [] and "was not written" not in text
        back = tsm.manager()
        assert back.init({"c": "(no)", "lp": str(tmp_path / path), "log_console_enable": "false",
                          "log_file_enable": "false", "linh.algorithm_enable": "true"})
        assert back.run() == 30
        assert back.get_lp_solution(tsm.algorithm_type.linh).get_objective_value() == pytest.approx(9.0)
        back.stop()
        return
    reason = {"fsize": "File too large", "dev_full": "No space left on device", "no_folder": "No such file or directory",
              "through_file": "Not a directory"}[case]
    assert "Model file <" + path + "> was not written: " + reason in text
    assert len(result["told"]) == 1 and path in result["told"][0] and "(the log says why)" in result["told"][0]
    if case == "dev_full":
        assert (tmp_path / path).is_symlink() and os.path.exists("/dev/full")
    else:
        assert not (tmp_path / path).exists()
        assert (tmp_path / "plain").read_text() == "x"


SOLUTION_CHILD = r"""
import json, os, resource, signal, sys
import norlet.tesmire as tsm

road, case = sys.argv[1], sys.argv[2]
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
open("m.mps", "w").write("NAME m\nROWS\n N obj\n L c\nCOLUMNS\n a obj -1 c 1\n b obj -2 c 1\nRHS\n r c 5\n"
                         "BOUNDS\n UP b a 4\n UP b b 4\nENDATA\n")
os.mkdir("full")
os.symlink("/dev/full", "full/solut_m.sol")
folder = {"dev_full": "full", "read_only": "ro"}.get(case, "out")
if case == "read_only" and os.geteuid() == 0:
    os.setgid(65534)
    os.setuid(65534)
if case == "fsize":
    resource.setrlimit(resource.RLIMIT_FSIZE, (64, resource.RLIM_INFINITY))
m = tsm.manager()
m.init({"c": "(no)", "log_console_enable": "true", "log_file_enable": "false"})
out = {}
if road == "lp_model":
    s = tsm.lp_storage()
    s.set_file_name("data/m.mps")
    s.set_model_name("m")
    s.add_var("a")
    s.add_var("b")
    s.add_row_info(tsm.ineq_type.less_equal, "c")
    s.set_row_right_border(0, 5.0)
    s.add_cell(0, 0, 1.0)
    s.add_cell(0, 1, 1.0)
    s.add_objective_item(0, -1.0)
    s.add_objective_item(1, -2.0)
    model = tsm.lp_model()
    model.init_from_storage(s, False)
    x = tsm.vec_double(2)
    x[0], x[1] = 1.0, 4.0
    model.fill_solution(x)
    out["ret"] = model.save_solution(folder, "solut", False)
else:
    m.set_params({road + ".algorithm_enable": "true", road + ".write_solution_dir": folder})
    m.set_lp_file("m.mps")
    out["run"] = m.run()
    out["optimum"] = m.get_lp_solution(getattr(tsm.algorithm_type, road)).get_objective_value()
m.stop()
print("RESULT " + json.dumps(out), flush=True)
"""

# (case, a line that must be logged); the file is out/solut_m.sol, full/solut_m.sol (a link to /dev/full) or
# ro/solut_m.sol (a folder the child cannot write: root writes any folder, the child then runs as nobody)
SOLUTION_CASES = [
    ("whole", "    LP solution : saved to file <out/solut_m.sol>"),
    ("fsize", "LP solution file <out/solut_m.sol> was not written: File too large"),
    ("dev_full", "LP solution file <full/solut_m.sol> was not written: No space left on device"),
    ("read_only", "Failed to open LP solution file <ro/solut_m.sol> for writing"),
]


@pytest.mark.parametrize("road", ["lp_model", "vorn", "linh"])
@pytest.mark.parametrize("case, said", SOLUTION_CASES, ids=[c[0] for c in SOLUTION_CASES])
def test_a_solution_file_write_that_fails_is_false_and_logged_never_saved(road, case, said):
    work = tempfile.mkdtemp()
    try:
        os.chmod(work, 0o777)
        os.mkdir(os.path.join(work, "ro"), 0o555)
        script = os.path.join(work, "child.py")
        with open(script, "w") as f:
            f.write(SOLUTION_CHILD)
        done = subprocess.run([sys.executable, script, road, case], cwd=work, env=child_env(), capture_output=True,
                              text=True, timeout=120)
        assert done.returncode == 0, done.stderr[-2000:]
        text = done.stdout + done.stderr
        result = json.loads(text.split("RESULT ", 1)[1].splitlines()[0])
        if road == "lp_model":
            assert result == {"ret": case == "whole"}
        else:
            assert result["run"] == 30 and result["optimum"] == pytest.approx(-9.0)
        assert said in text
        written = os.path.join(work, "out", "solut_m.sol")
        if case == "whole":
            assert "Objective -9.000000000000" in open(written).read().splitlines()
            return
        assert "LP solution : saved to file" not in text
        assert not os.path.exists(written)
        assert os.listdir(os.path.join(work, "ro")) == []
        assert os.path.islink(os.path.join(work, "full", "solut_m.sol")) and os.path.exists("/dev/full")
        if case != "read_only":
            assert "LP solution saving error: model_name <m>" in text
    finally:
        os.chmod(os.path.join(work, "ro"), 0o755)
        shutil.rmtree(work)
