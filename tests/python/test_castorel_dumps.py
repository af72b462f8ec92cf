"""A model's dump reads back on every reader with the answer of the model's own run, on both roads; a model
without clauses is refused; a dump that cannot be written raises OSError naming the file and leaves no file;
dumps that race for one name leave one of them whole."""

import os
import resource
import subprocess
import sys
import tempfile
import textwrap

import pytest

import norlet.tesmire as tsm
from castorel import Model, SumIt

QUIET = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}
CNF_READERS = [(alg, {alg + ".algorithm_enable": "true", alg + ".univ_cnf_parser_use": use})
               for alg in ("cdst", "glcs", "ksat") for use in ("true", "false")]
WCNF_READERS = [("msat", {"msat.algorithm_enable": "true", "msat.univ_wcnf_parser_use": use,
                          "msat.use_c_solver": solver})
                for use in ("true", "false") for solver in ("true", "false")]
CONTROL = "".join(map(chr, range(1, 32))) + "\x7f"


def _pair(m, x):
    m.add_constraint(~x[0] | ~x[1])
    m.add_constraint(x[0] | x[2])


def _tautology(m, x):
    m.add_constraint(SumIt([3 * x[0], 3 * x[2]]) >= 0)


def _one_of_many(m, x):
    # x0..x2 and every y stay unused
    m.create_variables("y", k=4)
    m.add_constraint(x[3] | ~x[3])
    m.add_constraint(x[3])


def _softs(m, x):
    m.add_soft_constraint(x[0], 3)
    m.add_soft_constraint(x[1], 2)


# label: (model name, hard part, soft part or None)
MODELS = {
    "every control character in the name": ("a" + CONTROL + "b", _pair, None),
    "a weighted model named with every control character": (CONTROL, _pair, _softs),
    "an escape sequence as the name": ("\x1b[31m", _pair, _softs),
    "no hard clause, weighted": ("empty", _tautology, _softs),
    "unused elements only": ("unused", _one_of_many, None),
    "soft constraints": ("soft", _pair, _softs),
}


def _answer(params, path=None, store=None):
    m = tsm.manager()
    keys = dict(QUIET, **params)
    if path is not None:
        keys["cnf"] = path
    assert m.init(keys)
    if store is not None:
        m.set_input_cnf_storage(store)
    status = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.msat) if "msat.algorithm_enable" in params else None
    optimum = wd.get_optimum_value() if wd is not None and status == 30 else None
    m.stop()
    return status, optimum


@pytest.mark.parametrize("road", [False, True], ids=["container", "encoder"])
@pytest.mark.parametrize("label", list(MODELS))
def test_a_dump_reads_back_with_the_model_answer_on_every_reader(label, road):
    name, hard, soft = MODELS[label]
    alg = "msat" if soft else "cdst"
    m = tsm.manager()
    assert m.init(dict(QUIET, **{alg + ".algorithm_enable": "true"}))
    md = Model(m, name, use_formula_encoder=road)
    x = md.create_variables("x", k=4)
    hard(md, x)
    if soft:
        soft(md, x)
        md.build_wcnf()
    else:
        md.build_cnf()
    status = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.msat) if soft else None
    direct = (status, wd.get_optimum_value() if wd is not None and status == 30 else None)
    md.save_to_file("dump")
    m.stop()
    path = "dump.wcnf" if soft else "dump.cnf"
    text = open(path, "rb").read()
    assert not any(c < 0x20 and c != 0x0A or c == 0x7F for c in text), text[:80]
    for reader, params in WCNF_READERS if soft else CNF_READERS:
        assert _answer(params, path) == direct, (reader, params)


@pytest.mark.parametrize("road", [False, True], ids=["container", "encoder"])
def test_a_model_without_clauses_is_refused_and_writes_nothing(road):
    from castorel._exceptions import BuildError
    m = tsm.manager()
    assert m.init(dict(QUIET, **{"cdst.algorithm_enable": "true"}))
    md = Model(m, "empty", use_formula_encoder=road)
    x = md.create_variables("x", k=4)
    _tautology(md, x)
    md.build_cnf()
    assert md.get_cnf_storage().is_empty()
    with pytest.raises(BuildError, match=r"Model <empty> was not saved: its CNF storage is empty .*<dump\.cnf>"):
        md.save_to_file("dump")
    m.stop()
    assert os.listdir(".") == []


