"""The formula_encoder class on its own: the state before and after
init_encoder, declarations, witnesses, dump writers, reset; auxiliary names in
the variable mapping; the encoder's parameters come from its own manager; the
encoder's mapping drives a witness interpreter through a manager run."""

import gc
import os
import pathlib
import subprocess
import sys

import pytest

import norlet.tesmire as tsm

from child_helpers import child_env

QUIET = {"log_console_enable": "false", "cdst.algorithm_enable": "true"}


def new_manager(params=None):
    m = tsm.manager()
    assert m.init(dict(QUIET))
    if params:
        assert m.set_params(params)
    return m


@pytest.fixture
def manager():
    m = new_manager()
    yield m
    m.stop()
    del m
    gc.collect()


def by_serial(mapping):
    return sorted(mapping.get_var_map().items(), key=lambda kv: kv[1])


def test_new_encoder_and_declarations(manager):
    e = tsm.formula_encoder()
    assert e.get_model_name() == "" and e.get_cnf_storage() is None
    assert e.init_encoder("m") is True
    assert e.get_model_name() == "m" and e.get_business_var_count() == 1
    assert by_serial(e.get_var_mapping()) == [("dummy_var[0]", 0)]
    e.create_variables("x", [2, 3])
    assert e.get_business_var_count() == 7
    assert by_serial(e.get_var_mapping())[1:] == [(f"x[{i},{j}]", 1 + 3 * i + j) for i in range(2) for j in range(3)]
    # A duplicate, an empty shape, a zero size and an empty name change nothing.
    for name, dims in [("x", [2]), ("y", []), ("y", [0, 2]), ("", [3])]:
        e.create_variables(name, dims)
        assert e.get_business_var_count() == 7, (name, dims)
    e.create_variables("z", [-4])
    assert e.get_business_var_count() == 8 and e.get_var_mapping().get_var_map()["z[0]"] == 7
    for call in (lambda: e.create_variables("x", [1.5]), lambda: e.set_witness("abc"),
                 lambda: e.set_witness([2 ** 31])):
        with pytest.raises(TypeError):
            call()
    assert e.get_business_var_count() == 8


@pytest.mark.parametrize("values, expected", [
    (lambda: (v for v in (1, -2, 3)), [1, -2, 3]),
    (lambda: map(int, ("1", "-2", "3")), [1, -2, 3]),
    (lambda: {1: 0, -2: 0, 3: 0}.keys(), [1, -2, 3]),
    (lambda: zip((1, 2), (3, 4)), TypeError),
], ids=["generator", "map", "dict keys", "zip of pairs"])
def test_value_sequences_take_loose_iterables(manager, values, expected):
    # Witnesses and sizes are sequences of ints: generators, dict views, map
    # and zip objects too; an item that is no int refuses the call.
    e = tsm.formula_encoder()
    assert e.init_encoder("s")
    e.create_variables("x", (d for d in (3,)))
    e.create_variables("y", {2})
    assert e.get_business_var_count() == 6
    if expected is TypeError:
        for call in (e.set_witness, e.set_another_witness, lambda v: e.create_variables("z", v)):
            with pytest.raises(TypeError):
                call(values())
        assert e.get_business_var_count() == 6
        return
    # The second witness goes into the next store as unit clauses.
    e.set_another_witness(values())
    assert e.generate_cnf() and list(e.get_cnf_storage().get_input_lits()) == [1, 0, -2, 0, 3, 0]
    e.set_witness(values())
    e.set_another_witness(expected + [4, 5])
    assert e.check_another_witness() is False  # lengths differ
    e.set_witness(list(values()) + [4, 5])
    assert e.check_another_witness() is True


