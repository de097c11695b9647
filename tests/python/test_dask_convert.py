"""examples/dask_convert.py on a LocalCluster of several worker processes:
good files converted with their pixels, bad ones reported and skipped, and
a second run that redoes only what is missing."""
import os
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import zorb
from conftest import SOURCE_DIR, text_like

SCRIPT = SOURCE_DIR / "examples" / "dask_convert.py"
GOOD = {f"page{i}": text_like(40 + i, 50 + 3 * i, 60 + i) for i in range(5)}


@pytest.fixture
def folder(tmp_path):
    source = tmp_path / "zorbs"
    source.mkdir()
    for name, pixels in GOOD.items():
        zorb.encode(pixels, source / f"{name}.zorb")
    (source / "notes.zorb").write_text("not an image\n")
    (source / "cut.zorb").write_bytes(zorb.encode_bytes(text_like(200, 300, 70))[:24])  # the header alone
    (source / "README.txt").write_text("not a .zorb name: left alone\n")
    return source


def convert(source, output, *options):
    return subprocess.run([sys.executable, str(SCRIPT), str(source), str(output), "--workers", "3", *options],
                          capture_output=True, text=True, timeout=60)


def black(path):
    with Image.open(path) as image:
        assert image.mode == "1"
        return np.asarray(image.convert("L")) == 0


@pytest.mark.parametrize("output_format, extension", [("png", ".png"), ("tiff", ".tif")])
def test_converts_good_files_and_reports_bad_ones(folder, tmp_path, output_format, extension):
    output = tmp_path / "out"
    run = convert(folder, output, "--format", output_format)
    assert run.returncode == 1, run.stderr
    assert "3 workers" in run.stdout
    assert "converted 5, skipped 0 already there, failed 2" in run.stdout
    assert f"{folder / 'notes.zorb'}: not a ZORB file" in run.stderr
    assert f"{folder / 'cut.zorb'}: invalid data after" in run.stderr
    assert sorted(os.listdir(output)) == sorted(name + extension for name in GOOD)  # no temporaries either
    for name, pixels in GOOD.items():
        assert np.array_equal(black(output / f"{name}{extension}"), pixels), name
    if output_format == "tiff":
        with Image.open(output / f"page0{extension}") as image:
            assert image.info["compression"] == "group4"


def test_a_second_run_redoes_only_what_is_missing(folder, tmp_path):
    output = tmp_path / "out"
    convert(folder, output)
    first = {name: (output / name).stat().st_mtime_ns for name in os.listdir(output)}
    (output / "page2.png").unlink()
    (output / ".page3.png.x1y2.dask-convert.tmp").write_bytes(b"half a file from a killed run")
    for bad in ("notes.zorb", "cut.zorb"):
        (folder / bad).unlink()

    run = convert(folder, output)
    assert run.returncode == 0, run.stderr
    assert "converted 1, skipped 4 already there, failed 0" in run.stdout
    assert sorted(os.listdir(output)) == sorted(first)  # the temporary is gone, page2.png is back
    for name, stamp in first.items():
        if name != "page2.png":
            assert (output / name).stat().st_mtime_ns == stamp, f"{name} was made again"
    assert np.array_equal(black(output / "page2.png"), GOOD["page2"])