def _model(name="m", n=3):
    m = tsm.manager()
    assert m.init(dict(QUIET, **{"cdst.algorithm_enable": "true"}))
    md = Model(m, name)
    x = md.create_variables("x", k=n)
    i = md.get_indexes(["i"])
    md.add_constraint(~x[i] | ~x[i + 1], i=range(n - 1))
    md.build_cnf()
    return m, md


def test_a_dump_that_cannot_be_written_raises_and_leaves_no_file(tmp_path):
    os.makedirs("isdir.cnf")
    open("plain", "w").close()
    targets = {
        "a folder of the dump's name": ("isdir", "Is a directory"),
        "a path under a plain file": (os.path.join("plain", "sub"), "Not a directory"),
        "a path two levels under a plain file": (os.path.join("plain", "a", "sub"), "Not a directory"),
        "a name past the file system's limit": ("n" * 300, "File name too long"),
    }
    m, md = _model()
    for what, (target, reason) in targets.items():
        with pytest.raises(OSError) as caught:
            md.save_to_file(target)
        assert target + ".cnf" in str(caught.value) and reason in str(caught.value), what
        assert os.strerror(caught.value.errno) == reason and caught.value.filename == target + ".cnf", what
    m.stop()
    assert sorted(os.listdir(".")) == ["isdir.cnf", "plain"]
    assert os.listdir("isdir.cnf") == []


CHILD = textwrap.dedent("""
    import os, sys
    sys.path.insert(0, sys.argv[1])
    sys.path.insert(0, os.path.dirname(sys.argv[2]))
    from test_castorel_dumps import _model
    m, md = _model(n=int(sys.argv[4]))
    try:
        md.save_to_file(sys.argv[3])
    except OSError as error:
        print("raised", error)
    m.stop()
""")


def _child(target, n, preexec=None):
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(tsm.__file__))))
    p = subprocess.run([sys.executable, "-c", CHILD, root, os.path.abspath(__file__), target, str(n)],
                       capture_output=True, text=True, timeout=120, preexec_fn=preexec)
    assert p.returncode == 0, p.stderr[-2000:]
    return p.stdout


def test_a_read_only_folder_and_a_size_limit_raise_and_leave_no_file():
    # a folder that the child cannot write (root writes any folder: the child then runs as nobody)
    folder = tempfile.mkdtemp()
    try:
        os.chmod(folder, 0o555)
        drop = (lambda: (os.setgid(65534), os.setuid(65534))) if os.geteuid() == 0 else None
        out = _child(os.path.join(folder, "ro"), 3, drop)
        assert out.startswith("raised") and "ro.cnf" in out and "Permission denied" in out, out
        assert os.listdir(folder) == []
    finally:
        os.chmod(folder, 0o755)
        os.rmdir(folder)
    # a file size limit cuts the writes of a large dump
    limit = (lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 16, 1 << 16)))
    out = _child(os.path.abspath("big"), 50000, limit)
    assert out.startswith("raised") and "big.cnf" in out and "File too large" in out, out
    assert os.listdir(".") == []


RACER = textwrap.dedent("""
    import os, sys, time
    sys.path.insert(0, sys.argv[1])
    sys.path.insert(0, os.path.dirname(sys.argv[2]))
    from test_castorel_dumps import _model
    m, md = _model(n=int(sys.argv[3]))
    md.save_to_file("ref" + sys.argv[3])
    time.sleep(max(0.0, float(sys.argv[4]) - time.time()))
    md.save_to_file("shared")
    m.stop()
""")


def test_two_processes_dumping_to_one_name_leave_one_whole_dump():
    import time
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(tsm.__file__))))
    sizes = (100000, 200000)
    for _ in range(2):
        start = time.time() + 3
        racers = [subprocess.Popen([sys.executable, "-c", RACER, root, os.path.abspath(__file__), str(n),
                                    str(start)]) for n in sizes]
        assert [p.wait(timeout=120) for p in racers] == [0, 0]
        whole = [open("ref%d.cnf" % n, "rb").read() for n in sizes]
        assert open("shared.cnf", "rb").read() in whole
        assert sorted(os.listdir(".")) == ["ref100000.cnf", "ref200000.cnf", "shared.cnf"]
        os.remove("shared.cnf")
