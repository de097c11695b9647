"""The Pillow plugin that importing zorb registers: Image.open gives a
mode "1" image with the module's pixels, and mode "1" images save as ZORB."""
import io

import numpy as np
import pytest
from PIL import Image, UnidentifiedImageError

import zorb
from conftest import SAMPLE, text_like


def _black(image):
    """Black pixels of a mode "1" image (which keeps white as 1)."""
    return np.asarray(image.convert("L")) == 0


def test_open_reads_the_header_and_load_the_pixels(sample_pixels):
    with Image.open(SAMPLE) as image:
        assert (image.format, image.mode, image.size) == ("ZORB", "1", (1728, 2376))
        assert image.get_format_mimetype() == "image/x-zorb"
        image.load()
        assert np.array_equal(_black(image), sample_pixels)
        y, x = np.argwhere(sample_pixels)[0]
        assert image.getpixel((int(x), int(y))) == 0 and image.getpixel((0, 0)) == 255


def test_open_from_a_file_object_that_is_not_on_disk(sample_pixels):
    with Image.open(io.BytesIO(SAMPLE.read_bytes())) as image:
        assert image.size == (1728, 2376)
        assert np.array_equal(_black(image), sample_pixels)


def test_odd_widths_keep_their_last_pixels(tmp_path):
    pixels = text_like(11, 13, 1)
    pixels[:, -1] = True
    path = tmp_path / "odd.zorb"
    zorb.encode(pixels, path)
    with Image.open(path) as image:
        assert image.size == (13, 11)
        assert np.array_equal(_black(image), pixels)


@pytest.mark.parametrize("content", [b"ZORB" + bytes(16) + b"\x02" + bytes(3), b"ZORB"], ids=["kind byte 2", "short"])
def test_a_file_fltinfo_refuses_is_not_identified(tmp_path, content):
    path = tmp_path / "bad.zorb"
    path.write_bytes(content)
    with pytest.raises(UnidentifiedImageError):
        Image.open(path)


def test_a_damaged_file_opens_and_fails_to_load_with_an_os_error(tmp_path):
    data = zorb.encode_bytes(text_like(100, 200, 2))
    path = tmp_path / "truncated.zorb"
    path.write_bytes(data[:len(data) // 4])
    with Image.open(path) as image:
        assert image.size == (200, 100)
        with pytest.raises(OSError, match="invalid data after"):
            image.load()


@pytest.mark.parametrize("options, pair_mode", [({}, 1), ({"pair_mode": 2}, 2), ({"interpolate": "lossless"}, 2)])
def test_save_writes_a_zorb_file_with_the_options(tmp_path, options, pair_mode):
    pixels = text_like(40, 61, 3)
    source = Image.frombytes("1", (61, 40), np.packbits(pixels, axis=1).tobytes(), "raw", "1;I")
    path = tmp_path / "saved.zorb"
    source.save(path, **options)  # the extension picks the format
    assert int.from_bytes(path.read_bytes()[22:24], "little") == pair_mode
    assert np.array_equal(zorb.decode(path), pixels)


def test_save_refuses_images_that_are_not_bilevel(tmp_path):
    with pytest.raises(OSError, match="mode L"):
        Image.new("L", (4, 4)).save(tmp_path / "grey.zorb")
