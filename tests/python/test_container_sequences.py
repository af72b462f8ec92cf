"""The container bindings end every call sequence by themselves: the sequences outside testers found crashing or
hanging, and a seeded slice of the random sequences of container_sequences (bench_container_sequences runs the
large one), each in a child process; sizes beyond a table are refused by name."""

import os
import re
import resource
import subprocess
import sys

import pytest

import norlet.tesmire as t

import container_sequences as cs
from child_helpers import child_env

SEQUENCES = {
    # A column past the model's rows, then the readers of the borders.
    "lp_model_column_past_the_rows": """
m = t.lp_model()
assert m.add_column_to_constraint_matrix(t.sp_vec_double(t.vec_double(6, 2.0)), 0.0, 1.0)
m.show_data(True); m.show_data(False); m.check_sizes(); m.solution_verification(1e-9); m.apply_scaling()
print(m.get_rows(), len(m.get_left_border_values()), len(m.get_right_border_values()))
""",
    # A cell loaded into a cleared matrix, then its row deleted.
    "sp_mat_load_cell_delete_row": """
m = t.sp_mat_double()
m.set(0, 1, 1.0); m.clear()
assert m.load_cell(0, 1, 1e-12)
m.delete_row(0)
print(m.get_rows(), m.get_cols(), m.get_cell_count())
""",
    # A matrix with a huge side beside a side of 0, then its transpose.
    "mat_resize_huge_zero": """
m = t.mat_double()
try:
    m.resize(2 ** 64 - 1, 0)
except ValueError:
    pass
print(m.get_rows(), m.get_cols(), m.get_transposed(t.mat_double()))
""",
}
EXPECTED = {"lp_model_column_past_the_rows": "6 6 6", "sp_mat_load_cell_delete_row": "0 2 0",
            "mat_resize_huge_zero": "0 0 False"}


@pytest.mark.parametrize("name", sorted(SEQUENCES))
def test_found_sequences_end_by_themselves(name):
    p = subprocess.run([sys.executable, "-c", "import norlet.tesmire as t\n" + SEQUENCES[name]], env=child_env(),
                       capture_output=True, text=True, timeout=60)
    assert p.returncode == 0, p.stderr[-2000:]
    assert p.stdout.split("\n")[0] == EXPECTED[name]


@pytest.mark.parametrize("seed, focus", [(seed, None) for seed in range(4)] +
                         [(seed, ["sp_mat_double", "sp_mat_float", "sp_vec_double", "lp_model"]) for seed in range(4)])
def test_random_sequences_end_by_themselves(seed, focus, tmp_path):
    """After every call on a small sparse matrix its rows read what its columns hold."""
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("under the address sanitizer a huge size is mapped and filled, or ends in its allocator, "
                    "instead of raising MemoryError")
    end, data, last = cs.run_child(seed, 1500, str(tmp_path), wall=120, focus=focus)
    assert end == "ok", f"{end}; last call {last}"
    assert data["calls"] >= 1500 and data["inconsistent"] == []


# With the address space nearly all taken (a slack of 0 to 4 MiB that changes every few calls), conversions of
# large lists, iterations over large vectors and their copies fail to allocate at every stage: each failure is an
# exception (MemoryError for the allocations), never a signal.
@pytest.mark.parametrize("seed", range(4))
def test_random_sequences_under_tight_memory_end_by_themselves(seed, tmp_path):
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the address sanitizer maps far more than the limit")
    end, data, last = cs.run_child(seed, 1500, str(tmp_path), wall=200, focus=list(cs.TightMemory.FOCUS),
                                   tight=True)
    assert end == "ok", f"{end}; last call {last}"
    assert data["by_type"].get("MemoryError", 0) >= 50, data["by_type"]
    assert not [k for k in data["unclear"] if "allocate" in k and "MemoryError" not in k], data["unclear"]


