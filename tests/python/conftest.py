import os

import pytest


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "timed: the test bounds its own wall time (a time limit, a Ctrl-C answer, a speed ratio); "
        "`make test` runs these one at a time, after the others have run in parallel")


@pytest.fixture(autouse=True)
def _work_in_tmp(tmp_path, monkeypatch):
    """Every test runs in a temporary working folder."""
    monkeypatch.chdir(tmp_path)
    yield
