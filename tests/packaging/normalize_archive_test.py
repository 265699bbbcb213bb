#!/usr/bin/env python3
"""cmake/normalize-archive.py on archives made the ways two builders would make them differently:
other owners, member orders, modes and times must give the same bytes, and the contents stay."""
import gzip
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "cmake", "normalize-archive.py")
EPOCH = 1766391431  # 2025-12-22 08:17:11 UTC
FILES = [("top/bin/", None, 0o700), ("top/bin/quadratic", b"\x7fELF program", 0o700),
         ("top/share/doc/README.md", b"# quadratic\n", 0o600), ("top/share/", None, 0o750),
         ("top/share/doc/", None, 0o700), ("top/share/doc/LICENSE", b"MIT\n", 0o640)]


def normalize(path, epoch=EPOCH, zone="UTC"):
    env = dict(os.environ, TZ=zone)
    env.pop("SOURCE_DATE_EPOCH", None)
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    subprocess.run([sys.executable, SCRIPT, path], check=True, env=env)
    with open(path, "rb") as archive:
        return archive.read()


def make_tar(path, order, owner, mtime):
    with tarfile.open(path, "w:gz") as archive:
        for name, data, mode in order:
            info = tarfile.TarInfo(name.rstrip("/"))
            info.uid, info.gid, info.uname, info.gname = owner
            info.mode, info.mtime = mode, mtime
            if data is None:
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))


def make_zip(path, order, date_time):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data, mode in order:
            if data is None:
                continue
            info = zipfile.ZipInfo(name, date_time=date_time)
            info.create_system = 3
            info.external_attr = (0o100000 | mode) << 16
            archive.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED)


def make_deb(path, mode):
    members = [(b"debian-binary", b"2.0\n"), (b"control.tar.gz", b"odd"), (b"data.tar.gz", b"data")]
    with open(path, "wb") as deb:
        deb.write(b"!<arch>\n")
        for name, data in members:
            deb.write(name.ljust(16) + b"1766391431".ljust(12) + b"0".ljust(6) + b"0".ljust(6) +
                      mode.ljust(8) + str(len(data)).encode().ljust(10) + b"`\n" + data +
                      (b"\n" if len(data) & 1 else b""))


class NormalizeArchive(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def test_tarballs_of_two_builders_become_the_same_bytes(self):
        make_tar(self.path("a.tar.gz"), FILES, (1000, 1000, "builder", "staff"), 1766400000)
        make_tar(self.path("b.tar.gz"), FILES[::-1], (0, 0, "root", "root"), 1800000000)
        first, second = normalize(self.path("a.tar.gz")), normalize(self.path("b.tar.gz"))
        self.assertEqual(first, second)
        self.assertEqual(normalize(self.path("a.tar.gz")), first, "normalizing twice changes it")
        self.assertEqual(int.from_bytes(first[4:8], "little"), EPOCH, "gzip header time")
        self.assertEqual(first[3] & 0x08, 0, "gzip header carries a file name")
        with tarfile.open(self.path("a.tar.gz")) as archive:
            members = archive.getmembers()
            self.assertEqual([m.name for m in members], sorted(n.rstrip("/") for n, _, _ in FILES))
            for member in members:
                self.assertEqual((member.uid, member.gid, member.uname, member.gname),
                                 (0, 0, "root", "root"), member.name)
                self.assertEqual(member.mtime, EPOCH, member.name)
                expected = 0o755 if member.isdir() or member.name.endswith("quadratic") else 0o644
                self.assertEqual(member.mode, expected, member.name)
            contents = {m.name: archive.extractfile(m).read() for m in members if m.isfile()}
        self.assertEqual(contents, {n: d for n, d, _ in FILES if d is not None})

    def test_zips_of_two_builders_in_two_time_zones_become_the_same_bytes(self):
        make_zip(self.path("a.zip"), FILES, (2026, 12, 22, 11, 0, 0))
        make_zip(self.path("b.zip"), FILES[::-1], (2027, 1, 5, 3, 4, 6))
        first = normalize(self.path("a.zip"), zone="Pacific/Kiritimati")
        self.assertEqual(first, normalize(self.path("b.zip"), zone="America/Adak"))
        with zipfile.ZipFile(self.path("a.zip")) as archive:
            infos = archive.infolist()
            self.assertEqual([i.filename for i in infos],
                             sorted(n for n, d, _ in FILES if d is not None))
            for info in infos:
                self.assertEqual(info.date_time, (2025, 12, 22, 8, 17, 10), info.filename)
                expected = 0o755 if info.filename.endswith("quadratic") else 0o644
                self.assertEqual((info.external_attr >> 16) & 0o7777, expected, info.filename)
                self.assertEqual(archive.read(info), dict((n, d) for n, d, _ in FILES)[info.filename])

    def test_deb_members_lose_the_builders_umask_and_keep_their_bytes(self):
        make_deb(self.path("a.deb"), b"100600")
        make_deb(self.path("b.deb"), b"100644")
        with open(self.path("b.deb"), "rb") as deb:
            expected = deb.read()
        self.assertEqual(normalize(self.path("a.deb")), expected)
        self.assertEqual(normalize(self.path("b.deb")), expected)

    def test_without_source_date_epoch_each_member_keeps_its_time(self):
        make_tar(self.path("a.tar.gz"), FILES, (1000, 1000, "builder", "staff"), 1766400000)
        normalize(self.path("a.tar.gz"), epoch=None)
        with tarfile.open(self.path("a.tar.gz")) as archive:
            self.assertEqual({m.mtime for m in archive.getmembers()}, {1766400000})
            self.assertEqual({m.uname for m in archive.getmembers()}, {"root"})


if __name__ == "__main__":
    unittest.main(verbosity=2)