def test_constraints_added_before_init_are_kept_and_fail_generation(manager):
    # A constraint added before init_encoder is stored; written for no
    # declared blocks, it fails the generation once the encoder is set up.
    e = tsm.formula_encoder()
    e.add_constraint("x[0]", "Foralls: {}")
    e.add_soft_constraint("x[0]", "Foralls: {}", 3, False)
    e.add_target("x[0]")
    assert e.init_encoder("late")
    e.create_variables("x", [2])
    e.add_constraint("x[1]", "Foralls: {}")
    assert e.generate_cnf() is False
    assert "added before the last init_encoder" in e.get_last_error()
    assert [c for c in list(e.get_cnf_storage().get_input_lits())] == [2, 0]


@pytest.mark.parametrize("sizes, witness, another, equal", [
    ([2], [1, -2, 3], [1, -2], False),   # lengths differ
    ([2], [1, -2, 3], [1, -2, -3], True),  # only the first (business count - 1) values count
    ([3], [1, -2, 3], [1, -2, -3], False),
    ([3], [1, -2], [1, -2], False),  # fewer values than business variables
    (None, [], [], True),
])
def test_check_another_witness(manager, sizes, witness, another, equal):
    e = tsm.formula_encoder()
    assert e.init_encoder("w")
    if sizes:
        e.create_variables("x", sizes)
    e.set_witness(witness)
    e.set_another_witness(another)
    assert e.check_another_witness() is equal


def test_stores_files_and_reset(manager, tmp_path):
    e = tsm.formula_encoder()
    assert e.init_encoder("m")
    e.create_variables("x", [2, 2])
    assert e.generate_cnf() is True
    first = e.get_cnf_storage()
    assert first is not None
    e.add_constraint("bx.or_s([x[0, 0], x[0, 1]])", "Foralls: {}")
    assert e.generate_cnf() is True
    second = e.get_cnf_storage()
    assert second is not first and list(second.get_input_lits()) == [1, 2, 0]
    assert list(first.get_input_lits()) == []
    # The constraints were dropped with the first store.
    assert e.generate_cnf() and list(e.get_cnf_storage().get_input_lits()) == []

    assert e.run_print("") is False and e.run_print(str(tmp_path / "missing.py")) is False
    (tmp_path / "empty.py").write_text("")
    assert e.run_print(str(tmp_path / "empty.py")) is False
    e.append_hard_constraint_str_to_file("a", "b")  # dump switched off: nothing, no error
    target = tmp_path / "added.txt"
    e.add_to_file_constraint(str(target), "a", "b")
    assert target.read_text() == "a\nb\n"
    assert e.save_metrics_json(str(tmp_path / "m.json")) is None and not (tmp_path / "m.json").exists()

    e.add_constraint("bx.or_s([x[1, 0], x[1, 1]])", "Foralls: {}")
    assert e.generate_cnf()
    store, mapping = e.get_cnf_storage(), e.get_var_mapping()
    e.reset()
    assert e.get_cnf_storage() is store and list(store.get_input_lits()) == []
    assert e.get_business_var_count() == 5 and e.get_var_mapping() is mapping


def test_a_failed_generation_keeps_its_constraints_for_the_next(manager):
    """A run that answers False leaves the constraints it was given: the next run compiles them again (and fails
    again on the one refused) instead of answering True without them; reset drops them."""
    e = manager.create_formula_encoder("kept")
    e.create_variables("x", [3])
    e.add_constraint("bx.or_s([x[0], x[1]])", "Foralls: {}")
    e.add_constraint("x[0] + x[1] >= 1", "Foralls: {}")
    for _ in range(2):
        assert e.generate_cnf() is False
        assert "unsupported element" in e.get_last_error()
        assert list(e.get_cnf_storage().get_input_lits()) == [1, 2, 0]
    e.reset()
    e.add_constraint("bx.or_s([x[1], x[2]])", "Foralls: {}")
    assert e.generate_cnf() is True and e.get_last_error() == ""
    assert list(e.get_cnf_storage().get_input_lits()) == [2, 3, 0]


