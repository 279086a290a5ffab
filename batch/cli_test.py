#!/usr/bin/env python3
"""talvore-batch as a whole program: an over-long record, which costs only
its own row in bounded memory; UTF-16 exports; output to a file with -o, to
whatever else -o names, and -o interrupted by a signal; and rows that leave
as soon as their line is complete, behind a pipe and at a terminal (where one
Ctrl-D ends the input); rows written at their offsets into a file, however
it was opened, and a file size limit within them; and the peak memory on several threads, for tables of
short rows and for tables whose rows write many times their bytes.

    cli_test.py PROGRAM
"""
import csv
import errno
import hashlib
import io
import os
import pty
import select
import signal
import socket
import stat
import time
import subprocess
import sys
import tempfile
import threading

HEADER = "id,c40,hoa,pupil_diameter,light,note"
UTF8_MARK = b"\xef\xbb\xbf"
ROWS = ["a,0.1,0.3,5,white,first", "b,0.05,0.2,4.5,2,second", "c,-0.1,0.3,4,1,third"]
TIME = "/usr/bin/time"  # GNU time, for the peak memory
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run_measured(program, path):
    """Runs the program on a file under GNU time: (status, stdout, stderr,
    peak resident KiB)."""
    with tempfile.NamedTemporaryFile() as report:
        got = subprocess.run([TIME, "-f", "%M", "-o", report.name, program, path],
                             capture_output=True, timeout=120)
        peak = int(open(report.name).read().split()[-1])
    return got.returncode, got.stdout, got.stderr.decode(), peak


def shown(text):
    return repr(text[:300])


def overlong_record(program):
    # Several MiB in a well-formed quoted notes cell, with quotes, commas and
    # line ends in it, between two good records; then 64 MiB in one cell.
    # The memory does not follow the record's length.
    notes = '"' + ('word, ""quoted"" ""\r\n' * 400000) + '"'
    for name, cell in (("several MiB", notes), ("64 MiB", '"' + "x" * (64 << 20) + '"')):
        table = "\n".join([HEADER, ROWS[0], "long,0.1,0.3,5,white," + cell, ROWS[1]]) + "\n"
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "long.csv")
            with open(path, "w", newline="") as handle:
                handle.write(table)
            status, out, err, peak = run_measured(program, path)
        rows = list(csv.reader(io.StringIO(out.decode())))
        check(status == 1, f"{name}: exit status {status}")
        check(peak < 16 * 1024, f"{name}: peak memory {peak} KiB")
        check(len(rows) == 4, f"{name}: {len(rows)} output rows with the header")
        if len(rows) == 4:
            header = rows[0]
            error = header.index("error")
            check([r[0] for r in rows[1:]] == ["a", "long", "b"], f"{name}: row order")
            check(rows[1][error] == "" and rows[3][error] == "", f"{name}: good rows kept")
            check(rows[2][error] == "the record is longer than 1048576 bytes; cells cut: note",
                  f"{name}: error {rows[2][error]!r}")
            check(rows[2][header.index("c40")] == "0.1", f"{name}: kept cells")
            check(rows[3][header.index("alpha")] != "", f"{name}: next row computed")
        check(err == f"{path}:3:1: the record is longer than 1048576 bytes; cells cut: note\n",
              f"{name}: stderr {shown(err)}")


def values(out, delimiter):
    text = out.decode()
    return [row for row in csv.reader(io.StringIO(text), delimiter=delimiter)]


