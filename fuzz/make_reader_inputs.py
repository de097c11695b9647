#!/usr/bin/env python3
"""Writes the inputs of the image-reader harness (fuzz_readers):

  fuzz/corpus/fuzz_readers/       small valid PBM, PGM, PPM, PAM, PNG and
                                  TIFF files of each kind the readers tell
                                  apart, a netpbm stream of several images
                                  and a multi-page TIFF (each starting with
                                  the picture)
  fuzz/regressions/fuzz_readers/  hostile files: tiny files that promise
                                  huge images, data that ends early, strips
                                  past the end of the file, random fax data

The hostile files are also the table of tests/tools/hostile_input_test.cpp,
which runs each through zorb encode under a memory cap. Compressed TIFF
seeds come from tiffcp (libtiff-tools) when it is installed.

usage: fuzz/make_reader_inputs.py [REPOSITORY]"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
corpus = os.path.join(root, "fuzz", "corpus", "fuzz_readers")
regressions = os.path.join(root, "fuzz", "regressions", "fuzz_readers")


def save(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


# A 13 x 5 picture: a frame line, a diagonal, a full last row.
W, H = 13, 5


def black(x, y):
    return y == 4 or x == 2 * y or (x == 12 and y == 0)


def pbm_rows(width, height, pixel):
    rows = []
    for y in range(height):
        row = bytearray((width + 7) // 8)
        for x in range(width):
            if pixel(x, y):
                row[x >> 3] |= 0x80 >> (x & 7)
        rows.append(bytes(row))
    return rows


# ---- netpbm ---------------------------------------------------------------

def netpbm_seeds():
    rows = pbm_rows(W, H, black)

    save(corpus, "p4.pbm", b"P4\n%d %d\n" % (W, H) + b"".join(rows))
    plain = "".join(" ".join("1" if black(x, y) else "0" for x in range(W)) + "\n" for y in range(H))
    save(corpus, "p1.pbm", ("P1\n# a comment\n%d %d\n" % (W, H) + plain).encode())
    save(corpus, "p1_packed.pbm", ("P1 %d %d " % (W, H) + plain.replace(" ", "").replace("\n", "")).encode())
    grey = bytes(0 if black(x, y) else 255 for y in range(H) for x in range(W))
    save(corpus, "p5.pgm", b"P5 %d %d 255\n" % (W, H) + grey)
    save(corpus, "p5_16bit.pgm", b"P5 %d %d 65535\n" % (W, H) + b"".join(struct.pack(">H", v * 257) for v in grey))
    save(corpus, "p2.pgm", ("P2 %d %d 15\n" % (W, H) + " ".join(str(v // 17) for v in grey) + "\n").encode())
    save(corpus, "p5_grey.pgm", b"P5 4 2 255\n" + bytes([0, 60, 130, 255, 255, 200, 100, 0]))
    save(corpus, "p6.ppm", b"P6 %d %d 255\n" % (W, H) + b"".join(bytes([v, v, v]) for v in grey))
    save(corpus, "p3_colour.ppm", b"P3 2 2 255\n255 0 0  0 255 0\n0 0 255  255 255 255\n")
    # Several images one after another, as netpbm tools write them to a pipe.
    save(corpus, "stream_p4_p2_p7.pbm", b"P4\n%d %d\n" % (W, H) + b"".join(rows) + b"\n" +
         b"P2 3 1 1\n0 1 0\n" + pam(3, 2, "BLACKANDWHITE", 1, [[0], [1], [1], [1], [0], [1]]))


def pam(width, height, tuple_type, maxval, pixels, comment=False):
    """pixels: the samples of each pixel, row by row."""
    depth = len(pixels[0])
    wide = maxval > 255
    raster = b"".join(struct.pack(">H", v) if wide else bytes([v]) for pixel in pixels for v in pixel)
    return (b"P7\n" + (b"# made for the reader harness\n" if comment else b"") +
            b"WIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n"
            % (width, height, depth, maxval, tuple_type.encode()) + raster)


def pam_seeds():
    picture = [(x, y) for y in range(H) for x in range(W)]
    save(corpus, "bw.pam", pam(W, H, "BLACKANDWHITE", 1, [[0 if black(x, y) else 1] for x, y in picture], True))
    save(corpus, "bw_alpha.pam", pam(W, H, "BLACKANDWHITE_ALPHA", 1,
                                     [[0, 1] if black(x, y) else [1, 1] if x % 2 else [0, 0] for x, y in picture]))
    save(corpus, "grey16.pam", pam(W, H, "GRAYSCALE", 65535, [[0 if black(x, y) else 65535] for x, y in picture]))
    save(corpus, "rgb_alpha.pam", pam(W, H, "RGB_ALPHA", 255,
                                      [[0, 0, 0, 255] if black(x, y) else [200, 10, 10, 0] if x % 2 else
                                       [255, 255, 255, 255] for x, y in picture]))


def pam_hostile():
    save(regressions, "pam_65535x65535_no_data.pam",
         b"P7\nWIDTH 65535\nHEIGHT 65535\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n")
    save(regressions, "pam_30000x30000_short.pam",
         b"P7\nWIDTH 30000\nHEIGHT 30000\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n" + bytes(100))
    save(regressions, "pam_width_4g.pam",
         b"P7\nWIDTH 4294967295\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\0")


def netpbm_hostile():
    save(regressions, "pbm_p4_height_4g.pbm", b"P4 1 4294967295\n")
    save(regressions, "pbm_p1_zero_width_height_4g.pbm", b"P1 0 4294967295\n")
    save(regressions, "pbm_p4_65535x16384_no_data.pbm", b"P4 65535 16384\n")
    save(regressions, "pbm_p1_65535x16384_one_pixel.pbm", b"P1 65535 16384\n1")
    save(regressions, "pbm_p4_width_4g.pbm", b"P4 4294967295 1\n\0")
    save(regressions, "pgm_p2_65535x65535_no_data.pgm", b"P2 65535 65535 255\n")
    save(regressions, "pgm_p5_30000x30000_short.pgm", b"P5 30000 30000 255\n" + bytes(100))
    save(regressions, "pgm_p5_16bit_short.pgm", b"P5 30000 30000 65535\n" + bytes(100))
    save(regressions, "ppm_p3_30000x30000_short.ppm", b"P3 30000 30000 255\n0 0 0 255 255 255\n")
    save(regressions, "ppm_p6_65535x65535_no_data.ppm", b"P6 65535 65535 255\n")
    save(regressions, "pgm_huge_number.pgm", b"P5 99999999999999999999999 1 255\n")


# ---- PNG ------------------------------------------------------------------

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colour, raw_rows=None, interlace=0, extra=b"", idat=None):
    """raw_rows: the filtered scanlines (filter byte included) as one block."""
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
    out += extra
    if idat is None and raw_rows is not None:
        idat = zlib.compress(raw_rows, 9)
    if idat is not None:
        out += chunk(b"IDAT", idat)
    return out + chunk(b"IEND", b"")


def pack_row(values, depth):
    """Packs samples of depth bits (1, 2, 4, 8, 16) into a scanline, filter 0 first."""
    if depth == 16:
        return b"\0" + b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return b"\0" + bytes(values)
    row = bytearray((len(values) * depth + 7) // 8)
    per = 8 // depth
    for i, v in enumerate(values):
        row[i // per] |= v << (8 - depth * (i % per + 1))
    return b"\0" + bytes(row)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def scanlines(width, height, sample, channels, depth, interlace):
    """sample(x, y) gives the channel values of a pixel."""
    out = b""
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = list(range(x0, width, dx))
        if not xs:
            continue
        for y in range(y0, height, dy):
            out += pack_row([v for x in xs for v in sample(x, y)], depth)
    return out


def png_seeds():
    white = lambda x, y: 0 if black(x, y) else 1
    save(corpus, "grey1.png", png(W, H, 1, 0, scanlines(W, H, lambda x, y: [white(x, y)], 1, 1, 0)))
    save(corpus, "grey1_interlaced.png", png(W, H, 1, 0, scanlines(W, H, lambda x, y: [white(x, y)], 1, 1, 1), 1))
    save(corpus, "grey8.png", png(W, H, 8, 0, scanlines(W, H, lambda x, y: [255 * white(x, y)], 1, 8, 0)))
    save(corpus, "grey16_interlaced.png",
         png(W, H, 16, 0, scanlines(W, H, lambda x, y: [65535 * white(x, y)], 1, 16, 1), 1))
    save(corpus, "grey2_shades.png", png(W, H, 2, 0, scanlines(W, H, lambda x, y: [(x + y) % 4], 1, 2, 0)))
    palette = chunk(b"PLTE", bytes([255, 255, 255, 0, 0, 0, 200, 30, 30]))
    save(corpus, "palette4.png", png(W, H, 4, 3, scanlines(W, H, lambda x, y: [1 if black(x, y) else (2 if x == 7 else 0)], 1, 4, 0), extra=palette))
    save(corpus, "rgb8.png", png(W, H, 8, 2, scanlines(W, H, lambda x, y: [255 * white(x, y)] * 3, 3, 8, 0)))
    # Black and white with transparent pixels: white where transparent.
    rgba = lambda x, y: [0, 0, 0, 255] if black(x, y) else ([0, 0, 0, 0] if x % 3 == 0 else [255, 255, 255, 255])
    save(corpus, "rgba8_transparent.png", png(W, H, 8, 6, scanlines(W, H, rgba, 4, 8, 0)))
    save(corpus, "grey_alpha8.png", png(W, H, 8, 4, scanlines(W, H, lambda x, y: [0, 255] if black(x, y) else [0, 0], 2, 8, 1), 1))
    trns = chunk(b"tRNS", struct.pack(">H", 1))
    save(corpus, "grey1_trns.png", png(W, H, 1, 0, scanlines(W, H, lambda x, y: [white(x, y)], 1, 1, 0), extra=trns))


def png_hostile():
    save(regressions, "png_1bit_65535x16384_no_idat.png", png(65535, 16384, 1, 0))
    save(regressions, "png_grey8_65535x65535.png", png(65535, 65535, 8, 0))
    save(regressions, "png_1bit_width_4g.png", png(0x7FFFFFFF, 1, 1, 0))
    # A few rows of data, then the stream stops in the middle of IDAT.
    rows = b"".join(pack_row([1] * 65535, 1) for _ in range(4))
    cut = png(65535, 16384, 1, 0, idat=zlib.compress(rows))
    save(regressions, "png_1bit_65535x16384_truncated.png", cut[: len(cut) - 12])
    save(regressions, "png_rgba_interlaced_30000x30000_short.png",
         png(30000, 30000, 8, 6, interlace=1, idat=zlib.compress(b"\0" * 1000)))
    text = zlib.compress(b"\0" * (64 << 20), 9)
    save(regressions, "png_ztxt_bomb.png", png(W, H, 1, 0, scanlines(W, H, lambda x, y: [1], 1, 1, 0),
                                             extra=chunk(b"zTXt", b"Comment\0\0" + text)))


# ---- TIFF -----------------------------------------------------------------

TAG_TYPES = {1: "B", 3: "H", 4: "I"}


def tiff(width, height, bps=1, spp=1, photometric=0, compression=1, strips=(), rows_per_strip=None,
         offsets=None, counts=None, extra=()):
    """A little-endian TIFF with the given strips (bytes); offsets and counts
    override where the directory says they are."""
    data = b"II*\0" + struct.pack("<I", 0)
    strip_offsets = []
    for s in strips:
        strip_offsets.append(len(data))
        data += s
        if len(data) % 2:
            data += b"\0"
    offsets = offsets if offsets is not None else strip_offsets
    counts = counts if counts is not None else [len(s) for s in strips]
    rows_per_strip = rows_per_strip or height
    entries = [(256, 4, [width]), (257, 4, [height]), (258, 3, [bps] * spp), (259, 3, [compression]),
               (262, 3, [photometric]), (273, 4, offsets), (277, 3, [spp]), (278, 4, [rows_per_strip]),
               (279, 4, counts)] + list(extra)
    entries.sort()
    ifd_at = len(data)
    blobs = b""
    blob_at = ifd_at + 2 + 12 * len(entries) + 4
    ifd = struct.pack("<H", len(entries))
    for tag, kind, values in entries:
        packed = b"".join(struct.pack("<" + TAG_TYPES[kind], v) for v in values)
        if len(packed) <= 4:
            ifd += struct.pack("<HHI", tag, kind, len(values)) + packed.ljust(4, b"\0")
        else:
            ifd += struct.pack("<HHII", tag, kind, len(values), blob_at + len(blobs))
            blobs += packed
    ifd += struct.pack("<I", 0)
    data = data[:4] + struct.pack("<I", ifd_at) + data[8:]
    return data + ifd + blobs


def tiff_seeds():
    rows = pbm_rows(W, H, black)
    save(corpus, "bilevel_none.tif", tiff(W, H, strips=[b"".join(rows[:2]), b"".join(rows[2:4]), rows[4]],
                                          rows_per_strip=2))
    inverted = [bytes(~b & 0xFF for b in r) for r in rows]
    save(corpus, "bilevel_minisblack_bottomup.tif",
         tiff(W, H, photometric=1, strips=[b"".join(reversed(inverted))], extra=[(274, 3, [4])]))
    grey = bytes(0 if black(x, y) else 255 for y in range(H) for x in range(W))
    save(corpus, "grey8.tif", tiff(W, H, bps=8, photometric=1, strips=[grey]))
    save(corpus, "grey16.tif", tiff(W, H, bps=16, photometric=1, strips=[b"".join(struct.pack("<H", v * 257) for v in grey)]))
    save(corpus, "rgb8.tif", tiff(W, H, bps=8, spp=3, photometric=2, strips=[b"".join(bytes([v, v, v]) for v in grey)]))
    save(corpus, "rgba8.tif", tiff(W, H, bps=8, spp=4, photometric=2, extra=[(338, 3, [2])],
                                   strips=[b"".join(bytes([v, v, v, 255 if v == 0 else 0]) for v in grey)]))
    palette = [0] * 768
    for i in range(256):
        palette[i] = palette[256 + i] = palette[512 + i] = 65535 if i else 0
    save(corpus, "palette8.tif", tiff(W, H, bps=8, photometric=3, strips=[grey], extra=[(320, 3, palette)]))
    tiffcp = shutil.which("tiffcp")
    if tiffcp is None:
        print("tiffcp not found: no compressed or tiled TIFF seeds", file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "in.tif")
        with open(source, "wb") as out:
            out.write(tiff(W, H, strips=[b"".join(rows)]))
        variants = {"g4.tif": ["-c", "g4"], "g3.tif": ["-c", "g3"], "g3_2d.tif": ["-c", "g3:2d"],
                    "lzw.tif": ["-c", "lzw"], "packbits.tif": ["-c", "packbits"], "zip.tif": ["-c", "zip"],
                    "tiled_g4.tif": ["-c", "g4", "-t", "-w", "16", "-l", "16"],
                    "tiled_none.tif": ["-t", "-w", "16", "-l", "16"]}
        for name, options in variants.items():
            target = os.path.join(work, name)
            subprocess.run([tiffcp, *options, source, target], check=True)
            with open(target, "rb") as made:
                save(corpus, "bilevel_" + name, made.read())
        grey_source = os.path.join(work, "grey.tif")
        with open(grey_source, "wb") as out:
            out.write(tiff(W, H, bps=8, photometric=1, strips=[grey]))
        for name, options in {"grey8_lzw_tiled.tif": ["-c", "lzw", "-t", "-w", "16", "-l", "16"],
                              "grey8_jpeg.tif": ["-c", "jpeg"]}.items():
            target = os.path.join(work, name)
            if subprocess.run([tiffcp, *options, grey_source, target]).returncode == 0:
                with open(target, "rb") as made:
                    save(corpus, name, made.read())
        # Three pages: the picture in G4, then grey and uncompressed ones.
        target = os.path.join(work, "pages.tif")
        subprocess.run([tiffcp, os.path.join(work, "g4.tif"), grey_source, source, target], check=True)
        with open(target, "rb") as made:
            save(corpus, "pages3.tif", made.read())


def g4_white_rows(width, count):
    """G4 data for count white rows: V0 on an all-white reference line ends
    each row at once (one bit per row), then end of facsimile block."""
    bits = "1" * count + "000000000001" * 2
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def tiff_hostile():
    rows = pbm_rows(W, H, black)
    # Two strips of data; the directory says five, the last three far past the end.
    strips = [rows[0], rows[1]]
    save(regressions, "tiff_strips_past_the_end.tif",
         tiff(W, H, strips=strips, rows_per_strip=1, offsets=[8, 10, 100000, 100002, 100004], counts=[2] * 5))
    rng = random.Random(13)
    noise = bytes(rng.randrange(256) for _ in range(300))
    save(regressions, "tiff_g4_random_300_bytes.tif", tiff(64, 64, compression=4, strips=[noise]))
    # The unknown tag draws libtiff's first complaint; the fax data's is the one that matters.
    save(regressions, "tiff_g4_random_unknown_tag.tif",
         tiff(64, 64, compression=4, strips=[noise], extra=[(65000, 3, [7])]))
    save(regressions, "tiff_g4_65535x16384_one_row.tif", tiff(65535, 16384, compression=4, strips=[g4_white_rows(65535, 1)]))
    save(regressions, "tiff_none_65535x16384_short_strip.tif", tiff(65535, 16384, strips=[bytes(64)]))
    save(regressions, "tiff_grey8_lzw_30000x30000.tif", tiff(30000, 30000, bps=8, photometric=1, compression=5,
                                                               strips=[b"\x80\x00\x20\x00"]))
    save(regressions, "tiff_rgba_30000x30000_one_strip.tif",
         tiff(30000, 30000, bps=8, spp=4, photometric=2, compression=8, extra=[(338, 3, [2])],
              strips=[zlib.compress(bytes(64))]))
    save(regressions, "tiff_65535x65535.tif", tiff(65535, 65535, compression=4, strips=[bytes(8)]))
    save(regressions, "tiff_zero_byte_strip.tif", tiff(W, H, strips=[b""], counts=[0]))
    save(regressions, "tiff_huge_tiles.tif",
         tiff(64, 64, compression=4, strips=[bytes(8)],
              extra=[(322, 4, [1 << 30]), (323, 4, [1 << 30]), (324, 4, [8]), (325, 4, [8])]))


netpbm_seeds()
netpbm_hostile()
pam_seeds()
pam_hostile()
png_seeds()
png_hostile()
tiff_seeds()
tiff_hostile()
