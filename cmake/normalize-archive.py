#!/usr/bin/env python3
"""Rewrites a .tar.gz, a .zip or a .deb so that its bytes depend on its files alone.

    normalize-archive.py <archive>

The members are sorted by name, owned by root (0/0), have the modes 0755 (directories and
executables) or 0644, and carry the time SOURCE_DATE_EPOCH (when set; else each keeps its own).
The archiver records the builder's user and group and lists the members in the order the file
system returns them, and the zip's times are local times: two builds would differ by who built them,
on which file system, under which umask and time zone.  In a .deb, whose tar members CPack
makes sorted and root-owned already, the modes of the ar members are set to 0644 (CPack writes
the builder's umask into them).
"""
import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile


def mode_of(mode, is_dir):
    return 0o755 if is_dir or mode & 0o111 else 0o644


def normalize_tar(path, epoch):
    with tarfile.open(path, "r:gz") as source:
        members = [(m, source.extractfile(m).read() if m.isfile() else None)
                   for m in source.getmembers()]
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9,
                       mtime=epoch if epoch is not None else 0) as packed:
        with tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as target:
            for member, data in sorted(members, key=lambda item: item[0].name):
                member.uid = member.gid = 0
                member.uname = member.gname = "root"
                member.mode = mode_of(member.mode, member.isdir())
                if epoch is not None:
                    member.mtime = epoch
                target.addfile(member, io.BytesIO(data) if data is not None else None)
    return out.getvalue()


def normalize_zip(path, epoch):
    with zipfile.ZipFile(path) as source:
        members = [(info, source.read(info)) for info in source.infolist()]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as target:
        for info, data in sorted(members, key=lambda item: item[0].filename):
            when = time.gmtime(max(epoch, 315532800))[:6] if epoch is not None else info.date_time
            entry = zipfile.ZipInfo(info.filename, date_time=when)
            entry.create_system = 3  # Unix, so that the modes below are read
            is_dir = info.filename.endswith("/")
            kind = stat.S_IFDIR if is_dir else stat.S_IFREG
            entry.external_attr = (kind | mode_of(info.external_attr >> 16, is_dir)) << 16
            entry.compress_type = zipfile.ZIP_STORED if is_dir else zipfile.ZIP_DEFLATED
            target.writestr(entry, data, compresslevel=9)
    return out.getvalue()


def normalize_deb(path):
    data = bytearray(open(path, "rb").read())
    if data[:8] != b"!<arch>\n":
        raise SystemExit(f"{path}: not an ar archive")
    at = 8
    while at + 60 <= len(data):
        size = int(data[at + 48:at + 58].decode("ascii"))
        data[at + 40:at + 48] = b"100644  "
        at += 60 + size + (size & 1)
    return bytes(data)


def main():
    path = sys.argv[1]
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    epoch = int(epoch) if epoch else None
    if path.endswith(".deb"):
        data = normalize_deb(path)
    elif path.endswith(".zip"):
        data = normalize_zip(path, epoch)
    else:
        data = normalize_tar(path, epoch)
    with open(path + ".new", "wb") as target:
        target.write(data)
    os.replace(path + ".new", path)


if __name__ == "__main__":
    main()
