"""Pillow plugin for ZORB files, registered when zorb is imported.

    >>> import zorb
    >>> from PIL import Image
    >>> page = Image.open("page.zorb")          # mode "1", decoded on load()
    >>> page.save("copy.zorb", pair_mode=2)     # saves mode "1" images; zorb.encode's options

The file is recognised by fltInfo and decoded by fltLoad, both of which
take a file name: an image opened from a file object that is not a file
on disk (BytesIO, a socket) goes through a temporary file.
"""

import contextlib
import os
import tempfile

import numpy as np
from PIL import Image, ImageFile

import zorb

FORMAT = "ZORB"
_OPTIONS = ("pair_mode", "black_bit", "escape_bits", "interpolate")


def _accept(prefix):
    return prefix[:4] == b"ZORB"


def _disk_path(image):
    """The file's name when the image is read from a regular file, else None."""
    name = image.filename or getattr(image.fp, "name", None)
    if isinstance(name, (str, bytes)) and name and os.path.isfile(name):
        return name
    return None


class ZorbImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "ZORB bilevel image"

    def _open(self):
        self._zorb_path = _disk_path(self)
        self._zorb_data = None
        if self._zorb_path is None:
            self.fp.seek(0)
            self._zorb_data = self.fp.read()
        try:
            with self._readable_path() as path:
                found = zorb.info(path)
        except zorb.NotZorbError:
            raise SyntaxError("not a ZORB file") from None
        except zorb.OpenFailedError as error:
            raise SyntaxError(str(error)) from None
        self.mode = "1"
        self._size = (found.width, found.height)
        self.info["zorb_layout_code"] = found.layout_code
        # Not decoded here: a tile marks the image as still to be loaded.
        self.tile = [(FORMAT, (0, 0) + self.size, 0, None)]

    @contextlib.contextmanager
    def _readable_path(self):
        if self._zorb_path is not None:
            yield self._zorb_path
            return
        handle, name = tempfile.mkstemp(suffix=".zorb")
        try:
            with os.fdopen(handle, "wb") as out:
                out.write(self._zorb_data)
            yield name
        finally:
            os.unlink(name)

    def load(self):
        if self.tile:
            try:
                with self._readable_path() as path:
                    black = zorb.decode(path)
            except zorb.InvalidDataError as error:
                # Pillow reports a damaged image as an OSError.
                raise OSError(str(error)) from error
            # Raw mode "1;I": rows packed with 1 = black, as zorb's are.
            packed = np.packbits(black, axis=1)
            self.im = Image.frombytes("1", self.size, packed.tobytes(), "raw", "1;I").im
            self.tile = []
            self._zorb_data = None
            if self._exclusive_fp and self._close_exclusive_fp_after_loading:
                self.fp.close()
            self.fp = None
        return Image.Image.load(self)

    def load_seek(self, pos):
        # No incremental loading: ImageFile.Parser must use load() above.
        pass


def _save(image, fp, filename):
    if image.mode != "1":
        raise OSError(f"cannot write mode {image.mode} as ZORB (convert it to mode \"1\" first)")
    options = {name: image.encoderinfo[name] for name in _OPTIONS if name in image.encoderinfo}
    width, height = image.size
    packed = np.frombuffer(image.tobytes("raw", "1;I"), dtype=np.uint8).reshape(height, (width + 7) // 8)
    black = np.unpackbits(packed, axis=1, count=width).view(np.bool_)
    fp.write(zorb.encode_bytes(black, **options))


Image.register_open(FORMAT, ZorbImageFile, _accept)
Image.register_save(FORMAT, _save)
Image.register_extension(FORMAT, ".zorb")
Image.register_mime(FORMAT, "image/x-zorb")
