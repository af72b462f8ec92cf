"""The mistakes of a first session: each gives its documented answer and a message that names the fault."""
import os
import pathlib
import subprocess
import sys

import pytest

import norlet.tesmire as tsm
from castorel import LinearModel, Model

ROOT = pathlib.Path(__file__).resolve().parents[2]
QUIET = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}


def child(code):
    """The stdout and stderr of code run in a child interpreter with the console log at warning level."""
    prelude = ("import norlet.tesmire as tsm\n"
               "from castorel import LinearModel, Model, SumIt\n"
               "L = {'c': '(no)', 'log_file_enable': 'false', 'log_console_output_level': 'warning'}\n")
    out = subprocess.run([sys.executable, "-c", prelude + code], capture_output=True, text=True, timeout=120,
                         env={**os.environ, "PYTHONPATH": str(ROOT)})
    assert out.returncode == 0, out.stderr[-3000:]
    return out.stdout + out.stderr


NOT_INITIALISED = "The manager is not initialised: call init() before run(), and again after stop()."
LINH = "m.set_params({'linh.algorithm_enable': 'true'})\n"
CRASH = ("{WARNG}|[vorn] Crash is set to (2) but there is no equality rows to remove from initial all slack basis."
         " Starting from there.")


@pytest.mark.parametrize("code, printed, said, unsaid", [
    # run() without init, or after stop(): 0, and the log says why
    ("m = tsm.manager()\nprint(m.run())\n", "0", NOT_INITIALISED, None),
    ("m = tsm.manager(); m.init(L); m.set_params({'cdst.algorithm_enable': 'true'}); m.stop()\nprint(m.run())\n",
     "0", NOT_INITIALISED, "algorithm <cdst>"),
    # a LinearModel whose algorithm is off: a run without an answer applies CDST's empty witness, and the
    # model's warning names the parameter
    ("m = tsm.manager(); m.init(L)\nlm = LinearModel(m, 'a'); x = lm.add_var('x', upper_bound=1.0)\n"
     "lm.maximize(x + 0); lm.add_constraint(x <= 1)\nprint(lm.solve())\n",
     "0", ("{WARNG}|[fctr] Witness data of algorithm <cdst>(0) is empty.", "is 'linh.algorithm_enable' on?"), None),
    # LINH solves a model without rows, or without an objective: its values reach the interpreter unwarned
    ("m = tsm.manager(); m.init(L)\n" + LINH + "lm = LinearModel(m, 'a')\n"
     "x = lm.add_vars('x', (2,), lower_bound=1.0, upper_bound=4.0)\nlm.minimize(x[0] + x[1])\n"
     "print(lm.solve(), lm.get_result('x').tolist(), m.get_witness_interpreter().get_lp_var_values('x') is not None)\n",
     "30 [1.0, 1.0] True", None, "is empty"),
    ("m = tsm.manager(); m.init(L)\n" + LINH + "lm = LinearModel(m, 'a')\n"
     "x = lm.add_vars('x', (2,), upper_bound=4.0)\nlm.add_constraint(x[0] + x[1] >= 7)\n"
     "print(lm.solve(), sum(lm.get_result('x')) >= 7, m.get_witness_interpreter().get_lp_var_values('x') is not None)\n",
     "30 True True", None, "is empty"),
    # VORN needs a row: the refusal gives the store's sizes
    ("m = tsm.manager(); m.init(L); m.set_params({'vorn.algorithm_enable': 'true'})\n"
     "lm = LinearModel(m, 'v', tsm.algorithm_type.vorn); x = lm.add_vars('x', (2,), upper_bound=3.0)\n"
     "lm.maximize(x[0] + x[1])\nprint(lm.solve())\n",
     "101", "LP storage <v> has too little to solve (0 rows, 2 columns, 0 cells). (101)", None),
    # an LP without equality rows starts VORN from the slack basis, with a warning that its crash removes nothing
    ("m = tsm.manager(); m.init(L); m.set_params({'vorn.algorithm_enable': 'true'})\n"
     "lm = LinearModel(m, 'v', tsm.algorithm_type.vorn); x = lm.add_vars('x', (2,), upper_bound=3.0)\n"
     "lm.add_constraint(x[0] + x[1] >= 2)\nprint(lm.solve())\n", "30", CRASH, None),
    # an unsatisfiable model has no witness to apply: the warning says so
    ("m = tsm.manager(); m.init(L); m.set_params({'cdst.algorithm_enable': 'true'}); m.use_witness_interpreter(True)\n"
     "md = Model(m, 'u'); q = md.create_variables('q', i=1); md.add_constraint(q[0]); md.add_constraint(~q[0])\n"
     "md.build_cnf()\n"
     "print(m.run())\n", "20", "{WARNG}|[fctr] Witness data of algorithm <cdst>(0) is empty.", None),
    # a KSAT portfolio whose parameter-space file is missing names it and runs one instance
    ("open('f.cnf', 'w').write('p cnf 2 2\\n1 2 0\\n-1 0\\n')\n"
     "m = tsm.manager(); m.init({**L, 'cnf': 'f.cnf', 'log_console_output_level': 'notice'})\n"
     "m.set_params({'ksat.algorithm_enable': 'true', 'ksat.one_plus_one_use': 'true',"
     " 'input_pcs_file': 'missing.pcs', 'ksat.instance': '4'})\nr = m.run(); m.stop()\nprint(r)\n",
     "10", ("Cannot open file: <missing.pcs>", "Number of concurrent instances of <KSAT> solver = 1"), None),
    # a configuration file named by "c" that is missing is said; the default one may be absent
    ("m = tsm.manager()\nprint(m.init({**L, 'c': 'nofile.cfg'}))\n", "True",
     "config file : <nofile.cfg> does not exist: no configuration file is read", None),
    ("m = tsm.manager()\nL.pop('c')\nprint(m.init(L))\n", "True", None, "config file"),
    # a misspelt name in JSON is named, as set_params names it
    ("m = tsm.manager(); m.init(L)\nprint(m.set_params_from_json('{\"cdst.algoritm_enable\": true, \"log_func_name\": true}'))\n",
     "True", "Unregistered parameter: cdst.algoritm_enable", None),
], ids=["run before init", "run after stop", "algorithm off", "no rows", "no objective", "vorn without rows",
        "vorn without equalities", "unsatisfiable", "missing pcs", "missing named cfg",
        "no default cfg", "json misspelt"])