def utf16_exports(program):
    comma = ("\r\n".join([HEADER] + ROWS) + "\r\n")
    reference = subprocess.run([program, "--output-dialect=csv"], input=comma.encode(),
                               capture_output=True)
    check(reference.returncode == 0, f"comma version: exit {reference.returncode}")
    tab = comma.replace(",", "\t")
    for name, encoded in (("UTF-16 LE", b"\xff\xfe" + tab.encode("utf-16-le")),
                          ("UTF-16 BE", b"\xfe\xff" + tab.encode("utf-16-be"))):
        got = subprocess.run([program, "--output-dialect=csv"], input=encoded,
                             capture_output=True)
        check(got.returncode == 0, f"{name}: exit status {got.returncode} {got.stderr!r}")
        # The output is UTF-8, with a byte-order mark as the input had one.
        check(got.stdout == UTF8_MARK + reference.stdout,
              f"{name}: values differ from the comma version")
        plain = subprocess.run([program], input=encoded, capture_output=True)
        check(values(plain.stdout.removeprefix(UTF8_MARK), "\t") == values(reference.stdout, ","),
              f"{name}: tab output differs from the comma version")
    # Accented names come out as UTF-8.
    accented = (HEADER + "\r\n" + "é,0.1,0.3,5,white,Zoë\r\n").replace(",", "\t")
    got = subprocess.run([program], input=b"\xff\xfe" + accented.encode("utf-16-le"),
                         capture_output=True)
    check(got.stdout.startswith(UTF8_MARK + "id\tc40".encode()) and "\r\né\t".encode() not in got.stdout
          and "\né\t0.1\t0.3\t5\twhite\tZoë\t".encode() in got.stdout,
          f"accented UTF-16: {got.stdout[:200]!r}")


def utf16_faults(program):
    good = (HEADER + "\r\n" + ROWS[0] + "\r\n").encode("utf-16-le")
    cases = [
        ("odd byte count", b"\xff\xfe" + good + b"1",
         f"<stdin>: byte {2 + len(good)}: the input ends in the middle of a UTF-16 code unit "
         "(an odd number of bytes)\n"),
        ("no byte-order mark", good,
         "<stdin>: byte 0: the input looks like UTF-16 without a byte-order mark (save it as "
         "UTF-8, or as UTF-16 with one)\n"),
    ]
    for name, data, message in cases:
        got = subprocess.run([program], input=data, capture_output=True)
        check(got.returncode == 2, f"{name}: exit status {got.returncode}")
        check(got.stderr.decode() == message, f"{name}: stderr {got.stderr!r}")


