"""ZORB bilevel images for Python.

    >>> import zorb
    >>> zorb.info("page.zorb").width
    2480
    >>> pixels = zorb.decode("page.zorb")     # NumPy bool array, rows x width, True = black
    >>> zorb.encode(pixels, "copy.zorb")      # nonzero = black, options as `zorb encode`

Decoding goes through the installed filter module (libzorbflt.so) exactly
as a host application does: fltInfo recognises the file, fltLoad decodes it
row by row. Encoding uses the project's encoder. Importing zorb also makes
Pillow open ZORB files (Image.open gives a mode "1" image) and save them.

Every failure is a ZorbError; each kind has its own subclass, which also
derives from the built-in exception it resembles (ValueError, MemoryError
or OSError), so ordinary handlers catch them too.
"""

import dataclasses
import errno as _errno
import os
import tempfile
from typing import Optional

import numpy as np

from . import _zorb

__all__ = [
    "Info", "info", "decode", "encode", "encode_bytes", "module_path",
    "ZorbError", "NotZorbError", "InvalidDataError", "NoMemoryError",
    "ReadFailedError", "OpenFailedError", "EncodeError",
]

__version__ = _zorb.version

# The filter module this package decodes with.
module_path = _zorb.module_path


class ZorbError(Exception):
    """Any failure of this package. `path` names the file; `result` is the
    fltLoad result code when the failure is one (else None)."""

    def __init__(self, message, path=None, result=None):
        super().__init__(message)
        self.path = path
        self.result = result

    def __str__(self):
        return self.args[0] if self.args else ""


class NotZorbError(ZorbError, ValueError):
    """fltInfo does not recognise the file as a ZORB file."""


class InvalidDataError(ZorbError, ValueError):
    """fltLoad result 0: the bitstream holds an invalid symbol. `rows_delivered`
    rows came out before it; `partial` is the image with those rows (the rest
    white)."""

    rows_delivered = 0
    partial = None


class NoMemoryError(ZorbError, MemoryError):
    """fltLoad result -1: the module could not get the memory it needs."""


class ReadFailedError(ZorbError, OSError):
    """fltLoad result -7: the file header could not be read again (the file
    shrank, or is a pipe that gave less the second time)."""


class OpenFailedError(ZorbError, OSError):
    """The file cannot be opened: when asked about it (a missing file, no
    permission), or by fltLoad itself (result -14). `errno` holds the
    system's error number when one is known."""


class EncodeError(ZorbError, ValueError):
    """The encoder refused the image (for example a size the format cannot
    hold)."""


@dataclasses.dataclass(frozen=True)
class Info:
    """What the filter module's fltInfo reports about a file, then what its
    header says about how it was written and the file's size: the fields
    of `zorb info`, with the names of `zorb info --json`. Those header
    fields and the size are None for a file that is not a regular file (a
    pipe gives its header once, to fltInfo)."""
    width: int
    height: int
    bits_per_pixel: int
    image_size: int      # bytes of the image with rows padded to 4 bytes
    format_code: int
    format_name: str
    layout_code: int
    file_size: Optional[int]     # bytes
    pair_mode: Optional[int]     # 0 and 1 code every row; others add a flag bit per pair
    pair_flags: Optional[bool]   # whether pairs carry that flag bit
    black_bit: Optional[int]     # the bit value that is black in the file
    escape_bits: Optional[int]   # width of the level-2 run escape: 3 or 6
    layout_bits: Optional[int]   # bits 4-5 of the header's flags byte
    flags_byte: Optional[int]    # the header's flags byte as it is


def _name(path):
    return os.fsdecode(path)


def _file_name(path):
    """The path as the bytes handed to the kernel's hostOpen."""
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("embedded null byte in the path")
    return name


def _open_failed(path, code, result=None):
    reason = os.strerror(code) if code else "cannot open the file"
    error = OpenFailedError(f"{_name(path)}: {reason}", path, result)
    error.errno = code or None
    error.strerror = reason
    error.filename = _name(path)
    return error


def _probe_error(path, status, code):
    if status == _zorb.PROBE_OPEN_FAILED:
        return _open_failed(path, code)
    return NotZorbError(f"{_name(path)}: not a ZORB file", path)


def _result_error(path, result, rows, code=0):
    """The exception for a fltLoad result other than RESULT_OK."""
    name = _name(path)
    if result == _zorb.RESULT_INVALID_DATA:
        noun = "row" if rows == 1 else "rows"
        return InvalidDataError(f"{name}: invalid data after {rows} {noun}", path, result)
    if result == _zorb.RESULT_NO_MEMORY:
        return NoMemoryError(f"{name}: out of memory", path, result)
    if result == _zorb.RESULT_READ_FAILED:
        error = ReadFailedError(f"{name}: cannot read the file header", path, result)
        error.filename = name
        return error
    if result == _zorb.RESULT_OPEN_FAILED:
        return _open_failed(path, code, result)
    return ZorbError(f"{name}: decode failed with result {result}", path, result)


def info(path):
    """What fltInfo reports about the ZORB file at `path`, as an Info.

    Raises OpenFailedError when the file cannot be opened and NotZorbError
    when it is not a ZORB file."""
    status, code, fields, header_error = _zorb.info(_file_name(path))
    if status != _zorb.PROBE_RECOGNISED:
        raise _probe_error(path, status, code)
    if header_error:
        # fltInfo read the header, but it cannot be read a second time (a
        # pipe, or a file that shrank or went away in between).
        error = ReadFailedError(f"{_name(path)}: cannot read the file header: {header_error}", path)
        error.filename = _name(path)
        raise error
    return Info(**fields)


