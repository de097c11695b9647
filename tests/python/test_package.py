"""zorb.info, zorb.decode and zorb.encode: pixels both ways, what the
module reports, and an exception of its own for every way a file fails."""
import dataclasses
import errno
import fcntl
import json
import os
import struct
import subprocess
import sys
import termios
import threading
import time

import numpy as np
import pytest

import zorb
from conftest import SAMPLE, SOURCE_DIR, noise, text_like


# ---- pixels ------------------------------------------------------------------

def test_decode_gives_the_pixels_the_sample_was_made_from(sample_pixels):
    pixels = zorb.decode(SAMPLE)
    assert pixels.dtype == np.bool_
    assert pixels.shape == sample_pixels.shape
    assert np.array_equal(pixels, sample_pixels)


ROUND_TRIPS = [
    # (name, image, encode options)
    ("text, defaults", text_like(64, 200, 1), {}),
    ("noise, odd width", noise(33, 37, 2), {}),
    ("one pixel, black", np.ones((1, 1), np.bool_), {}),
    ("one pixel, white", np.zeros((1, 1), np.bool_), {}),
    ("all black, odd height", np.ones((7, 40), np.bool_), {}),
    ("all white", np.zeros((9, 9), np.bool_), {}),
    ("one column", noise(50, 1, 3), {}),
    ("pair mode 0", text_like(30, 70, 4), {"pair_mode": 0}),
    ("pair mode 2", text_like(30, 70, 5), {"pair_mode": 2}),
    ("pair mode 9", text_like(31, 70, 6), {"pair_mode": 9}),
    ("black bit 0", text_like(20, 90, 7), {"black_bit": 0}),
    ("black bit 1", text_like(20, 90, 7), {"black_bit": 1}),
    ("escape bits 3", noise(20, 300, 8, 0.02), {"escape_bits": 3}),
    ("escape bits 6", noise(20, 300, 8, 0.02), {"escape_bits": 6}),
    ("lossless interpolation", np.repeat(text_like(20, 80, 9), 2, axis=0), {"interpolate": "lossless"}),
]


@pytest.mark.parametrize("image, options", [case[1:] for case in ROUND_TRIPS], ids=[case[0] for case in ROUND_TRIPS])
def test_encode_then_decode_gives_the_same_pixels(tmp_path, image, options):
    path = tmp_path / "image.zorb"
    zorb.encode(image, path, **options)
    assert np.array_equal(zorb.decode(path), image)


def test_black_bit_changes_the_file_but_not_the_pixels():
    image = text_like(16, 64, 10)
    zero_black = zorb.encode_bytes(image, black_bit=0)
    one_black = zorb.encode_bytes(image, black_bit=1)
    assert zero_black[21] & 0x0F != one_black[21] & 0x0F  # the palette polarity differs


def test_options_reach_the_header():
    image = text_like(16, 64, 11)
    pair_mode = lambda data: int.from_bytes(data[22:24], "little")
    assert pair_mode(zorb.encode_bytes(image)) == 1                          # the tool's default
    assert pair_mode(zorb.encode_bytes(image, interpolate="lossless")) == 2  # its default when interpolating
    assert pair_mode(zorb.encode_bytes(image, pair_mode=300)) == 300
    assert zorb.encode_bytes(image, escape_bits=6)[21] >> 6 != zorb.encode_bytes(image, escape_bits=3)[21] >> 6


@pytest.mark.parametrize("tool_options, options", [
    ([], {}),
    (["--interpolate", "lossless"], {"interpolate": "lossless"}),
    (["--interpolate", "lossy", "--pair-mode", "5"], {"interpolate": "lossy", "pair_mode": 5}),
    (["--pair-mode", "0", "--black-bit", "0", "--escape-bits", "6"], {"pair_mode": 0, "black_bit": 0, "escape_bits": 6}),
], ids=["defaults", "lossless", "lossy, pair mode 5", "pair mode 0, black bit 0, escape bits 6"])
def test_the_same_file_as_zorb_encode(tmp_path, tool_options, options):
    # The package's defaults and option names are the tool's.
    image = np.repeat(text_like(30, 77, 14), 2, axis=0)
    pbm = tmp_path / "image.pbm"
    pbm.write_bytes(b"P4\n77 60\n" + np.packbits(image, axis=1).tobytes())
    made_by_tool = tmp_path / "tool.zorb"
    subprocess.run([os.environ["ZORB_TOOL"], "encode", *tool_options, str(pbm), "-o", str(made_by_tool)], check=True)
    assert zorb.encode_bytes(image, **options) == made_by_tool.read_bytes()


