"""A slice of bench/bench_castorel_pb_oracle.py: seeded random small PB models
(SAT, MaxSAT with weights up to 2^62, target-bounded; every operator and
place, huge coefficients and borders) on both roads against brute force."""
import importlib.util
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("bench_castorel_pb_oracle", ROOT / "bench" / "bench_castorel_pb_oracle.py")
oracle = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(oracle)


def _wrong(report, road):
    return [(oracle.describe(case), fault) for case, _, fault in report["wrong"][road][:3]]


def test_container_road_against_brute_force(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    report = oracle.oracle(1500, 68, {"container": False})
    assert report["runs"]["container"] == 1500
    assert _wrong(report, "container") == [] and report["no_witness"]["container"] == 0
    # what the container road cannot take it refuses where it enters, with the reason: a target's border at the build
    assert report["late"]["container"] == 0
    assert report["right"]["container"] > 1300


def test_encoder_road_against_brute_force(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    report = oracle.oracle(500, 69, {"encoder": True})
    assert _wrong(report, "encoder") == []


def test_roads_agree_where_both_answer(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    report = oracle.oracle(300, 70)
    assert [oracle.describe(case) for case, _ in report["disagree"]] == []
    assert report["agree"] > 50
