"""A quick seeded pass of the exact QP oracle (oracle_qp): integer Hessians
G G' of chosen rank around KKT points, integer rays of cost 2^-p (blocked by a
far bound or not), positive definite 2 x 2 blocks that are singular but for a
few units in the last place, near-collinear least squares and the
equality-only family with one slack bound or row, at 2-12 columns (the
exact road) and 61-90 (the floating-point roads), on every QP road, each run
a child process, each verdict judged in fractions. bench/bench_qp_exact.py
runs the long pass."""

import oracle_qp
import pytest


# each run's time is judged against its limit, and the pass runs 4 children at once
@pytest.mark.timed
def test_seeded_pass_has_no_wrong_verdict():
    counts, wrong = oracle_qp.run_pass(count=1, seed=20261231, sizes=("small", "medium"), jobs=4)
    assert not wrong, "\n".join(wrong)
    # every family reached a verdict somewhere: the pass is not one of 0s
    for family in oracle_qp.FAMILIES:
        assert sum(c.get("agree", 0) for (f, _), c in counts.items() if f == family) > 0, family