def test_lossy_interpolation_keeps_the_coded_rows(tmp_path):
    image = text_like(40, 80, 12)
    path = tmp_path / "lossy.zorb"
    zorb.encode(image, path, interpolate="lossy")
    decoded = zorb.decode(path)
    assert decoded.shape == image.shape
    assert np.array_equal(decoded[1::2], image[1::2])  # the second row of each pair is coded as it is


@pytest.mark.parametrize("array", [
    np.where(text_like(10, 20, 13), 255, 0).astype(np.uint8),
    np.where(text_like(10, 20, 13), 1, 0).astype(np.int64),
    np.where(text_like(10, 20, 13), 0.5, 0.0),
    text_like(10, 20, 13).tolist(),
    np.asfortranarray(text_like(10, 20, 13)),
    np.repeat(text_like(10, 20, 13), 2, axis=1)[:, ::2],
], ids=["uint8 0/255", "int64 0/1", "float", "nested lists", "Fortran order", "strided view"])
def test_nonzero_is_black_for_any_array(tmp_path, array):
    path = tmp_path / "image.zorb"
    zorb.encode(array, path)
    assert np.array_equal(zorb.decode(path), text_like(10, 20, 13))


def test_decodes_on_several_threads_keep_their_rows_apart(tmp_path):
    images = [text_like(120, 160 + 8 * i, 20 + i) for i in range(6)]
    paths = []
    for i, image in enumerate(images):
        paths.append(tmp_path / f"{i}.zorb")
        zorb.encode(image, paths[-1])
    failures = []

    def work(offset):
        for round_ in range(4):
            i = (offset + round_) % len(images)
            if not np.array_equal(zorb.decode(paths[i]), images[i]):
                failures.append(i)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


# ---- info --------------------------------------------------------------------

@pytest.mark.parametrize("width, height, image_size", [(1, 1, 4), (32, 1, 4), (33, 2, 16), (100, 10, 160)])
def test_info_reports_what_fltinfo_fills(tmp_path, width, height, image_size):
    path = tmp_path / "image.zorb"
    zorb.encode(noise(height, width, 30), path)
    got = zorb.info(path)
    assert (got.width, got.height, got.bits_per_pixel, got.image_size, got.format_code, got.format_name,
            got.layout_code) == (width, height, 1, image_size, 31, "ZORB Proprietary", 2)
    assert got.file_size == path.stat().st_size


# The header fields are those of `zorb info --json`, for files written with
# each choice that shows in them.
@pytest.mark.parametrize("options", [{}, {"pair_mode": 0}, {"pair_mode": 256, "black_bit": 0},
                                     {"black_bit": 1, "escape_bits": 6}, {"pair_mode": 2, "interpolate": "lossless"}],
                         ids=["defaults", "pair0", "pair256-black0", "black1-escape6", "interpolated"])
def test_info_has_the_header_fields_of_zorb_info(tmp_path, options):
    path = tmp_path / "image.zorb"
    zorb.encode(text_like(30, 70, 5), path, **options)
    tool = subprocess.run([os.environ["ZORB_TOOL"], "info", "--json", str(path)], check=True,
                          capture_output=True, text=True)
    [shown] = json.loads(tool.stdout)
    got = dataclasses.asdict(zorb.info(path))
    for name in ("file_size", "pair_mode", "pair_flags", "black_bit", "escape_bits", "layout_bits", "flags_byte",
                 "width", "height", "image_size", "layout_code"):
        assert got[name] == shown[name], name
    if "pair_mode" in options:
        assert got["pair_mode"] == options["pair_mode"]
    if "escape_bits" in options:
        assert got["escape_bits"] == 6


