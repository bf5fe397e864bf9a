"""Small source packages for the fuzz corpus: ordinary ones, and ones with the names and entry
kinds that a hostile package would use."""
import io
import stat
import zipfile
import struct
from pathlib import Path


def package(path, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method) as z:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            info.external_attr = mode << 16
            z.writestr(info, data)


FILE = stat.S_IFREG | 0o644
DIR = stat.S_IFDIR | 0o755
LINK = stat.S_IFLNK | 0o777

def raw_entry_zip(name, raw, method):
    """A package of one entry whose compressed bytes are `raw` as given, labelled `method`."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        z.writestr(name, raw)
    data = bytearray(buffer.getvalue())
    data[8:10] = struct.pack("<H", method)  # the local header's method
    central = data.rfind(b"PK\x01\x02")
    data[central + 10:central + 12] = struct.pack("<H", method)
    return bytes(data)


def write_all(out):
    package(out / "plain.zip", [("src/", b"", DIR), ("src/a.txt", b"alpha\n" * 20, FILE), ("README.md", b"# r", FILE)])
    package(out / "stored.zip", [("a/b/c.txt", b"deep", FILE), ("a\\win.txt", b"w", FILE)], zipfile.ZIP_STORED)
    package(out / "bzip2.zip", [("x.txt", b"bz" * 100, FILE)], zipfile.ZIP_BZIP2)
    package(out / "lzma.zip", [("y.txt", b"lz" * 100, FILE)], zipfile.ZIP_LZMA)
    package(out / "traps.zip", [("out/escape.txt", b"x", FILE), ("file_out", b"x", FILE), ("dangling/x", b"x", FILE),
                                ("out/", b"", DIR), ("docs/../README.md", b"r", FILE)])
    package(out / "names.zip", [("../up.txt", b"x", FILE), ("/abs.txt", b"x", FILE), ("C:x", b"x", FILE),
                                ("ok/../../up2.txt", b"x", FILE)])
    package(out / "links.zip", [("link", b"../../outside/canary", LINK), ("link/x.txt", b"x", FILE)])
    package(out / "empty.zip", [])