FIRST_CALL = r"""
import resource, sys
import container_sequences as cs
resource.setrlimit(resource.RLIMIT_AS, (cs.ADDRESS_SPACE, cs.ADDRESS_SPACE))
import norlet.tesmire as t
m = t.sp_mat_double(); m.init(10, 4, 4)
for i in range(4):
    m.set(i, i, 1.0 + i)
o = t.sp_mat_double(); o.init(10, 4, 4); o.set(1, 2, 3.0)
lp = t.lp_model()
memory = cs.TightMemory(t)
memory.starve()
try:
    CALL
    sys.stdout.write("ok\n")
except MemoryError:
    sys.stdout.write("MemoryError\n")
"""
# Calls that are the first in the process to use a thread-local of the engine (work lists, the log's text).
FIRST_CALLS = ["m.swap_rows(0, 3)", "m.add_with(o, False)", "m.swap_rows(0, 99)", "lp.check_sizes()"]


@pytest.mark.parametrize("call", FIRST_CALLS)
def test_first_calls_with_the_heap_taken_end_by_themselves(call, tmp_path):
    """With the C heap all taken, a binding call is an answer or a MemoryError, never the loader's abort."""
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the address sanitizer maps far more than the limit")
    p = subprocess.run([sys.executable, "-c", FIRST_CALL.replace("CALL", call)], cwd=tmp_path, env=child_env(),
                       capture_output=True, text=True, timeout=120)
    assert p.returncode == 0, p.stderr[-2000:]
    assert p.stdout.splitlines()[-1] in ("ok", "MemoryError")


THREAD_FIRST_CALLS = r"""
import collections, os, resource, sys, threading
import numpy
import norlet.tesmire as t
import norlet.tesmire.pbct as pb
THREADS, EXTRA = int(sys.argv[1]), int(sys.argv[2])
m = t.manager()
m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "encd.multithreading_auto": "false"})

def encoder():
    e = m.create_formula_encoder("e%d" % threading.get_ident())
    e.create_variables("x", [3])
    e.add_constraint("bx.or_s([x[0], x[1], x[2]])", "Foralls: {}")
    e.generate_cnf()

# Each thread's first calls: containers, a factory's shared value, a constraint text parsed in the thread, an
# encoding, and calls that raise (the runtime's exception state).
CALLS = [lambda: t.vec_double(1000), lambda: t.double_vector(), lambda: t.cnf_storage().add_clauses([[1, 2], [3]]),
         encoder, lambda: pb.pb2cnf(pb.PBConfig()).encode_leq([3, 2, 4], [1, 2, 3], 5, [], 4),
         lambda: t.double_vector().back_pop(), lambda: t.mdn_shape(2, 1, 3)]
start = threading.Barrier(THREADS + 1, timeout=60)
answers = []

def work():
    try:
        start.wait()
    except threading.BrokenBarrierError:
        return
    for call in CALLS:
        try:
            call()
            answers.append("ok")
        except (MemoryError, IndexError, ValueError) as e:
            answers.append(type(e).__name__)

# The limit comes before the threads: their heaps and stacks take what it leaves, the filler the rest.
mapped = int(open("/proc/self/statm").read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
resource.setrlimit(resource.RLIMIT_AS, (mapped + EXTRA, resource.getrlimit(resource.RLIMIT_AS)[1]))
threads = [threading.Thread(target=work) for _ in range(THREADS)]
try:
    for th in threads:
        th.start()
except RuntimeError:
    start.abort()
    print("no threads", flush=True)
    os._exit(0)
filler, chunk = [], 1 << 24
while chunk >= 4096:
    try:
        filler.append(bytearray(chunk))
    except MemoryError:
        chunk //= 2
start.wait()
for th in threads:
    th.join()
del filler
print(sorted(collections.Counter(answers).items()), flush=True)
"""


@pytest.mark.timed
def test_first_calls_of_new_threads_with_memory_short_end_by_themselves(tmp_path):
    """Eight threads make their first engine calls once the address space is used up; the loader would allocate a
    dynamic thread-local block at such a call and end the process when it cannot. Every call answers or raises,
    in every run (a run whose threads could not all start tells nothing)."""
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the address sanitizer maps far more than the limit")
    runs = []
    for extra in range(200, 232, 2):
        p = subprocess.run([sys.executable, "-c", THREAD_FIRST_CALLS, "8", str(extra * 10 ** 6)], cwd=tmp_path,
                           env=child_env(), capture_output=True, text=True, timeout=120)
        assert p.returncode == 0, (extra, p.stderr[-2000:])
        if not p.stdout.startswith("no threads"):
            runs.append(extra)
            assert p.stdout.startswith("[("), p.stdout
    assert len(runs) >= 6, runs