def test_info_of_a_pipe_has_no_header_fields(tmp_path):
    pipe = tmp_path / "pipe.zorb"
    os.mkfifo(pipe)
    data = SAMPLE.read_bytes()[:24]
    writer = os.open(pipe, os.O_RDWR)  # the pipe stays open: a second open would wait
    try:
        os.write(writer, data)
        got = zorb.info(pipe)
    finally:
        os.close(writer)
    assert (got.width, got.height) == (1728, 2376)
    assert got.file_size is None and got.pair_mode is None and got.flags_byte is None


def test_info_takes_str_bytes_and_path_like(tmp_path):
    assert zorb.info(str(SAMPLE)) == zorb.info(os.fsencode(SAMPLE)) == zorb.info(SAMPLE)
    assert (zorb.info(SAMPLE).width, zorb.info(SAMPLE).height) == (1728, 2376)


@pytest.mark.parametrize("call", [zorb.info, zorb.decode], ids=["info", "decode"])
def test_a_path_with_a_null_byte_is_refused_before_it_is_cut_short(call):
    # The kernel takes C strings: "sample.zorb\0x" must not open sample.zorb.
    with pytest.raises(ValueError, match="null byte"):
        call(str(SAMPLE) + "\0.txt")


# ---- failures ----------------------------------------------------------------

def _header(kind=1):
    data = bytearray(zorb.encode_bytes(noise(4, 16, 40)))
    data[20] = kind
    return bytes(data)


@pytest.mark.parametrize("call", [zorb.info, zorb.decode], ids=["info", "decode"])
def test_a_missing_file_is_an_open_failure(tmp_path, call):
    missing = tmp_path / "missing.zorb"
    with pytest.raises(zorb.OpenFailedError) as caught:
        call(missing)
    assert isinstance(caught.value, OSError)
    assert caught.value.errno == errno.ENOENT
    assert str(caught.value) == f"{missing}: No such file or directory"


@pytest.mark.parametrize("content", [b"P4\n1 1\n\x80", b"", b"ZORB", b"zorb" + _header()[4:], _header(kind=2)],
                         ids=["PBM", "empty", "magic only", "lower-case magic", "kind byte 2"])
@pytest.mark.parametrize("call", [zorb.info, zorb.decode], ids=["info", "decode"])
def test_a_file_fltinfo_refuses_is_not_zorb(tmp_path, content, call):
    path = tmp_path / "other.zorb"
    path.write_bytes(content)
    with pytest.raises(zorb.NotZorbError) as caught:
        call(path)
    assert isinstance(caught.value, ValueError)
    assert str(caught.value) == f"{path}: not a ZORB file"


