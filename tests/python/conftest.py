import gc
import os

import pytest


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "timed: the test bounds its own wall time (a time limit, a Ctrl-C answer, a speed ratio); "
        "`make test` runs these one at a time, after the others have run in parallel")


def pytest_collection_finish(session):
    # The collected modules and items live to the end of the session: a
    # full collection (the tests call gc.collect after each engine run)
    # need not walk them every time.
    gc.freeze()


@pytest.fixture(autouse=True)
def _work_in_tmp(tmp_path, monkeypatch):
    """Every test runs in a temporary working folder."""
    monkeypatch.chdir(tmp_path)
    yield
    # A manager the test left in a reference cycle writes its log when it
    # goes: in this folder, not in the next test's.
    gc.collect()