CONCURRENT_FIRST_CALLS = r"""
import sys, threading
import norlet.tesmire as t
start = threading.Barrier(8, timeout=30)

def work():
    start.wait()
    t.cnf_storage().add_clauses([[1, 2], [3]])
    assert list(t.vec_double(3, 1.5).get_ndarray()) == [1.5] * 3

threads = [threading.Thread(target=work) for _ in range(8)]
for th in threads:
    th.start()
for th in threads:
    th.join()
print("numpy" in sys.modules)
"""


def test_concurrent_first_calls_do_not_wait_on_each_other(tmp_path):
    """Threads whose calls are the first of the process to look for numpy arrays and to make one, at once: none
    waits for good on numpy's import in another."""
    p = subprocess.run([sys.executable, "-c", CONCURRENT_FIRST_CALLS], cwd=tmp_path, env=child_env(),
                       capture_output=True, text=True, timeout=60)
    assert p.returncode == 0, p.stderr[-2000:]
    assert p.stdout.split() == ["True"]


THREAD_BLOCKS = r"""
import ctypes, sys, threading
if sys.argv[1] == "runtime-first":
    # another library's use of the C++ runtime's block before the import: the loader keeps it dynamic
    cxx = ctypes.CDLL("libstdc++.so.6")
    cxx.__cxa_get_globals.restype = ctypes.c_void_p
    assert cxx.__cxa_get_globals()
import norlet.tesmire as t

class Info(ctypes.Structure):
    _fields_ = [("addr", ctypes.c_void_p), ("name", ctypes.c_char_p), ("phdr", ctypes.c_void_p),
                ("phnum", ctypes.c_uint16), ("adds", ctypes.c_ulonglong), ("subs", ctypes.c_ulonglong),
                ("modid", ctypes.c_size_t), ("data", ctypes.c_void_p)]

CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(Info), ctypes.c_size_t, ctypes.c_void_p)
libc = ctypes.CDLL(None)

def blocks():
    seen = {}
    def one(info, size, data):
        if info.contents.modid:
            seen[info.contents.name.decode().rsplit("/", 1)[-1].split(".")[0]] = bool(info.contents.data)
        return 0
    libc.dl_iterate_phdr(CALLBACK(one), None)
    return seen

def work():
    before = blocks()
    m = t.manager()
    m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false",
            "encd.multithreading_auto": "false"})
    e = m.create_formula_encoder("e")
    e.create_variables("x", [2])
    e.add_constraint("bx.or_s([x[0], x[1]])", "Foralls: {}")
    assert e.generate_cnf()
    after = blocks()
    try:
        t.double_vector().back_pop()
    except IndexError:
        pass
    print(before.get("tesmire"), before.get("libstdc++"), after.get("libantlr4-runtime"))

th = threading.Thread(target=work)
th.start()
th.join()
"""


@pytest.mark.parametrize("first, runtime_block", [("module", "True"), ("runtime-first", "False")])
def test_new_threads_have_the_engines_thread_local_blocks_from_their_start(first, runtime_block, tmp_path):
    """The module's block and the C++ runtime's are in the threads' static area, present before a thread's first
    call; a constraint text is parsed without the grammar runtime's own (dynamic) block. When another library used
    the runtime's block before the import, the module still loads and its calls (one raising) still answer."""
    p = subprocess.run([sys.executable, "-c", THREAD_BLOCKS, first], cwd=tmp_path, env=child_env(),
                       capture_output=True, text=True, timeout=60)
    assert p.returncode == 0, p.stderr[-2000:]
    assert p.stdout.split() == ["True", runtime_block, "False"]


LARGE_WITNESS = r"""
import os
import norlet.tesmire as tsm
open("v4m.cnf", "w").write("p cnf 4000000 1\n4000000 0\n")
m = tsm.manager()
m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "cnf": "v4m.cnf",
        "msat.algorithm_enable": "true"})
assert m.run() == 30
w = m.get_witness_data(tsm.algorithm_type.msat).get_witness()
hog = []
for size in (1 << 28, 1 << 26, 1 << 24, 1 << 20):
    while True:
        try:
            hog.append(bytearray(size))
        except MemoryError:
            break
del hog[-1:]
try:
    print("listed", len(list(w)))
except MemoryError:
    print("MemoryError")
"""


