"""castorel's package root, exceptions, version and package logger."""
import pathlib
import subprocess
import sys

import pytest

import norlet.tesmire as tsm

import castorel
import castorel._exceptions as exc
import castorel.core
import castorel.version
from castorel.core import cst_logger
from child_helpers import plain_env

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILT = ["Model", "Sum", "SumIt", "And", "AndIt", "Or", "OrIt", "Xor", "XorIt", "Equiv", "Implication", "IfThenElse",
         "pow_expression", "Zero", "One"]
LP_BUILT = ["LinearModel", "Variable", "VariableArray", "LinearExpression", "LinearExpressionArray", "QuadExpression",
            "quicksum"]
ALL = BUILT + LP_BUILT[:3] + LP_BUILT[3:]


def test_star_import_binds_the_22_names_in_order():
    names = {}
    exec("from castorel import *", names)
    assert sorted(k for k in names if k != "__builtins__") == sorted(ALL)
    assert castorel.__all__ == ALL and len(ALL) == 22
    import castorel.encode as enc
    import castorel.encode.model as model
    assert enc.__all__ == BUILT[1:]
    assert castorel.Model is model.Model
    assert all(getattr(castorel, n) is getattr(enc, n) for n in BUILT[1:])
    import castorel.linear_parser as lp
    import castorel.linear_parser.linear_model as lm
    import castorel.linear_parser.lp_variable as lv
    assert lp.__all__ == LP_BUILT
    assert all(getattr(castorel, n) is getattr(lp, n) for n in LP_BUILT)
    assert castorel.Variable is lv.Variable and castorel.VariableArray is lv.VariableArray
    assert castorel.LinearModel is lm.LinearModel
    assert "cst_version" not in names and "__version__" not in names


def test_version_and_exceptions():
    assert castorel.__version__ is castorel.cst_version
    assert castorel.cst_version == castorel.version.cst_version == "0.3.1.2975"
    docs = {"VariableError": "The variable cannot be created", "TargetError": "Target entry error",
            "FormulaError": "", "BuildError": "", "SolverError": ""}
    for name, doc in docs.items():
        cls = getattr(exc, name)
        assert cls.__bases__ == (Exception,) and cls.__doc__ == doc
    assert str(exc.BuildError("x")) == "x" and isinstance(exc.BuildError("x"), Exception)
    assert not hasattr(castorel, "FormulaError")
    assert all(isinstance(v, type(castorel)) for n, v in vars(castorel.core).items() if not n.startswith("__"))
    assert (ROOT / "castorel" / "core" / "__init__.py").read_text() == ""


def test_star_import_of_the_logger_brings_its_module_names():
    names = {}
    exec("from castorel.core.cst_logger import *", names)
    assert {"logging", "os", "tsm", "DEBUG_LOG", "log_c", "log_e", "log_w", "log_i", "log_d", "log_t"} <= set(names)
    assert names["tsm"] is tsm and names["DEBUG_LOG"] is True


def test_each_function_leaves_one_entry_at_its_level(tmp_path):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_output_level": "trace",
                   "log_func_name": "true"})
    funcs = {"CRITC": cst_logger.log_c, "ERROR": cst_logger.log_e, "WARNG": cst_logger.log_w,
             "INFOR": cst_logger.log_i, "DEBUG": cst_logger.log_d, "TRACE": cst_logger.log_t}
    for tag, f in funcs.items():
        assert f("castorel note " + tag) is None
    cst_logger.log_i(msg="castorel keyword")
    with pytest.raises(TypeError):
        cst_logger.log_e(7)
    m.stop()
    (log_file,) = (tmp_path / "logs").glob("*.log")
    lines = log_file.read_text().splitlines()
    for tag in funcs:
        found = [line for line in lines if line.endswith("|[penc] castorel note " + tag)]
        assert len(found) == 1 and "{" + tag + "}" in found[0]
        assert "bh::base_factory::log_py_encoder(" in found[0]
    assert any(line.endswith("|[penc] castorel keyword") for line in lines)


def _fresh(code):
    return subprocess.run([sys.executable, "-c", code], cwd=ROOT, capture_output=True, text=True,
                          env=plain_env(ROOT), timeout=120)


def test_logging_without_a_manager_follows_the_engine():
    r = _fresh("from castorel.core.cst_logger import *\nlog_e('lonely error')\nlog_i('lonely info')\n")
    assert r.returncode == 0
    assert "lonely error" in r.stderr
    assert "lonely info" not in r.stderr + r.stdout


def test_a_plain_child_keeps_its_compiled_modules_where_the_run_keeps_them(tmp_path, monkeypatch):
    # make test-python keeps them under the build folder: a child started
    # with a plain environment must not write them into the checkout.
    monkeypatch.setenv("PYTHONPYCACHEPREFIX", str(tmp_path / "pycache"))
    monkeypatch.delenv("PYTHONDONTWRITEBYTECODE", raising=False)
    r = subprocess.run([sys.executable, "-c", "import castorel.core"], cwd=tmp_path, capture_output=True, text=True,
                       env=plain_env(ROOT), timeout=120)
    assert r.returncode == 0, r.stderr
    compiled = [p.relative_to(tmp_path) for p in (tmp_path / "pycache").rglob("*.pyc")]
    assert any(p.parent.name == "core" and p.parent.parent.name == "castorel" for p in compiled), compiled


def test_a_root_logger_configured_before_import_is_left_alone():
    r = _fresh("import logging, io\n"
               "h = logging.StreamHandler(io.StringIO())\n"
               "logging.basicConfig(level=logging.DEBUG, handlers=[h])\n"
               "import castorel\n"
               "root = logging.getLogger()\n"
               "print(root.level == logging.DEBUG, root.handlers == [h])\n")
    assert r.returncode == 0 and r.stdout.split() == ["True", "True"]
    r = _fresh("import logging\nimport castorel\nroot = logging.getLogger()\n"
               "print(root.level == logging.WARNING, len(root.handlers),"
               " root.handlers[0].formatter._fmt)\n")
    assert r.stdout.strip() == "True 1 %(asctime)s %(name)s %(levelname)s: %(message)s"