def test_a_truncated_file_is_invalid_data_with_the_rows_that_came(tmp_path):
    image = text_like(200, 300, 41)
    whole = zorb.encode_bytes(image)
    path = tmp_path / "truncated.zorb"
    path.write_bytes(whole[:len(whole) // 3])
    with pytest.raises(zorb.InvalidDataError) as caught:
        zorb.decode(path)
    error = caught.value
    assert error.result == 0 and isinstance(error, ValueError)
    assert 0 < error.rows_delivered < 200
    assert str(error) == f"{path}: invalid data after {error.rows_delivered} rows"
    assert error.partial.shape == image.shape
    assert not error.partial[error.rows_delivered:].any()  # rows never delivered stay white
    # The rows well inside the bytes that are there decode as they were.
    assert np.array_equal(error.partial[:error.rows_delivered // 2], image[:error.rows_delivered // 2])


def test_a_pipe_whose_header_comes_short_the_second_time_is_a_read_failure(tmp_path):
    # fltInfo reads the header through the probe's own handle; fltLoad then
    # opens the file again and reads the header once more. Through a pipe
    # holding one header and 10 bytes more, the second read comes short.
    pipe = tmp_path / "pipe.zorb"
    os.mkfifo(pipe)
    header = _header()[:24]
    ours = os.open(pipe, os.O_RDWR)  # keeps the pipe open between the two opens
    os.write(ours, header + header[:10])

    def close_once_drained():
        # Empty only once fltLoad has taken the last 10 bytes and waits for
        # more: closing the only writer then ends its file.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            left = struct.unpack("i", fcntl.ioctl(ours, termios.FIONREAD, b"\0" * 4))[0]
            if left == 0:
                break
            time.sleep(0.002)
        os.close(ours)

    closer = threading.Thread(target=close_once_drained)
    closer.start()
    try:
        with pytest.raises(zorb.ReadFailedError) as caught:
            zorb.decode(pipe)
    finally:
        closer.join()
    assert caught.value.result == -7 and isinstance(caught.value, OSError)
    assert str(caught.value) == f"{pipe}: cannot read the file header"


@pytest.mark.parametrize("result, kind, builtin, message", [
    (0, zorb.InvalidDataError, ValueError, "invalid data after 1 row"),
    (-1, zorb.NoMemoryError, MemoryError, "out of memory"),
    (-7, zorb.ReadFailedError, OSError, "cannot read the file header"),
    (-14, zorb.OpenFailedError, OSError, "cannot open the file"),
    (-3, zorb.ZorbError, Exception, "decode failed with result -3"),
])
def test_each_fltload_result_has_its_exception(result, kind, builtin, message):
    # Memory and open failures inside fltLoad cannot be brought about from
    # here; what each result code turns into is checked directly.
    error = zorb._result_error("page.zorb", result, 1)
    assert type(error) is kind and isinstance(error, builtin) and isinstance(error, zorb.ZorbError)
    assert error.result == result and error.path == "page.zorb"
    assert str(error) == f"page.zorb: {message}"


# ---- encoding errors -----------------------------------------------------------

@pytest.mark.parametrize("options", [
    {"pair_mode": -1}, {"pair_mode": 65536}, {"pair_mode": "2"}, {"pair_mode": True},
    {"black_bit": 2}, {"escape_bits": 4}, {"interpolate": "on"}, {"interpolate": True},
    {"interpolate": "lossless", "pair_mode": 1}, {"interpolate": "lossy", "pair_mode": 0},
], ids=repr)
def test_a_bad_option_is_a_value_error(options):
    with pytest.raises(ValueError):
        zorb.encode_bytes(np.zeros((2, 2), np.bool_), **options)


@pytest.mark.parametrize("array", [np.zeros((2, 2, 2)), np.zeros(5), np.array([["a", "b"]])],
                         ids=["3-D", "1-D", "strings"])
def test_an_array_that_is_not_an_image_is_a_value_error(array):
    with pytest.raises(ValueError):
        zorb.encode_bytes(array)


@pytest.mark.parametrize("shape", [(1, 65536), (65536, 1), (65, 0)], ids=["too wide", "too tall", "65 empty rows"])
def test_an_image_the_format_cannot_hold_is_an_encode_error(shape):
    with pytest.raises(zorb.EncodeError):
        zorb.encode_bytes(np.zeros(shape, np.bool_))


def test_a_failed_encode_leaves_the_target_as_it_was(tmp_path):
    target = tmp_path / "kept.zorb"
    target.write_bytes(b"precious")
    with pytest.raises(zorb.EncodeError):
        zorb.encode(np.zeros((1, 65536), np.bool_), target)
    with pytest.raises(IsADirectoryError):
        zorb.encode(np.zeros((2, 8), np.bool_), tmp_path)
    assert target.read_bytes() == b"precious"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.zorb"]  # no temporary file left


def test_encode_replaces_a_file_whole_and_with_ordinary_permissions(tmp_path):
    target = tmp_path / "page.zorb"
    target.write_bytes(b"old")
    image = text_like(10, 30, 50)
    old_umask = os.umask(0o022)
    try:
        zorb.encode(image, target)
    finally:
        os.umask(old_umask)
    assert np.array_equal(zorb.decode(target), image)
    assert target.stat().st_mode & 0o777 == 0o644


def test_the_readme_example_runs(tmp_path):
    readme = (SOURCE_DIR / "README.md").read_text()
    example = readme.split("```python\n", 1)[1].split("```\n", 1)[0]
    (tmp_path / "scan.zorb").write_bytes(SAMPLE.read_bytes())
    run = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert np.array_equal(zorb.decode(tmp_path / "top.zorb"), zorb.decode(SAMPLE)[:1000])
    assert np.array_equal(zorb.decode(tmp_path / "turned.zorb"), np.rot90(zorb.decode(SAMPLE)))
