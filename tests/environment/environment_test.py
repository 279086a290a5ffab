#!/usr/bin/env python3
"""Runs one program in a hostile environment and checks how it ends.

Each case runs the real executable twice: once in the hostile setting and
once on an ordinary, short input that must end the same way. The two runs
must give the same standard output, standard error and exit status, so the
expected bytes come from the program's own ordinary behaviour, which the
transcript tests pin down.

Cases:
  long_digits, long_digits_junk, long_blanks, long_answer
      a single line of 256 MiB at a number prompt (a number of that many
      significant digits; digits followed by junk; blanks, then a number) or
      at an answer prompt, generated into a pipe and never stored; the peak
      resident memory of the process must stay under 16 MiB
  stdout_closed, stdout_closed_failure
      standard output is a closed descriptor: the lines are lost, the
      dialogue goes on and ends as usual (exit answer: status 0; a bad
      number: its report on standard error)
  pipe_closed_early
      the reader of standard output goes away after the first bytes; the
      program must not die of a broken pipe and ends with status 0
  stdin_directory, stdin_closed
      reading standard input fails with a system error (EISDIR, EBADF): the
      error report at the first read with the system's error text as its
      message, status 2 (DOS conventions: status 1)
  interrupted_reads
      a timer signal interrupts the blocking reads (EINTR) many times; the
      dialogue goes on as if nothing had happened

Under sanitizers (--sanitized) the long lines are 16 MiB and the memory bound
is not checked: the sanitizers' own memory is no measure of the program's.
"""
import argparse
import errno
import os
import subprocess
import sys
import tempfile
import threading
import time

MiB = 1 << 20
LONG = 256 * MiB
SANITIZED_LONG = 16 * MiB
RSS_LIMIT_KIB = 16 * 1024
# The exit status of a case that cannot run here (CTest: skipped).
SKIPPED = 77

# The first number prompt is followed by these lines to finish one pass and
# exit; c(4,0) is the first line. The answer prompt is the light question of
# the metrics calculator and the menu of the uncertainty calculator.
SESSIONS = {
    "metrics": {
        "after_first": b"0.5\n5\n1\n\n\n2\n",
        "before_answer": b"0.1\n0.3\n5\n",
        "after_answer": b"\n\n2\n",
        "answer": b"1",
    },
    "uncertainty": {
        "after_first": b"0.05\n0.5\n0.1\n4\n-1\n-1\n3\n",
        "before_answer": b"0.1\n0.05\n0.3\n0.1\n4\n-1\n-1\n",
        "after_answer": b"",
        "answer": b"3",
    },
}


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Run:
    def __init__(self, status, stdout, stderr):
        self.status, self.stdout, self.stderr = status, stdout, stderr

    def same_end_as(self, other, what):
        expect(self.status == other.status,
               f"{what}: exit status {self.status}, expected {other.status}")
        expect(self.stderr == other.stderr,
               f"{what}: standard error {self.stderr!r}, expected {other.stderr!r}")
        expect(self.stdout == other.stdout, f"{what}: standard output differs "
               f"({len(self.stdout)} bytes, expected {len(other.stdout)})")


def run(program, pieces, stdin=subprocess.PIPE, stdout=subprocess.PIPE, preexec=None,
        env=None, on_started=None):
    """Runs `program` (a command line), writing the byte strings of `pieces`
    (an iterable, so that long inputs are generated as they are written) to
    its standard input."""
    process = subprocess.Popen(program, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                               preexec_fn=preexec, env=env)
    collected = {"stdout": b"", "stderr": b""}

    def drain(name, stream):
        chunks = []
        while True:
            chunk = stream.read(65536)
            if not chunk:
                break
            chunks.append(chunk)
        collected[name] = b"".join(chunks)

    readers = [threading.Thread(target=drain, args=("stderr", process.stderr))]
    if stdout is subprocess.PIPE and on_started is None:
        readers.append(threading.Thread(target=drain, args=("stdout", process.stdout)))
    for reader in readers:
        reader.start()
    if on_started is not None:
        on_started(process)
    if process.stdin is not None:
        try:
            for piece in pieces:
                process.stdin.write(piece)
                process.stdin.flush()
        except BrokenPipeError:
            pass  # the program ended before reading everything
        try:
            process.stdin.close()
        except BrokenPipeError:
            pass
    process.wait()
    for reader in readers:
        reader.join()
    return Run(process.returncode, collected["stdout"], collected["stderr"])


def repeated(byte, count):
    block = byte * MiB
    while count >= MiB:
        yield block
        count -= MiB
    if count:
        yield byte * count


def failure_status(flavour):
    return 1 if flavour == "dos" else 2


def long_line_case(args, first_line_pieces, short_first_line, at_answer=False):
    session = SESSIONS[args.dialogue]
    if at_answer:
        before, after = session["before_answer"], b"\n" + session["after_answer"]
    else:
        before, after = b"", b"\n" + session["after_first"]
    reference = run(args.program, [before + short_first_line + after])
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "peak")
        # GNU time forks the program from its own small process, so the peak
        # is the program's and not this interpreter's, which a process keeps
        # across an exec.
        hostile = run([args.time, "--quiet", "--format=%M", f"--output={report}",
                       *args.program], [before, *first_line_pieces, after])
        with open(report) as handle:
            peak_kib = int(handle.read().split()[-1])
    hostile.same_end_as(reference, "the long line")
    print(f"peak resident memory: {peak_kib} KiB")
    if not args.sanitized:
        expect(peak_kib < RSS_LIMIT_KIB,
               f"peak resident memory {peak_kib} KiB, limit {RSS_LIMIT_KIB} KiB")
    return reference


