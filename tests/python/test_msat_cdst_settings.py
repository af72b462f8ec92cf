"""MaxSAT on a CDST oracle under the manager's CDST settings: the optimum,
the witness and its cost against brute force, and the settings the manager
keeps after the search."""

import random

import pytest

import norlet.tesmire as tsm
from msat_helpers import brute_force, priced, run_msat
from test_msat_random import random_instance, store_of

BASE = {"log_console_enable": "false", "msat.algorithm_enable": "true"}

# A soft unit over a variable the oracle eliminates before the search asks for it again.
FROZEN_CASE = (12, [[8, -7], [-11, -9], [9], [9, -11], [-6]], [(1, [3])])

SETTINGS = [
    {"cdst.check_frozen": "true"},
    {"cdst.check_frozen": "true", "msat.core_g_linear_strategy": "0"},
    {"cdst.check_frozen": "true", "msat.core_g_linear_strategy": "2"},
    {"cdst.check_frozen": "true", "msat.preprocess_use": "true"},
    {"cdst.elim_use": "false", "cdst.inprocessing": "false"},
]


@pytest.mark.parametrize("setting", SETTINGS, ids=lambda d: ",".join(f"{k}={v}" for k, v in d.items()))
def test_optimum_and_witness_under_cdst_settings(setting):
    rng = random.Random(len(str(setting)))
    cases = [FROZEN_CASE] + [random_instance(rng) for _ in range(40)]
    for n, hard, soft in cases:
        expected = brute_force(n, hard, soft)
        r, opt, values = run_msat({**BASE, **setting}, lambda m: m.set_input_cnf_storage(store_of(n, hard, soft)))
        if expected is None:
            assert r == 20, (n, hard, soft)
            continue
        assert (r, opt) == (30, expected), (n, hard, soft)
        assert priced(values, hard, soft) == expected, (n, hard, soft)


def test_the_frozen_check_stays_set_for_later_cdst_runs(tmp_path):
    n, hard, soft = FROZEN_CASE
    m = tsm.manager()
    assert m.init({**BASE, "cdst.check_frozen": "true"})
    m.set_input_cnf_storage(store_of(n, hard, soft))
    assert m.run() == 30
    assert m.get_witness_data(tsm.algorithm_type.msat).get_optimum_value() == 0
    assert m.save_config_file(str(tmp_path / "after.cfg"))
    assert "cdst.check_frozen = true\n" in (tmp_path / "after.cfg").read_text()
    m.stop()