def test_runs_that_cannot_answer_say_why(code, printed, said, unsaid):
    out = child(code)
    assert out.splitlines()[-1] == printed, out
    for text in (said,) if isinstance(said, str) else said or ():
        assert text in out, out
    if unsaid:
        assert unsaid not in out, out


def test_run_before_init_starts_then_says_it_runs_nothing():
    # before init the console shows the start's lines; the run's error follows them
    out = child("m = tsm.manager()\nprint(m.run())\n")
    assert out.splitlines()[-1] == "0", out
    assert "action : <tesmire> is running." in out and NOT_INITIALISED in out, out
    assert out.index("action : <tesmire> is running.") < out.index(NOT_INITIALISED) < out.index("[solving finished]")


@pytest.mark.parametrize("kind, named", [("int", "str"), (1, "int"), (None, "NoneType")])
def test_a_single_variable_type_that_is_no_var_type_is_named(kind, named):
    m = tsm.manager()
    m.init(dict(QUIET))
    lm = LinearModel(m, "lp")
    with pytest.raises(TypeError) as error:
        lm.add_var("z", kind)
    assert error.value.args == ("A variable type is expected for <z> variable_type, got <%s>" % named,)
    assert lm.get_variable_count() == 0
    lm.add_var("z", tsm.var_type.binary)
    assert lm.get_variable_count() == 1
    m.stop()


def test_a_name_the_model_lacks_is_named_with_its_statement():
    m = tsm.manager()
    m.init(dict(QUIET))
    target = Model(m, "target")
    y = target.create_variables("y", i=2)
    soft = Model(m, "soft")
    soft.create_variables("z", i=2)
    # another model's element is read by name: one the model lacks is named with the statement
    with pytest.raises(NameError, match=r"name 'y' is not defined: statement <.*y\(0\).*> names no variable"):
        soft.add_soft_constraint(y[0], 1)
    m.stop()


@pytest.mark.parametrize("algorithm, extra", [("vorn", {}), ("linh", {}), ("linh", {"linh.use_bh_reader": "false"})])
def test_the_store_read_from_a_file_keeps_its_size(tmp_path, algorithm, extra):
    path = tmp_path / "m.mps"
    path.write_text("NAME M\nROWS\n N obj\n G c\nCOLUMNS\n x obj 1 c 1\nRHS\n r c 1\nENDATA\n")
    m = tsm.manager()
    m.init({**QUIET, "lp": str(path)})
    m.set_params({algorithm + ".algorithm_enable": "true", **extra})
    assert m.run() == 30
    assert m.get_lp_storage(getattr(tsm.algorithm_type, algorithm)).get_file_size() == path.stat().st_size
    m.stop()


def test_the_demo_prints_a_zero_amount_without_a_minus_sign():
    demo = ROOT / "build" / "demo" / "tesmire_demo"
    if not demo.exists():
        pytest.skip("the C++ demo is not built")
    out = subprocess.run([str(demo)], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-3000:]
    amounts = [line.split("=")[1].strip() for line in out.stdout.splitlines()
               if line.startswith("  ") and not line.startswith("  |") and " = " in line and "cost" not in line]
    assert amounts and "0" in amounts and "-0" not in amounts, out.stdout
