"""Writes the seed corpus of one fuzz target into a folder, made from the tests' own
fixtures: the texts their cases feed the reader, the zip packages of other tools, and small
packages and streams made here. Usage: make_seeds.py TARGET FOLDER"""
import bz2
import ctypes
import ctypes.util
import hashlib
import lzma
import re
import struct
import sys
import zlib
from pathlib import Path

import make_packages

TESTS = Path(__file__).resolve().parent.parent
RAW = re.compile(r'R"(\w*)\((.*?)\)\1"', re.S)
PLAIN = re.compile(r'(?<![R\w])"((?:[^"\\\n]|\\.)*)"')


def literals(*files):
    """The string literals of test sources: raw ones as they are, ordinary ones unescaped."""
    out = []
    for name in files:
        source = (TESTS / name).read_text()
        out += [m.group(2).encode() for m in RAW.finditer(source)]
        for m in PLAIN.finditer(RAW.sub("", source)):
            try:
                out.append(m.group(1).encode().decode("unicode_escape").encode("latin-1"))
            except (UnicodeDecodeError, UnicodeEncodeError):
                pass
    return out


def zstd(data):
    lib = ctypes.CDLL(ctypes.util.find_library("zstd"))
    lib.ZSTD_compressBound.restype = ctypes.c_size_t
    lib.ZSTD_compress.restype = ctypes.c_size_t
    out = ctypes.create_string_buffer(lib.ZSTD_compressBound(ctypes.c_size_t(len(data))))
    n = lib.ZSTD_compress(out, ctypes.c_size_t(len(out)), data, ctypes.c_size_t(len(data)), 3)
    return out.raw[:n]


def raw_deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def zip_lzma(data):
    """Zip's form of LZMA: version, properties size, properties, then the raw stream."""
    stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA1}])
    props = lzma._encode_filter_properties({"id": lzma.FILTER_LZMA1})
    return b"\x09\x14" + struct.pack("<H", len(props)) + props + stream


# A deflate stream on which the decoder rewinds its input to before the start of its piece.
REWINDING_DEFLATE = bytes.fromhex("4b4a1a05a32110 1a12544901 00d5d6783ca0f2119a82be4375ffb214".replace(" ", ""))

CONTENTS = [b"", b"a", b"hello world\n" * 50, bytes(range(256)) * 8, b"abc" * 20000]


def method_seeds(compress):
    # The first byte chooses the size of the pieces the raw bytes come in.
    return [bytes([cut]) + compress(c) for c in CONTENTS for cut in (0, 255)]


def packages(target_dir):
    make_packages.write_all(target_dir)
    fixtures = TESTS / "project_sync" / "zip_fixtures"
    seeds = [p.read_bytes() for p in sorted(fixtures.glob("*.zip"))]
    # The rewinding stream inside a package, as a hostile pull would bring it.
    seeds.append(make_packages.raw_entry_zip("bad.txt", REWINDING_DEFLATE, method=8))
    return seeds


SEEDS = {
    "source_package": packages,
    "zip_directory": packages,
    "installer": lambda d: packages(d) + [b"\x7fELF\x02\x01\x01" + bytes(57), b"#!/bin/sh\n"],
    "deflate": lambda d: method_seeds(raw_deflate) + [b"\x00" + REWINDING_DEFLATE],
    "deflate64": lambda d: method_seeds(raw_deflate),
    "bzip2": lambda d: method_seeds(bz2.compress),
    "lzma": lambda d: method_seeds(zip_lzma),
    "xz": lambda d: method_seeds(lzma.compress),
    "zstd": lambda d: method_seeds(zstd),
    "url": lambda d: literals("project_sync/url_test.cpp", "project_sync/maker_api_test.cpp"),
    "json_document": lambda d: literals("base/json_depth_test.cpp", "base/json_fast_reader_test.cpp",
                                        "project_sync/project_records_test.cpp"),
    "json_fast_reader": lambda d: literals("base/json_fast_reader_test.cpp", "base/json_depth_test.cpp"),
    "agent_lines": lambda d: literals("hermes/agent_lines_test.cpp") + [
        b'{"type":"response","text":"sk-fuzz-0123456789abcdef"}\n{"type":"tool_use","x":"\\ud800"}\n'],
    "minisign": lambda d: literals("updater/minisign_test.cpp"),
    "versions_and_dates": lambda d: literals("updater/semver_test.cpp", "updater/manifest_test.cpp"),
    "update_manifest": lambda d: literals("updater/manifest_test.cpp"),
    "release_feed": lambda d: literals("runtime/release_test.cpp"),
    "project_replies": lambda d: literals("project_sync/project_records_test.cpp",
                                          "project_sync/project_list_test.cpp"),
}


def main():
    target, folder = sys.argv[1], Path(sys.argv[2])
    folder.mkdir(parents=True, exist_ok=True)
    for seed in SEEDS[target](folder):
        if seed:
            (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)


if __name__ == "__main__":
    main()