def test_a_large_witness_listed_with_memory_short_raises_memory_error(tmp_path):
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the address sanitizer maps far more than the limit")
    limit = 2_000_000_000
    p = subprocess.run([sys.executable, "-c", LARGE_WITNESS], cwd=tmp_path, env=child_env(), capture_output=True,
                       text=True, timeout=300, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
    assert p.returncode == 0, p.stderr[-2000:]
    assert p.stdout.splitlines()[-1] in ("MemoryError", "listed 4000000")


BIG = 2 ** 63


def far_cell(i):
    v = t.sp_vec_double()
    v.set_full_size(BIG)
    assert v.set_cell(i, 1.0, False)
    return v


def wide_expression():
    e = t.linear_expression()
    e.set_var_count(BIG)
    return e

# (call, the argument's name in the text)
SIZE_CALLS = [
    (lambda: t.vec_double(BIG), "size"), (lambda: t.vec_float(BIG, 1.0), "size"),
    (lambda: t.vec_double().resize(BIG, 0.0), "resize: size"), (lambda: t.vec_double().assign(BIG, 0.0), "assign: size"),
    (lambda: t.vec_double().expand(BIG, 0.0), "expand: size"),
    (lambda: t.vec_double(2, 0.0).insert_at(1, BIG, 0.0), "insert_at: count"),
    (lambda: t.mat_double(BIG, 2, 0.0), "rows x cols"), (lambda: t.mat_double().resize(2 ** 64 - 1, 0), "rows x cols"),
    (lambda: t.sp_vec_double().reserve_cells(BIG), "reserve_cells: count"),
    (lambda: t.u64_vector(2 ** 62, 0), "count"), (lambda: t.double_vector().fill_range(BIG, 0.0), "fill_range: count"),
    (lambda: t.lp_storage().update_objective_size(BIG), "update_objective_size: size"),
    (lambda: t.lp_storage().init_objective_quad(BIG), "init_objective_quad: size"),
    (lambda: t.lp_storage().resize_row_infos_memory(BIG), "resize_row_infos_memory: rows"),
    (lambda: t.lp_storage().resize_col_infos_memory(BIG), "resize_col_infos_memory: columns"),
    (lambda: t.lp_solution().init(BIG), "init: size"), (lambda: t.lp_solution().resize_x(BIG), "resize_x: size"),
    (lambda: t.lp_model().init_memory(BIG, 1, False), "init_memory: rows"),
    (lambda: t.lp_model().init_memory(1, BIG, True), "init_memory: cols"),
    (lambda: t.quad_expression().init_quad(BIG), "init_quad: size"),
    (lambda: t.quad_expression().set_var_count(BIG), "set_var_count: count"),
    (lambda: t.quad_expression().set_as_product(wide_expression(), t.linear_expression()), "set_as_product: var count"),
    (lambda: t.linear_expression_array().reserve(BIG), "reserve: count"),
    (lambda: t.lp_model().add_column_to_constraint_matrix(far_cell(2 ** 62), 0.0, 1.0),
     "add_column_to_constraint_matrix: rows up to a cell"),
    # Sizes a table holds, but not the memory now.
    (lambda: t.vec_double(2 ** 40), "size"), (lambda: t.lp_solution().resize_x(2 ** 40), "resize_x: size"),
    (lambda: t.s8_vector(2 ** 62, 0), "count"), (lambda: t.mat_double(2 ** 40, 2 ** 10, 0.0), "rows x cols"),
    (lambda: t.lp_model().add_column_to_constraint_matrix(far_cell(2 ** 40), 0.0, 1.0),
     "add_column_to_constraint_matrix: rows up to a cell"),
]


@pytest.mark.parametrize("k", range(len(SIZE_CALLS)))
def test_size_refusals_name_the_argument(k):
    """A size no table can hold is a ValueError with the standard length error's text, one the memory cannot hold
    now a MemoryError; both name the argument and its value, never a text of the C++ library."""
    call, name = SIZE_CALLS[k]
    with pytest.raises((ValueError, MemoryError)) as e:
        call()
    head = "vector too long: " if isinstance(e.value, ValueError) else ""
    assert str(e.value).startswith(head + name + " ") and "vector::" not in str(e.value), str(e.value)
    assert re.search(r"[0-9]{10}", str(e.value))