def output_file(program):
    table = ("\n".join([HEADER] + ROWS) + "\n").encode()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "one.csv")
        out = os.path.join(folder, "out.csv")
        with open(path, "wb") as handle:
            handle.write(table)
        # A good run replaces the file, and leaves no temporary one behind.
        with open(out, "wb") as handle:
            handle.write(b"old contents\n")
        got = subprocess.run([program, "-o", out, path], capture_output=True)
        expected = subprocess.run([program, path], capture_output=True).stdout
        check(got.returncode == 0 and got.stdout == b"", f"-o: exit {got.returncode}")
        with open(out, "rb") as handle:
            check(handle.read() == expected, "-o: the file holds the output")
        check(sorted(os.listdir(folder)) == ["one.csv", "out.csv"],
              f"-o: files left {sorted(os.listdir(folder))}")

        # Onto its own input, by name, through standard input, through a
        # symbolic link or the descriptor's own name: refused, the input
        # untouched.
        link = os.path.join(folder, "link.csv")
        os.symlink("one.csv", link)
        for target, args, stdin in ((path, [path], None), (path, [], path),
                                    (link, [path], None), (link, [], path),
                                    ("/dev/stdin", [], path), ("/proc/self/fd/0", [], path)):
            with open(stdin or os.devnull, "rb") as source:
                got = subprocess.run([program, f"--output={target}"] + args, stdin=source,
                                     capture_output=True)
            what = f"-o {target} onto the input {'named' if args else 'as standard input'}"
            check(got.returncode == 2, f"{what}: exit {got.returncode}")
            check(got.stderr.decode() ==
                  f"talvore-batch: {target}: is the input; the output must go to another file\n",
                  f"{what}: stderr {got.stderr!r}")
            with open(path, "rb") as handle:
                check(handle.read() == table, f"{what}: the input changed")
        os.remove(link)

        # Standard output appended or written to the input itself, named or
        # as standard input: refused before a row is read or written, where
        # the run would otherwise read its own rows without end.
        for args, stdin in (([path], None), ([], path)):
            with open(stdin or os.devnull, "rb") as source, open(path, "ab") as sink:
                got = subprocess.run([program] + args, stdin=source, stdout=sink,
                                     stderr=subprocess.PIPE, timeout=30)
            what = f"standard output onto the input {'named' if args else 'as standard input'}"
            check(got.returncode == 2, f"{what}: exit {got.returncode}")
            check(got.stderr.decode() ==
                  "talvore-batch: standard output is the input file; write the output to another"
                  " file, as with -o FILE\n", f"{what}: stderr {got.stderr!r}")
            with open(path, "rb") as handle:
                check(handle.read() == table, f"{what}: the input changed")

        # The coefficient tables go where -o says, as the rows do.
        tables = os.path.join(folder, "tables.jsonl")
        got = subprocess.run([program, "--coefficients=jsonl", "-o", tables], capture_output=True)
        printed = subprocess.run([program, "--coefficients=jsonl"], capture_output=True).stdout
        check(got.returncode == 0 and got.stdout == b"" and got.stderr == b"",
              f"--coefficients -o: exit {got.returncode}, {got.stdout[:40]!r} {got.stderr!r}")
        with open(tables, "rb") as handle:
            check(handle.read() == printed, "--coefficients -o: the file holds the tables")
        os.remove(tables)

        # A run that fails half-way (a UTF-16 fault after the first rows)
        # keeps the old file.
        broken = os.path.join(folder, "broken.csv")
        with open(broken, "wb") as handle:
            handle.write(b"\xff\xfe" + table.decode().encode("utf-16-le") + b"x")
        got = subprocess.run([program, "-o", out, broken], capture_output=True)
        check(got.returncode == 2, f"failed -o run: exit {got.returncode}")
        with open(out, "rb") as handle:
            check(handle.read() == expected, "failed -o run: the old file was not kept")
        check(sorted(os.listdir(folder)) == ["broken.csv", "one.csv", "out.csv"],
              f"failed -o run: files left {sorted(os.listdir(folder))}")


