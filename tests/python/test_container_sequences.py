"""The container bindings end every call sequence by themselves: the sequences outside testers found crashing or
hanging, and a seeded slice of the random sequences of container_sequences (bench_container_sequences runs the
large one), each in a child process."""

import subprocess
import sys

import pytest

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


@pytest.mark.parametrize("seed", range(4))
def test_random_sequences_end_by_themselves(seed, tmp_path):
    end, data, last = cs.run_child(seed, 1500, str(tmp_path), wall=120)
    assert end == "ok", f"{end}; last call {last}"
    assert data["calls"] >= 1500
