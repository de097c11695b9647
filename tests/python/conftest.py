"""Shared fixtures of the zorb package's tests: the shipped sample, its
pixels as an independent PBM file, and small images of known content."""
import gzip
import os
import pathlib

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("ZORB_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SAMPLE = SOURCE_DIR / "samples" / "sample.zorb"


def read_pbm(data):
    """Pixels of a binary PBM (P4) file: a bool array, True = black."""
    fields, position = [], 2
    assert data[:2] == b"P4"
    while len(fields) < 2:
        while data[position:position + 1].isspace():
            position += 1
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[position:end]))
        position = end
    width, height = fields
    position += 1  # the one whitespace byte before the raster
    row_bytes = (width + 7) // 8
    raster = np.frombuffer(data, np.uint8, row_bytes * height, position).reshape(height, row_bytes)
    return np.unpackbits(raster, axis=1, count=width).view(np.bool_)


@pytest.fixture(scope="session")
def sample_pixels():
    """The sample's pixels from the PBM it was made from, not from our decoder."""
    return read_pbm(gzip.decompress((SOURCE_DIR / "samples" / "sample.pbm.gz").read_bytes()))


def text_like(height, width, seed):
    """Blocks and strokes, like a scanned page: long runs and short ones."""
    rng = np.random.default_rng(seed)
    image = np.zeros((height, width), dtype=np.bool_)
    for _ in range(max(1, height * width // 200)):
        y, x = rng.integers(0, height), rng.integers(0, width)
        image[y:y + rng.integers(1, 6), x:x + rng.integers(1, 12)] = True
    return image


def noise(height, width, seed, density=0.5):
    return np.random.default_rng(seed).random((height, width)) < density