def case_long_digits(args):
    # 0.333... with that many significant digits rounds to the single nearest
    # one third, which "0.33333334" also reads as.
    reference = long_line_case(args, [b"0.", *repeated(b"3", args.length)], b"0.33333334")
    expect(reference.status == 0, "the pass with c(4,0) = 1/3 ends with the exit answer")


def case_long_digits_junk(args):
    reference = long_line_case(args, [*repeated(b"3", args.length), b"x"], b"3x")
    expect(reference.status == failure_status(args.flavour), "digits and junk are a bad number")


def case_long_blanks(args):
    reference = long_line_case(args, [*repeated(b" ", args.length), b"0.1"], b"0.1")
    expect(reference.status == 0, "the pass with c(4,0) = 0.1 ends with the exit answer")


def case_long_answer(args):
    answer = SESSIONS[args.dialogue]["answer"]
    reference = long_line_case(args, [answer + b" ", *repeated(b"7", args.length)],
                               answer + b" 7", at_answer=True)
    expect(reference.status == 0, "the long answer line is taken as its first two bytes")


def worked_session(args):
    session = SESSIONS[args.dialogue]
    return session["before_answer"] + session["answer"] + b"\n" + session["after_answer"]


def close_descriptor(descriptor):
    return lambda: os.close(descriptor)


def case_stdout_closed(args):
    reference = run(args.program, [worked_session(args)])
    expect(reference.status == 0, "the worked session ends with the exit answer")
    hostile = run(args.program, [worked_session(args)], stdout=None, preexec=close_descriptor(1))
    expect(hostile.status == 0, f"exit status {hostile.status} with standard output closed")
    expect(hostile.stderr == b"", f"standard error {hostile.stderr!r}")


def case_stdout_closed_failure(args):
    reference = run(args.program, [b"abc\n"])
    expect(reference.status == failure_status(args.flavour), "abc is a bad number")
    hostile = run(args.program, [b"abc\n"], stdout=None, preexec=close_descriptor(1))
    expect(hostile.status == reference.status,
           f"exit status {hostile.status}, expected {reference.status}")
    expect(hostile.stderr == reference.stderr, f"standard error {hostile.stderr!r}")


def case_pipe_closed_early(args):
    def read_first_bytes_then_close(process):
        # The banner and the first prompt are written before the first read
        # waits, so these bytes arrive before any input is sent; everything
        # the program writes after them goes to a pipe without a reader.
        first = process.stdout.read(64)
        expect(len(first) == 64, "the banner arrives before the first read")
        process.stdout.close()

    hostile = run(args.program, [worked_session(args)], on_started=read_first_bytes_then_close)
    expect(hostile.status == 0, f"exit status {hostile.status} after the reader went away "
           "(a negative status is the signal that ended the process)")
    expect(hostile.stderr == b"", f"standard error {hostile.stderr!r}")


def system_error_case(args, error, stdin, preexec=None):
    reference = run(args.program, [b""])  # the end of the input at the first read
    hostile = run(args.program, [], stdin=stdin, preexec=preexec)
    expect(hostile.stdout == reference.stdout,
           "the lines before the first read are written as usual")
    expect(hostile.status == failure_status(args.flavour),
           f"exit status {hostile.status}, expected {failure_status(args.flavour)}")
    text = os.strerror(error).encode()
    if args.flavour == "dos":
        # The end-of-input report with the system's text as its cause.
        lines = reference.stderr.split(b"\r\n")
        expected = b"\r\n".join([lines[0], lines[1], b"- " + text, b""])
    else:
        # The report of the end of the input with the system's text as the
        # message: the same first two lines, the same prefix on the third.
        lines = reference.stderr.split(b"\n")
        prefix = lines[2][: lines[2].index(b": ") + 2]
        expected = b"\n".join([lines[0], lines[1], prefix + text, b""])
    expect(hostile.stderr == expected, f"standard error {hostile.stderr!r}, expected {expected!r}")


def case_stdin_directory(args):
    descriptor = os.open(os.path.dirname(os.path.abspath(args.program[0])), os.O_RDONLY)
    try:
        system_error_case(args, errno.EISDIR, descriptor)
    finally:
        os.close(descriptor)


def case_stdin_closed(args):
    system_error_case(args, errno.EBADF, subprocess.DEVNULL, preexec=close_descriptor(0))


def case_interrupted_reads(args):
    expect(args.interrupt_library, "--interrupt-library is required")
    session = worked_session(args)
    reference = run(args.program, [session])
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "interrupted")
        env = dict(os.environ, LD_PRELOAD=args.interrupt_library, TALVORE_INTERRUPT_REPORT=report,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")

        def slowly():
            # Each line arrives well after the read for it has started to
            # wait, so the timer interrupts that read many times.
            for line in session.splitlines(keepends=True):
                time.sleep(0.03)
                yield line

        hostile = run(args.program, slowly(), env=env)
        hostile.same_end_as(reference, "the interrupted session")
        with open(report) as handle:
            interrupted = int(handle.read())
    print(f"reads interrupted and retried: {interrupted}")
    expect(interrupted > 0, "no read was interrupted; the test proves nothing")


CASES = {name[5:]: function for name, function in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--dialogue", choices=sorted(SESSIONS), required=True)
    parser.add_argument("--flavour", choices=["reference", "dos"], required=True)
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--interrupt-library")
    parser.add_argument("--time", help="GNU time, which measures the peak memory")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    if args.case.startswith("long_") and not args.time:
        print(f"skipped: {args.case}: GNU time is missing (Debian package time)")
        return SKIPPED
    args.length = SANITIZED_LONG if args.sanitized else LONG
    args.program = [args.program]
    try:
        CASES[args.case](args)
    except Failure as failure:
        print(f"FAILED: {args.case}: {failure}", file=sys.stderr)
        return 1
    print(f"passed: {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