RETRY_AFTER_MEMORY = r"""
import resource
import norlet.tesmire as tsm
m = tsm.manager()
m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "encd.multithreading_auto": "false",
        "encd.generate_template_threads": "4", "encd.generate_constraint_threads": "4"})
TEXT = ("FormulaPB(Sum(*[(i + 1) * (a(i, 0).to_pb()), (j - i) * (a(i, 1).to_pb()), a(i, 2).to_pb()]), "
        "pb.Comparator_type.LEQ, j)")
def encoder(name):
    e = m.create_formula_encoder(name)
    e.create_variables("a", [40, 3])
    e.add_constraint(TEXT, "Foralls: {'i': range(0, 40), 'j': range(0, 30)}")
    return e
e = encoder("short")
old = resource.getrlimit(resource.RLIMIT_AS)
mapped = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (mapped + (64 << 20), old[1]))
filler, chunk = [], 1 << 24
while chunk >= LEFT:
    try:
        filler.append(bytearray(chunk))
    except MemoryError:
        chunk //= 2
try:
    first = str(e.generate_cnf())
    first_lits = e.get_cnf_storage().get_input_lit_count()
except MemoryError:
    first, first_lits = "MemoryError", 0
del filler
resource.setrlimit(resource.RLIMIT_AS, old)
again = e.generate_cnf()
fresh = encoder("fresh")
assert fresh.generate_cnf()
print(first, first_lits, again, e.get_cnf_storage().get_input_lit_count(), fresh.get_cnf_storage().get_input_lit_count())
"""


