"""The engine module: doc texts, versions, submodules, attributes and enums."""

import importlib
import math
import os
import pickle
import struct
import subprocess
import sys
import sysconfig

import pytest

import norlet.tesmire as tsm


def test_doc_texts_and_versions():
    assert tsm.__doc__ == "module <tesmire> - SAT & LP solvers and encoders."
    assert tsm.bxpr.__doc__ == "submodule <tesmire.bxpr>"
    assert tsm.pbct.__doc__ == "submodule <tesmire.pbct>"
    assert tsm.__version__ == tsm.get_bh_version() == "0.3.1.2975"
    assert tsm.get_python_version() == sysconfig.get_python_version() + "." + str(sys.version_info.micro)
    assert tsm.get_pybind_version().startswith("2.10.")
    assert tsm.bxpr.__version__ == tsm.bxpr.get_version() == "2.7.2"
    assert tsm.pbct.__version__ == tsm.pbct.get_version() == "1.2.6"
    with pytest.raises(TypeError):
        tsm.pbct.get_version(1)


def test_submodules_are_importable_by_their_full_names():
    assert tsm.__name__ == "norlet.tesmire"
    assert importlib.import_module("norlet.tesmire.bxpr") is tsm.bxpr
    assert importlib.import_module("norlet.tesmire.pbct") is tsm.pbct
    assert tsm.bxpr.__name__ == "norlet.tesmire.bxpr"


def test_second_import_runs_the_module_body_once():
    assert importlib.import_module("norlet.tesmire") is tsm
    saved = sys.modules.pop("norlet.tesmire")
    try:
        again = importlib.import_module("norlet.tesmire")
        # The module cache hands the filled module back: the same object.
        assert again is tsm
        assert again.manager is tsm.manager and again.result_status is tsm.result_status
    finally:
        sys.modules["norlet.tesmire"] = saved


def test_infin_and_no_index():
    assert isinstance(tsm.infin, float) and tsm.infin == math.inf
    assert type(tsm.no_index) is int and tsm.no_index == 2**64 - 1


def test_module_scope_holds_no_enum_member_nor_template_name():
    for name in ("sat", "cdst", "equality", "iterator", "feasible", "bh_vector"):
        assert not hasattr(tsm, name)


ENUMS = {
    "result_status": [("unknown", 0), ("sat", 10), ("unsat", 20), ("unsat_core", 21), ("unbounded", 22),
                      ("optimum", 30), ("error", 101), ("timeout", 102), ("abort", 103), ("feasible", 10),
                      ("infeasible", 20)],
    "log_level_type": [("unknown", 0), ("alert", 1), ("critical", 2), ("error", 3), ("warning", 4),
                       ("notice", 5), ("info", 6), ("debug", 7), ("trace", 8), ("console_only", 9),
                       ("file_only", 10)],
    "input_sat_format": [("cnf", 0), ("wcnf", 1)],
    "algorithm_type": [("cdst", 0), ("glcs", 1), ("ksat", 2), ("msat", 3), ("vorn", 4), ("linh", 6),
                       ("scip", 7)],
    "ineq_type": [("equality", 0), ("less_equal", 1), ("greater_equal", 2), ("objective", 3), ("unknown", 4)],
    "var_type": [("floating", 0), ("binary", 2), ("integer", 1), ("semi", 3), ("semi_int", 4)],
    "var_scope_type": [("positive", 0), ("negative", 1), ("free", 2), ("fixed", 3), ("boxed", 4)],
}


@pytest.mark.parametrize("enum_name", list(ENUMS))
def test_enum_members_in_registration_order(enum_name):
    enum = getattr(tsm, enum_name)
    members = list(enum.__members__.items())
    assert [(n, int(m)) for n, m in members] == ENUMS[enum_name]
    for name, value in ENUMS[enum_name]:
        member = getattr(enum, name)
        assert member.value == int(member) == member.__index__() == value
        assert enum(value) == member
        assert enum(value=value) == member
        assert hash(member) == value
        assert pickle.loads(pickle.dumps(member)) == member
    first = members[0][1]
    assert str(first) == f"{enum_name}.{first.name}"
    assert repr(first) == f"<{enum_name}.{first.name}: {int(first)}>"
    assert enum.__doc__ == "Members:\n\n" + "\n\n".join("  " + n for n, _ in ENUMS[enum_name])


