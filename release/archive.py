"""Writes the release's archives so that the same files give the same bytes:
members sorted by name, every time stamp SOURCE_DATE_EPOCH, owner root,
modes 0755 for folders and executables and 0644 for the rest, and gzip
headers without a name or a time.

    archive.py tar FOLDER OUTPUT.tar.gz    FOLDER's tree, under FOLDER's name
    archive.py zip FOLDER OUTPUT.zip       the same as a zip
    archive.py retar INPUT.tar.gz OUTPUT   the members of INPUT, rewritten so
    archive.py gzip INPUT OUTPUT.gz        one file, compressed
    archive.py notes CHANGELOG VERSION OUTPUT
                                           the CHANGELOG's section of VERSION
    archive.py crlf INPUT OUTPUT           INPUT with CR LF line ends

Only Python's standard library: it runs with Debian's python3 alone.
"""

import gzip
import io
import os
import stat
import sys
import tarfile
import time
import zipfile
from pathlib import Path


def epoch():
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if value is None:
        sys.exit("archive.py: SOURCE_DATE_EPOCH is not set")
    return int(value)


def mode_of(path):
    """0755 for a folder or an executable file, 0644 otherwise."""
    st = path.lstat()
    if stat.S_ISDIR(st.st_mode) or st.st_mode & stat.S_IXUSR:
        return 0o755
    return 0o644


def tree(folder):
    """(name inside the archive, path) for the folder and everything below
    it, sorted by name; the names start with the folder's own name."""
    folder = Path(folder)
    entries = [(folder.name, folder)]
    for path in folder.rglob("*"):
        if path.is_symlink():
            sys.exit(f"archive.py: {path} is a symbolic link")
        entries.append((folder.name + "/" + path.relative_to(folder).as_posix(), path))
    return sorted(entries, key=lambda entry: entry[0].encode("utf-8"))


def write_gzip(data, output):
    buffer = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=buffer, compresslevel=9, mtime=0) as out:
        out.write(data)
    Path(output).write_bytes(buffer.getvalue())


def tar_bytes(members):
    """A tar of (TarInfo, bytes or None) in the order given."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for info, data in members:
            archive.addfile(info, io.BytesIO(data) if data is not None else None)
    return buffer.getvalue()


def normalized(info, when):
    info.mtime = when
    info.uid = info.gid = 0
    info.uname = info.gname = "root"
    info.pax_headers = {}
    return info


def make_tar(folder, output):
    when = epoch()
    members = []
    for name, path in tree(folder):
        info = tarfile.TarInfo(name)
        info.mode = mode_of(path)
        if path.is_dir():
            info.type = tarfile.DIRTYPE
            data = None
        else:
            data = path.read_bytes()
            info.size = len(data)
        members.append((normalized(info, when), data))
    write_gzip(tar_bytes(members), output)


def retar(source, output):
    when = epoch()
    members = []
    with tarfile.open(source) as archive:
        for info in archive.getmembers():
            if not (info.isfile() or info.isdir()):
                sys.exit(f"archive.py: {source}: {info.name} is neither a file nor a folder")
            data = archive.extractfile(info).read() if info.isfile() else None
            info.mode = 0o755 if info.isdir() or info.mode & 0o100 else 0o644
            members.append((normalized(info, when), data))
    members.sort(key=lambda member: member[0].name.encode("utf-8"))
    write_gzip(tar_bytes(members), output)


def make_zip(folder, output):
    # A zip's times are local times without a zone, from 1980 on: the UTC
    # fields of the epoch.
    stamp = time.gmtime(max(epoch(), 315532800))[:6]
    with zipfile.ZipFile(output, "w") as archive:
        for name, path in tree(folder):
            if path.is_dir():
                info = zipfile.ZipInfo(name + "/", stamp)
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                archive.writestr(info, b"")
            else:
                info = zipfile.ZipInfo(name, stamp)
                info.external_attr = (stat.S_IFREG | mode_of(path)) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, path.read_bytes(), compresslevel=9)
        for info in archive.infolist():
            info.create_system = 3


def notes(changelog, version, output):
    """The lines from "## VERSION" up to the next "## " heading."""
    lines = Path(changelog).read_text(encoding="utf-8").splitlines(keepends=True)
    start = next((i for i, line in enumerate(lines)
                  if line.startswith("## ") and line[3:].split()[:1] == [version]), None)
    if start is None:
        sys.exit(f"archive.py: {changelog} has no section \"## {version}\"")
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    text = "".join(lines[start:end]).rstrip("\n") + "\n"
    Path(output).write_text("# talvore " + text[3:], encoding="utf-8")


def crlf(source, output):
    data = Path(source).read_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    Path(output).write_bytes(data)


def main(argv):
    commands = {
        "tar": (make_tar, 2), "zip": (make_zip, 2), "retar": (retar, 2),
        "gzip": (lambda source, output: write_gzip(Path(source).read_bytes(), output), 2),
        "notes": (notes, 3), "crlf": (crlf, 2),
    }
    if len(argv) < 2 or argv[1] not in commands or len(argv) != commands[argv[1]][1] + 2:
        sys.exit(__doc__)
    commands[argv[1]][0](*argv[2:])


if __name__ == "__main__":
    main(sys.argv)