# The first run fails somewhere (its stages run on four threads); whole, it holds the constraint, and the run
# after it holds nothing new (the constraints went with the whole run).
@pytest.mark.parametrize("left", [1 << 16, 1 << 18, 1 << 20, 1 << 21])
def test_a_generation_short_of_memory_is_made_whole_by_the_next(left, tmp_path):
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the address sanitizer maps far more than the limit")
    p = subprocess.run([sys.executable, "-c", RETRY_AFTER_MEMORY.replace("LEFT", str(left))], cwd=tmp_path,
                       env=child_env(), capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stderr[-2000:]
    first, first_lits, again, lits, fresh = p.stdout.split()
    assert int(fresh) > 10000 and again == "True", p.stdout
    if first == "True":
        assert first_lits == fresh and lits == "0", p.stdout
    else:
        assert first in ("False", "MemoryError") and lits == fresh, p.stdout


AMO6 = ("FormulaPB(Sum(*[x[i, j] for i in range(0, 6)]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
        "Foralls: {'j': range(0, 6)}")
ROW = ("bx.or_s([x[i, j] for j in range(0, 6)])", "Foralls: {'i': range(0, 6)}")
TSEYTIN = ("bx.or_s([bx.and_s([x[i, 0], x[i, 1]]), x[i, 2]])", "Foralls: {'i': [0, 3]}")


def build(e, texts=(ROW, AMO6, TSEYTIN)):
    e.create_variables("x", [6, 6])
    for text, foralls in texts:
        e.add_constraint(text, foralls)
    assert e.generate_cnf()
    return e.get_cnf_storage()


def aux_names(e):
    return {n: s for n, s in e.get_var_mapping().get_var_map().items() if n.startswith("_")}


def test_auxiliary_names_cover_every_auxiliary_of_the_store(manager):
    plain = build(encoder_of(manager, "plain"))
    assert max(abs(l) for l in plain.get_input_lits()) > 36  # the texts need auxiliaries
    assert aux_names(manager.get_formula_encoder("plain")) == {}
    manager.set_params({"encd.create_aux_var_names": "true"})
    e = encoder_of(manager, "named")
    store = build(e)
    assert list(store.get_input_lits()) == list(plain.get_input_lits())
    names = aux_names(e)
    number_of = {abs(l) for l in store.get_input_lits() if abs(l) > 36}
    assert set(names.values()) == number_of
    kinds = {n.split("[")[0] + "[" + n.split("[")[1].split(",")[0] for n in names}
    assert kinds == {"_pbct_aux[1", "_bxpr_aux[2"}
    # Iterations of one constraint get numbers in iteration order.
    for kind in ("_pbct_aux", "_bxpr_aux"):
        per_iteration = {}
        for n, s in names.items():
            if n.startswith(kind):
                _, it, k = n[len(kind) + 1:-1].split(",")
                per_iteration.setdefault(int(it), []).append(s)
        firsts = [min(v) for _, v in sorted(per_iteration.items())]
        assert firsts == sorted(firsts) and len(set(firsts)) == len(firsts)


def encoder_of(manager, name):
    e = manager.create_formula_encoder(name)
    assert e is not None
    return e


def test_encoder_reads_its_own_managers_parameters():
    own = new_manager({"encd.create_aux_var_names": "true"})
    e = encoder_of(own, "own")
    # A manager made later is the process's published one from here on.
    later = new_manager()
    build(e)
    assert aux_names(e)
    # A bare encoder belongs to the manager in force at its init_encoder.
    bare = tsm.formula_encoder()
    assert bare.init_encoder("bare")
    build(bare)
    assert aux_names(bare) == {}
    # Settings read at generation follow the owner's changes.
    later.set_params({"encd.create_aux_var_names": "true"})
    build(bare)
    assert aux_names(bare)
    # An encoder outliving its manager goes on working.
    own.stop()
    del own
    gc.collect()
    e.add_constraint("bx.or_s([x[0, 0], x[0, 1]])", "Foralls: {}")
    assert e.generate_cnf() and list(e.get_cnf_storage().get_input_lits()) == [1, 2, 0]
    later.stop()
    del later
    gc.collect()
    assert e.generate_cnf() and bare.generate_cnf()


def test_witness_interpreter_reads_the_encoders_arrays_after_a_run():
    m = new_manager({"encd.create_aux_var_names": "true"})
    e = encoder_of(m, "perm")
    # A permutation matrix with x[0, 1] set.
    store = build(e, (ROW, AMO6, ("x[0, 1]", "Foralls: {}")))
    w = tsm.witness_interpreter()
    w.set_var_mapping(e.get_var_mapping())
    w.set_auxiliary_vars(["_pbct_aux", "_bxpr_aux"])
    assert w.build_mapping_tables()
    m.use_witness_interpreter(True)
    m.set_witness_interpreter(w)
    m.set_input_cnf_storage(store)
    assert m.run() == 10
    x = w.get_sat_var_values("x").get_ndarray()
    assert x.shape == (6, 6) and x[0, 1] == 1
    assert all(v <= 1 for v in x.sum(axis=0).tolist()) and all(v >= 1 for v in x.sum(axis=1).tolist())
    values = list(m.get_witness_data(tsm.algorithm_type.cdst).get_witness())
    names = e.get_var_mapping().get_var_map()
    assert all(x[i, j] == (values[names[f"x[{i},{j}]"] - 1] > 0) for i in range(6) for j in range(6))
    # Auxiliary blocks and the serial-0 placeholder give no array.
    assert w.get_sat_var_values("_pbct_aux") is None and w.get_sat_var_values("dummy_var") is None
    w.clear_maps()
    assert w.build_mapping_tables(only_main_vars=False)
    assert w.get_sat_var_values("_pbct_aux") is None
    m.stop()


@pytest.mark.parametrize("dump", ["encd.hard_constr_to_file", "encd.soft_constr_to_file"])
def test_dumps_without_a_log_file_make_the_manager_refuse_the_encoder(capfd, tmp_path, dump):
    import ctypes
    # A log folder that cannot be made leaves the manager without a log file name.
    (tmp_path / "blocker").write_text("")
    m = tsm.manager()
    m.init({"log_console_enable": "true", "log_file_folder": str(tmp_path / "blocker" / "logs")})
    assert m.set_params({dump: "true"})
    assert m.create_formula_encoder("d") is None
    ctypes.CDLL(None).fflush(None)
    out = capfd.readouterr().out
    assert "Log file name is empty! Unable to create file name for hard or soft constraints." in out
    assert "Unable to initialize formula encoder <d>!" in out
    m.stop()