def test_enum_aliases_unknown_values_and_strict_equality():
    rs = tsm.result_status
    assert rs.feasible == rs.sat and rs.feasible.name == "sat"
    assert rs.infeasible == rs.unsat and rs.infeasible.name == "unsat"
    assert len(rs.__members__) == 11
    assert {rs.sat: "x"}[rs.feasible] == "x"
    assert rs(10) == rs.sat and int(rs.error) == 101
    # A member equals only a member of its own enum with the same value: never an int (on either side), a bool,
    # a text, None or another enum's member, and such a comparison raises nothing.
    for other in (10, 10.0, True, "10", None, tsm.algorithm_type(10), tsm.var_type(2)):
        assert not (rs.sat == other) and rs.sat != other and not (other == rs.sat) and other != rs.sat, other
    assert not (rs.optimum == 30) and rs.optimum != 30 and rs.optimum == rs(30) and not (rs.optimum != rs(30))
    assert rs.sat not in (20, 10) and rs.sat in (rs.unsat, rs.sat) and rs(int(rs.optimum)) == rs.optimum
    # the hash is still the value: a member and its int are two keys that hash alike
    assert hash(rs.sat) == 10 and {10: "x"}.get(rs.sat) is None
    five = rs(5)
    assert five.name == "???" and str(five) == "result_status.???"
    assert all(five != m for m in rs.__members__.values())
    assert tsm.ineq_type.equality != rs.unknown
    assert int(tsm.ineq_type.unknown) == 4 and int(rs.unknown) == 0 and int(tsm.log_level_type.unknown) == 0
    assert tsm.log_level_type.error != 3 and tsm.log_level_type.error != None  # noqa: E711
    plps = tsm.algorithm_type(5)
    assert plps.name == "???" and "plps" not in tsm.algorithm_type.__members__
    assert len(tsm.algorithm_type.__members__) == 7


@pytest.mark.parametrize("bad", [-5, 256, 1.0, "sat", None])
def test_enum_construction_refuses_values_outside_a_byte(bad):
    with pytest.raises(TypeError):
        tsm.result_status(bad)


def test_enum_has_no_ordering_nor_arithmetic():
    rs = tsm.result_status
    with pytest.raises(TypeError):
        rs.sat < rs.unsat  # noqa: B015
    with pytest.raises(TypeError):
        rs.sat + 1  # noqa: B015


def _fresh_interpreter(code):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return subprocess.run([sys.executable, "-P", "-c", code], env=env, capture_output=True, text=True, timeout=60)


def test_import_leaves_costly_python_modules_unloaded():
    # Each of these costs milliseconds of every process that only solves.
    r = _fresh_interpreter("import sys, norlet.tesmire as t\n"
                           "print(sorted(m for m in ('threading', 'collections') if m in sys.modules))\n"
                           "print(t.lp_storage.__name__)")
    assert r.returncode == 0, r.stderr
    assert r.stdout.split("\n")[:2] == ["[]", "lp_storage"]


@pytest.mark.parametrize("before", ["", "gc.disable()"])
def test_import_leaves_the_cyclic_collector_as_it_found_it(before):
    # The collector is paused while the module registers its classes, then
    # put back as it was; a cycle made after the import is collected.
    r = _fresh_interpreter("import gc\n" + before + "\n"
                           "was = gc.isenabled()\n"
                           "import norlet.tesmire\n"
                           "print(was == gc.isenabled())\n"
                           "gc.enable()\n"
                           "class C: pass\n"
                           "a = C(); a.me = a; del a\n"
                           "print(gc.collect() > 0)")
    assert r.returncode == 0, r.stderr
    assert r.stdout.split("\n")[:2] == ["True", "True"]


def test_abstract_mappings_and_sets_are_taken_in_a_fresh_interpreter():
    # Registered and derived abstract classes, with nothing loaded before.
    r = _fresh_interpreter("import types, norlet.tesmire as t\n"
                           "m = t.manager()\n"
                           "print(m.init(types.MappingProxyType({'log_console_enable': 'false', "
                           "'log_file_enable': 'false'})))\n"
                           "m.stop()\n"
                           "import collections.abc\n"
                           "class S(collections.abc.Set):\n"
                           "    def __init__(self, items): self.items = list(items)\n"
                           "    def __contains__(self, x): return x in self.items\n"
                           "    def __iter__(self): return iter(self.items)\n"
                           "    def __len__(self): return len(self.items)\n"
                           "c = t.pbct.PBConfig()\n"
                           "c.cmd_line_options = S(['a', 'b'])\n"
                           "print(sorted(c.cmd_line_options))")
    assert r.returncode == 0, r.stderr
    assert r.stdout.split("\n")[:2] == ["True", "['a', 'b']"]


def test_engine_thread_local_block_stays_small():
    # Every new thread of the process allocates and clears the module's
    # thread-local block on its first log entry.
    with open(tsm.__file__, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    tls = [struct.unpack_from("<IIQQQQQQ", data, phoff + i * phentsize) for i in range(phnum)]
    sizes = [h[6] for h in tls if h[0] == 7]  # PT_TLS: p_memsz
    assert len(sizes) == 1 and sizes[0] < 64 * 1024, sizes