def output_targets(program):
    # -o writes to what it names. A FIFO, a device or a descriptor's name is
    # written as it is, never replaced by a file; a symbolic link leads to
    # the file that is replaced, and stays a link; a replaced file keeps its
    # mode, and its owner and group where the process may give them.
    table = ("\n".join([HEADER] + ROWS) + "\n").encode()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "one.csv")
        with open(path, "wb") as handle:
            handle.write(table)
        expected = subprocess.run([program, path], capture_output=True).stdout

        def run(target, **streams):
            return subprocess.run([program, "-o", target, path], timeout=60, **streams)

        def left(*folders):
            return sorted(name for where in folders for name in os.listdir(where))

        fifo = os.path.join(folder, "fifo")
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(open(fifo, "rb").read()),
                                  daemon=True)
        reader.start()
        got = run(fifo, capture_output=True)
        reader.join(30)
        check(got.returncode == 0 and received == [expected],
              f"-o FIFO: exit {got.returncode}, the reader got {str(received)[:80]}")
        check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "-o FIFO: no longer a FIFO")
        os.remove(fifo)

        # A link into another folder: the temporary file goes beside the
        # target, not beside the link.
        os.mkdir(os.path.join(folder, "data"))
        target = os.path.join(folder, "data", "target.csv")
        with open(target, "wb") as handle:
            handle.write(b"old contents\n")
        link = os.path.join(folder, "link")
        os.symlink("data/target.csv", link)
        got = run(link, capture_output=True)
        check(got.returncode == 0, f"-o link: exit {got.returncode} {got.stderr!r}")
        check(os.path.islink(link) and os.readlink(link) == "data/target.csv",
              "-o link: the link was replaced")
        with open(target, "rb") as handle:
            check(handle.read() == expected, "-o link: the target does not hold the output")
        check(left(folder, os.path.join(folder, "data")) == ["data", "link", "one.csv",
                                                             "target.csv"],
              f"-o link: files left {left(folder, os.path.join(folder, 'data'))}")
        os.remove(link)

        descriptor = os.path.join(folder, "out")
        os.symlink("/proc/self/fd/1", descriptor)
        got = run(descriptor, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(got.returncode == 0 and got.stdout == expected,
              f"-o link to /proc/self/fd/1: exit {got.returncode}, stdout {got.stdout[:80]!r}")
        check(os.path.islink(descriptor), "-o link to /proc/self/fd/1: the link was replaced")
        os.remove(descriptor)

        # Modes that the umask would not give a new file; as root, an owner
        # and a group that are not the process's.
        owner = (1, 1) if os.geteuid() == 0 else None
        for mode in (0o640, 0o600, 0o666):
            os.chmod(target, mode)
            if owner:
                os.chown(target, *owner)
            got = run(target, capture_output=True)
            kept = os.stat(target)
            check(got.returncode == 0 and stat.S_IMODE(kept.st_mode) == mode,
                  f"-o onto a file of mode {mode:o}: exit {got.returncode}, mode "
                  f"{stat.S_IMODE(kept.st_mode):o}")
            if owner:
                check((kept.st_uid, kept.st_gid) == owner,
                      f"-o onto a file of {owner}: now {(kept.st_uid, kept.st_gid)}")

        # A socket cannot be opened: the system's message, and the socket
        # stays.
        sock = os.path.join(folder, "socket")
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(sock)
        got = run(sock, capture_output=True)
        check(got.returncode == 2 and got.stderr.decode() ==
              f"talvore-batch: {sock}: {os.strerror(errno.ENXIO)}\n",
              f"-o socket: exit {got.returncode}, stderr {got.stderr!r}")
        check(stat.S_ISSOCK(os.lstat(sock).st_mode), "-o socket: no longer a socket")
        listener.close()

        # A character device: a node of the null device where the test may
        # make one, written as it is and kept.
        node = os.path.join(folder, "null")
        try:
            os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            os.close(os.open(node, os.O_WRONLY))
        except OSError as error:
            print(f"skipped: -o onto a device node ({error.strerror})")
        else:
            got = run(node, capture_output=True)
            kept = os.lstat(node)
            check(got.returncode == 0 and stat.S_ISCHR(kept.st_mode)
                  and kept.st_rdev == os.makedev(1, 3),
                  f"-o device: exit {got.returncode} {got.stderr!r}, the node replaced")
            os.remove(node)
        check(left(folder) == ["data", "one.csv", "socket"], f"-o: files left {left(folder)}")


def interrupted_output(program):
    # An interrupt, a termination or a hangup while -o writes: the old file
    # stays, the temporary one goes, and the process ends by the signal (as a
    # shell reports it: 130, 143 or 129).
    rows = "".join(f"{i},0.1,0.3,5,white,row {i}\n" for i in range(20000))
    for ending in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "keep.csv")
            with open(out, "wb") as handle:
                handle.write(b"old contents\n")
            process = subprocess.Popen([program, "-o", out], stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            # Many rows, then the input waits open: the run is under way,
            # its rows written to the temporary file.
            process.stdin.write((HEADER + "\n" + rows).encode())
            process.stdin.flush()
            deadline = time.time() + 30
            temporary = []
            while time.time() < deadline:
                temporary = [name for name in os.listdir(folder) if name != "keep.csv"]
                if temporary and os.path.getsize(os.path.join(folder, temporary[0])) > 1 << 20:
                    break
                time.sleep(0.01)
            check(len(temporary) == 1, f"{ending.name}: no temporary file seen: {temporary}")
            process.send_signal(ending)
            status = process.wait(30)
            process.stdin.close()
            check(status == -ending, f"{ending.name}: status {status}, not ended by the signal")
            check(process.stderr.read() == b"", f"{ending.name}: a message")
            with open(out, "rb") as handle:
                check(handle.read() == b"old contents\n", f"{ending.name}: the old file changed")
            check(os.listdir(folder) == ["keep.csv"],
                  f"{ending.name}: files left {os.listdir(folder)}")


def table_of_chunks(folder):
    """A table of many chunks on several threads, with a rejected row every
    997 rows: its path."""
    path = os.path.join(folder, "eyes.csv")
    with open(path, "w") as handle:
        handle.write(HEADER + "\n")
        for i in range(30000):
            c40 = "0.5" if i % 997 == 0 else f"0.{i % 20:02d}"
            handle.write(f"{i},{c40},0.3,{4 + (i % 21) / 10:.1f},{1 + i % 2},row {i}\n")
    return path


def output_at_offsets(program):
    # Standard output a regular file: on several threads the workers write
    # the rows at their offsets, and the file holds what one thread writes,
    # however it was opened: new; after what an earlier command wrote
    # through the same descriptor, which then stands at the end of the rows
    # for the next one; for appending; with the messages in it too (2>&1);
    # over a longer file that was not truncated (1<>), whose rest stays.
    with tempfile.TemporaryDirectory() as folder:
        path = table_of_chunks(folder)
        serial = subprocess.run([program, "--jobs=1", path], capture_output=True, timeout=60)
        check(serial.returncode == 1, f"at offsets: serial exit {serial.returncode}")
        mixed = subprocess.run([program, "--jobs=1", path], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=60).stdout
        out = os.path.join(folder, "out.csv")

        def run(jobs, mode, before=b"", after=b"", messages_too=False):
            with open(out, "wb") as handle:
                handle.write(before)
            with open(out, mode) as sink:
                if mode == "r+b":
                    sink.seek(0)
                got = subprocess.run([program, f"--jobs={jobs}", path], stdout=sink,
                                     stderr=sink if messages_too else subprocess.PIPE,
                                     timeout=60)
                sink.write(after)
            with open(out, "rb") as handle:
                return got.returncode, handle.read(), got.stderr

        for jobs in (1, 4, 8):
            for what, mode, before, after in (
                    ("a new file", "wb", b"", b""),
                    ("after earlier bytes", "ab+", b"earlier\n", b"next command\n"),
                    ("appended", "ab", b"old rows\n", b""),
                    ("over a longer file", "r+b", b"x" * (len(serial.stdout) + 1000), b"")):
                status, held, errors = run(jobs, mode, before, after)
                if mode == "r+b":
                    want = serial.stdout + before[len(serial.stdout):]
                else:
                    want = before + serial.stdout + after
                check(status == 1 and held == want and errors == serial.stderr,
                      f"at offsets, {what}, {jobs} jobs: exit {status}, {len(held)} bytes "
                      f"held, {len(want)} wanted")
            # The messages among the rows, as a pipe gets them from one thread.
            status, held, _ = run(jobs, "wb", messages_too=True)
            check(status == 1 and held == mixed,
                  f"at offsets, messages in the file, {jobs} jobs: exit {status}")


def interrupted_at_offsets(program):
    # An interrupt, a termination or a hangup while the workers write rows
    # at their offsets into standard output's file, the rows still coming
    # as fast as the run takes them: the process ends by the signal, and the
    # file holds the first rows as one thread writes them, whole, with
    # nothing after them (no gap, no later row).
    rows = "".join(f"{i},0.{i % 20:02d},0.3,{4 + (i % 21) / 10:.1f},white,row {i}\n"
                   for i in range(400000))
    table = (HEADER + "\n" + rows).encode()
    full = subprocess.run([program, "--jobs=1"], input=table, capture_output=True).stdout
    head = 4 << 20

    def head_written(out):
        # A later chunk written at its offset makes the file long before
        # its first rows are there: wait for the first bytes themselves.
        with open(out, "rb") as handle:
            start = handle.read(head)
        return len(start) == head and b"\0" not in start

    def interrupted(ending):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "out.csv")
            with open(out, "wb") as sink:
                process = subprocess.Popen([program, "--jobs=8"], stdin=subprocess.PIPE,
                                           stdout=sink, stderr=subprocess.PIPE)

            def feed():
                try:
                    process.stdin.write(table)
                    process.stdin.close()
                except OSError:
                    pass
            feeder = threading.Thread(target=feed, daemon=True)
            feeder.start()
            deadline = time.time() + 30
            while time.time() < deadline and not head_written(out):
                time.sleep(0.001)
            process.send_signal(ending)
            status = process.wait(30)
            feeder.join(30)
            with open(out, "rb") as handle:
                return status, process.stderr.read(), handle.read()

    for ending in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        # Rows written but not yet checked in order when the signal comes
        # are cut off, which may leave nothing on a loaded machine: such a
        # file is what the run must leave, but shows less, so it is tried
        # again a few times for one that holds rows.
        for _ in range(5):
            status, errors, held = interrupted(ending)
            check(status == -ending, f"{ending.name} at offsets: status {status}")
            check(errors == b"", f"{ending.name} at offsets: a message")
            if held:
                break
        check(0 < len(held) < len(full) and held == full[:len(held)]
              and held.endswith(b"\n"),
              f"{ending.name} at offsets: {len(held)} bytes held, not the first rows of "
              f"{len(full)}")