def _unpack(packed, width):
    return np.unpackbits(packed, axis=1, count=width).view(np.bool_)


def decode(path):
    """Decodes the ZORB file at `path` into a NumPy array of dtype bool and
    shape (height, width): True is black, False is white, whichever bit
    value the file itself uses for black.

    Raises OpenFailedError, NotZorbError, or for a failed fltLoad the
    exception of its result code: InvalidDataError (0), NoMemoryError (-1),
    ReadFailedError (-7), OpenFailedError (-14)."""
    status, code, fields, result, rows, packed = _zorb.load(_file_name(path))
    if status != _zorb.PROBE_RECOGNISED:
        raise _probe_error(path, status, code)
    width = fields["width"]
    if result != _zorb.RESULT_OK:
        error = _result_error(path, result, rows, code)
        if isinstance(error, InvalidDataError):
            error.rows_delivered = rows
            error.partial = _unpack(packed, width)
        raise error
    return _unpack(packed, width)


_CHOICES = {
    "black_bit": {0: 0, 1: 1, "0": 0, "1": 1, "auto": -1, None: -1},
    "escape_bits": {3: 3, 6: 6, "3": 3, "6": 6, "auto": 0, None: 0},
    "interpolate": {"off": 0, "lossless": 1, "lossy": 2, None: 0},
}


def _choice(option, value):
    try:
        return _CHOICES[option][value]
    except (KeyError, TypeError):
        names = ", ".join(repr(name) for name in _CHOICES[option] if name is not None)
        raise ValueError(f"{option} takes one of {names}, not {value!r}") from None


def _as_black(array):
    pixels = np.asarray(array)
    if pixels.ndim != 2:
        raise ValueError(f"the image must be a two-dimensional array (rows x width), not {pixels.ndim}-dimensional")
    if pixels.dtype == np.bool_:
        return pixels
    if not (np.issubdtype(pixels.dtype, np.number)):
        raise ValueError(f"the image must hold numbers or booleans, not {pixels.dtype}")
    return pixels != 0


def encode_bytes(array, *, pair_mode=None, black_bit="auto", escape_bits="auto", interpolate="off"):
    """Encodes a two-dimensional array (rows x width; nonzero or True =
    black) and returns the ZORB file as bytes. The options are those of
    `zorb encode`, with its defaults:

    pair_mode    header pair mode 0-65535; 0 or 1 write no pair flag bits.
                 Default 1 (the smallest files), 2 when interpolating.
    black_bit    0, 1 or "auto" (the cheaper one): the bit value of black
                 in the file.
    escape_bits  3, 6 or "auto" (3 unless the image has runs that need 6):
                 the level-2 run escape width.
    interpolate  "off", "lossless" (interpolate a pair's first row where
                 that comes out exact) or "lossy" (in every full pair).

    Raises ValueError for a bad option or array, EncodeError (also a
    ValueError) when the encoder refuses the image or the options together
    (interpolation with pair mode 0 or 1)."""
    interpolation = _choice("interpolate", interpolate)
    black = _choice("black_bit", black_bit)
    escape = _choice("escape_bits", escape_bits)
    # No pair mode: the encoder's default, the tool's (1, or 2 when interpolating).
    if pair_mode is not None:
        if isinstance(pair_mode, bool) or not isinstance(pair_mode, (int, np.integer)) or not 0 <= pair_mode <= 65535:
            raise ValueError(f"pair_mode takes a number from 0 to 65535, not {pair_mode!r}")
        pair_mode = int(pair_mode)
    pixels = _as_black(array)
    height, width = pixels.shape
    if width > 65535 or height > 65535:
        raise EncodeError(f"the image is {width} x {height}; a ZORB file holds at most 65535 x 65535")
    packed = np.ascontiguousarray(np.packbits(pixels, axis=1))
    ok, payload = _zorb.encode(packed, width, pair_mode, black, escape, interpolation)
    if not ok:
        raise EncodeError(payload)
    return payload


def encode(array, path, **options):
    """Encodes `array` (see encode_bytes for the array and the options) into
    the file at `path`. The file is written under a temporary name beside
    it and renamed into place, so `path` is either left as it was (on any
    failure) or holds the whole new file."""
    data = encode_bytes(array, **options)
    _write_atomically(path, data)


def _write_atomically(path, data):
    target = os.fspath(path)
    if os.path.isdir(target):
        raise IsADirectoryError(_errno.EISDIR, os.strerror(_errno.EISDIR), _name(target))
    folder = os.path.dirname(target) or os.curdir
    base = os.path.basename(target)
    if isinstance(base, bytes):
        prefix, suffix = b"." + base + b".", b".tmp"
    else:
        prefix, suffix = "." + base + ".", ".tmp"
    handle, temporary = tempfile.mkstemp(prefix=prefix, suffix=suffix, dir=folder)
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


try:
    from . import pillow_plugin as _pillow_plugin  # noqa: F401  (registers the plugin)
except ImportError as _missing:  # Pillow is optional
    if getattr(_missing, "name", None) not in ("PIL", "PIL.Image", "PIL.ImageFile"):
        raise