def file_size_limit(program):
    # A file size limit within the output: the serial run writes up to it
    # and stops, with the message of EFBIG where the signal of the limit is
    # ignored, or ended by the signal; on several threads, whose workers
    # write chunks at their offsets, the file holds the same bytes, byte for
    # byte, and the run ends the same way.
    import resource
    with tempfile.TemporaryDirectory() as folder:
        path = table_of_chunks(folder)
        size = len(subprocess.run([program, "--jobs=1", path], capture_output=True).stdout)
        out = os.path.join(folder, "out.csv")

        def run(jobs, limit, ignored):
            def limited():
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                if ignored:
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            with open(out, "wb") as sink:
                got = subprocess.run([program, f"--jobs={jobs}", path], stdout=sink,
                                     stderr=subprocess.PIPE, preexec_fn=limited, timeout=60)
            with open(out, "rb") as handle:
                return got.returncode, handle.read(), got.stderr

        for limit in (1000, 65536 * 3 + 17, 5_000_000, size - 1):
            for ignored in (True, False):
                serial = run(1, limit, ignored)
                what = f"size limit {limit}{', ignored' if ignored else ''}"
                if ignored:
                    check(serial[0] == 2 and serial[2].endswith(
                        b"\ntalvore-batch: cannot write the output: " +
                        os.strerror(errno.EFBIG).encode() + b"\n"),
                          f"{what}: serial exit {serial[0]}, {serial[2][-80:]!r}")
                else:
                    check(serial[0] == -signal.SIGXFSZ, f"{what}: serial exit {serial[0]}")
                check(len(serial[1]) == limit, f"{what}: serial left {len(serial[1])} bytes")
                for jobs in (4, 8):
                    got = run(jobs, limit, ignored)
                    check(got == serial, f"{what}, {jobs} jobs: exit {got[0]}, {len(got[1])} "
                          f"bytes, the same: {got[1] == serial[1]}")


def rows_leave_at_once(program, jobs):
    # The header and one row, then a wait: the row must arrive before more
    # input comes, on one thread or on several.
    process = subprocess.Popen([program, f"--jobs={jobs}"], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdin.write((HEADER + "\n" + ROWS[0] + "\n").encode())
    process.stdin.flush()
    received = b""
    while received.count(b"\n") < 2:
        ready, _, _ = select.select([process.stdout], [], [], 10)
        if not ready:
            break
        chunk = os.read(process.stdout.fileno(), 1 << 16)
        if not chunk:
            break
        received += chunk
    check(received.count(b"\n") == 2 and b"\na,0.1," in received,
          f"streaming on {jobs} jobs: before more input came, only {received[:80]!r}")
    process.stdin.write((ROWS[1] + "\n").encode())
    process.stdin.close()
    rest = process.stdout.read()
    process.wait(timeout=30)
    check((received + rest).count(b"\n") == 3, f"streaming on {jobs} jobs: the second row")


def peak_on_threads(program, jobs, header, block, total):
    """Runs the program on `jobs` threads over a table of `header` and
    `block` again and again up to `total` bytes, piped in and never stored:
    (exit status, peak resident KiB)."""
    with tempfile.NamedTemporaryFile() as report:
        process = subprocess.Popen([TIME, "-f", "%M", "-o", report.name, program,
                                    f"--jobs={jobs}"], stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        process.stdin.write((header + "\n").encode())
        written = 0
        while written < total:
            process.stdin.write(block)
            written += len(block)
        process.stdin.close()
        status = process.wait(timeout=600)
        peak = int(open(report.name).read().split()[-1])
    return status, peak


def memory_on_threads(program, jobs=8):
    # Through eight threads the peak memory stays within 16 MiB and 4 MiB a
    # thread, whatever the table's size and whatever its rows make of it:
    # - a 2 GiB table whose rows each carry a note of a kilobyte, large in
    #   bytes while its rows stay few enough to be quick;
    # - 24 MiB of short rows with standard deviations, each of which writes
    #   some 800 bytes, so that a chunk of the input holds many rows whose
    #   output is many times its size.
    note = "n" * 1000
    cases = [
        ("2 GiB of long rows", HEADER, 2 << 30,
         "".join(f"{i},0.{i % 9},0.95,{4 + i % 3},{1 + i % 2},{note}\n" for i in range(2000))),
        ("24 MiB of short rows with deviations", "c40,hoa,pupil_diameter,light,sd_c40,sd_hoa",
         24 << 20, "".join(f"{(i % 17) / 100:.2f},0.{30 + i % 50},{4 + (i % 21) / 10:.1f},"
                           f"{1 + i % 2},0.05,0.1\n" for i in range(2000))),
    ]
    bound = (16 + 4 * jobs) * 1024
    for name, header, total, block in cases:
        status, peak = peak_on_threads(program, jobs, header, block.encode(), total)
        print(f"peak resident size on {jobs} jobs for {name}: {peak} KiB")
        check(status == 0, f"{jobs} jobs on {name}: exit status {status}")
        check(peak < bound, f"{jobs} jobs on {name}: peak memory {peak} KiB, above {bound} KiB")


def zernike_eyes(count):
    """A Zernike table of `count` eyes measured over 6 mm, about 200 bytes a
    row."""
    header = "id,measured_pupil_diameter," + ",".join(f"z{j}" for j in range(28))
    rows = []
    for i in range(count):
        terms = [0, 0, 0] + [((i * 7 + j * 13) % 41 - 20) / 250 for j in range(3, 28)]
        terms[12] = 0.05 + (i % 9) / 100
        rows.append(f"e{i},6," + ",".join(f"{t:.3f}" for t in terms) + "\n")
    return header + "\n" + "".join(rows)


def records_of_a_mebibyte(count):
    """`count` records of just under 1 MiB each, almost all of it a note."""
    rows = []
    for i in range(count):
        cells = f"{i},0.{i % 9},0.95,{4 + i % 3},{1 + i % 2},"
        rows.append(cells + "n" * ((1 << 20) - len(cells) - 2) + "\n")
    return HEADER + "\n" + "".join(rows)


def short_rows_with_deviations(count):
    return "c40,hoa,pupil_diameter,light,sd_c40,sd_hoa\n" + "".join(
        f"{(i % 17) / 100:.2f},0.{30 + i % 50},{4 + (i % 21) / 10:.1f},{1 + i % 2},0.05,0.1\n"
        for i in range(count))


def digest_of_run(program, arguments):
    """Runs the program under GNU time, its output digested as it comes:
    (exit status, digest, output bytes, peak resident KiB)."""
    with tempfile.NamedTemporaryFile() as report:
        process = subprocess.Popen([TIME, "-f", "%M", "-o", report.name, program] + arguments,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        digest = hashlib.sha1()
        size = 0
        while block := process.stdout.read(1 << 20):
            digest.update(block)
            size += len(block)
        status = process.wait(timeout=600)
        peak = int(open(report.name).read().split()[-1])
    return status, digest.hexdigest(), size, peak


def memory_of_large_outputs(program):
    # Tables whose rows write many times their own bytes: a --pupil list
    # (1001 pupils, a row each), the long layout (26 rows a record), and
    # records of a MiB, whose rows each carry their MiB. On 2, 4 and 15
    # threads the peak memory stays within what one thread takes for the
    # same table, 16 MiB and 4 MiB a thread, and the output is one thread's
    # to the byte. (Fewer eyes, short rows and long-layout records than
    # users have: enough to fill every thread's chunks many times over.)
    pupils = ["--light=white", "--pupil=4:6:0.002"]
    cases = [
        ("300 eyes at 1001 pupils", pupils, zernike_eyes(300)),
        ("1,000 eyes at 1001 pupils", pupils, zernike_eyes(1000)),
        ("30,000 short rows with deviations, long layout", ["--layout=long"],
         short_rows_with_deviations(30000)),
        ("40 records of 1 MiB, long layout", ["--layout=long"], records_of_a_mebibyte(40)),
        ("200 records of 1 MiB", [], records_of_a_mebibyte(200)),
    ]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "table.csv")
        for name, arguments, table in cases:
            with open(path, "w", newline="") as handle:
                handle.write(table)
            status, digest, size, one = digest_of_run(program, ["--jobs=1"] + arguments + [path])
            print(f"peak resident size on 1 job for {name}: {one} KiB, output {size} bytes")
            check(status == 0, f"1 job on {name}: exit status {status}")
            for jobs in (2, 4, 15):
                got = digest_of_run(program, [f"--jobs={jobs}"] + arguments + [path])
                print(f"peak resident size on {jobs} jobs for {name}: {got[3]} KiB")
                check(got[:3] == (status, digest, size),
                      f"{jobs} jobs on {name}: status {got[0]}, output of {got[2]} bytes differs")
                bound = one + (16 + 4 * jobs) * 1024
                check(got[3] < bound,
                      f"{jobs} jobs on {name}: peak memory {got[3]} KiB, above {bound} KiB")


def terminal(program):
    # At a terminal the row appears at once, and the first Ctrl-D at the
    # start of a line ends the input.
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(program, [program])
    os.write(fd, (HEADER + "\n" + ROWS[0] + "\n").encode())
    seen = b""
    deadline = time.time() + 10
    while b"0.28284273" not in seen and time.time() < deadline:
        if select.select([fd], [], [], 0.5)[0]:
            seen += os.read(fd, 1 << 16)
    check(b"0.28284273" in seen, f"terminal: the row before Ctrl-D, only {seen[:200]!r}")
    os.write(fd, b"\x04")
    deadline = time.time() + 10
    ended = 0
    while time.time() < deadline:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended:
            break
        if select.select([fd], [], [], 0.05)[0]:
            try:
                os.read(fd, 1 << 16)
            except OSError:
                pass
    check(ended != 0, "terminal: one Ctrl-D ends the input")
    if ended:
        check(os.waitstatus_to_exitcode(status) == 0, "terminal: exit status 0")
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
    os.close(fd)


def main():
    program = sys.argv[1]
    if not os.path.exists(TIME):
        print("missing: GNU time")
        return 77
    overlong_record(program)
    utf16_exports(program)
    utf16_faults(program)
    output_file(program)
    output_targets(program)
    interrupted_output(program)
    output_at_offsets(program)
    interrupted_at_offsets(program)
    file_size_limit(program)
    rows_leave_at_once(program, 1)
    rows_leave_at_once(program, 4)
    terminal(program)
    memory_on_threads(program)
    memory_of_large_outputs(program)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
