"""python3 -m talvore: a table of eyes, in talvore-batch's format, through
the package.

    python3 -m talvore evaluate [talvore-batch's options] [TABLE]
    python3 -m talvore plot TABLE -o FIGURE [--eye ID] [--id-column NAME] [--column ROLE=NAME]
                            [--light L] [--pupil LIST] [--measured-pupil MM]
                            [--zernike-order ansi|noll] [--focus]
    python3 -m talvore --version

evaluate is talvore-batch: the same options (evaluate --help lists them),
the same run, the same output, messages and exit status.
plot writes a figure of the modulation transfer against spatial frequency
(with --focus, of the focus of the maximum) of each eye of the table, or of
the eyes whose id is ID, each named by its cell in the id column (id unless
--id-column or --column id=NAME names another; --column maps the other
columns as talvore-batch's does); rejected rows are named on standard error and
left out. A table of Zernike coefficients is read as talvore-batch reads it,
with its --pupil, --measured-pupil and --zernike-order; with several pupils,
each eye has a line per pupil, named with the pupil.
"""

import argparse
import sys
from typing import Any, Optional, Sequence

import numpy.typing as npt

from . import __version__, _talvore, evaluate

# The batch tool's exit status for a usage error or an unreadable table.
_FAILURE = 2


def _light_argument(text: str) -> int:
    code = _talvore.parse_light(text)
    if code is None:
        raise argparse.ArgumentTypeError(f"not white, monochromatic, 1 or 2: {text!r}")
    return code


# How messages name the commands.
_EVALUATE = "talvore evaluate"
_PLOT = "talvore plot"


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m talvore",
        description="The metrics of a table of eyes (CSV with the columns c40, hoa, "
        "pupil_diameter and light, as talvore-batch reads it), or their figure.")
    parser.add_argument("--version", action="version", version=f"talvore {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    commands.add_parser(
        "evaluate", add_help=False, help="talvore-batch: write the results of every row "
        "(evaluate --help lists its options)")

    plot = commands.add_parser(
        "plot", help="write the figure of the eyes' modulation transfer",
        description="Writes a figure of the maximum modulation transfer and the transfer at "
        "optimal focus for small optotypes against spatial frequency, a line each per eye.")
    plot.add_argument("table", help="the table (- for standard input)")
    plot.add_argument("-o", "--output", required=True,
                      help="the figure's file; its extension chooses the format (.png, .pdf, .svg)")
    plot.add_argument("--eye", action="append", metavar="ID",
                      help="only the eye whose id is ID (may be repeated)")
    plot.add_argument("--id-column", metavar="NAME",
                      help="the column that names the eyes (by default id, when the table has "
                      "one; else they are named by row)")
    plot.add_argument("--column", action="append", metavar="ROLE=NAME", default=[],
                      help="read the column NAME as ROLE, as talvore-batch --column does "
                      "(may be repeated)")
    plot.add_argument("--light", type=_light_argument,
                      help="the light of rows without a light value")
    plot.add_argument("--pupil", metavar="LIST",
                      help="the analysis pupils of a Zernike table, as talvore-batch --pupil "
                      "takes them (4,5,6 or 4:6:0.5)")
    plot.add_argument("--measured-pupil", metavar="MM",
                      help="the measured pupil of a Zernike table's rows that give none")
    plot.add_argument("--zernike-order", metavar="ansi|noll",
                      help="the order of a Zernike table's single indices z<j> (ansi by default)")
    plot.add_argument("--focus", action="store_true",
                      help="plot the focus of the maximum instead")
    return parser


def _fail(program: str, text: str) -> int:
    print(f"{program}: {text}", file=sys.stderr)
    return _FAILURE


def _evaluate(args: list[str]) -> int:
    # talvore-batch's own command, its file rules for -o included; only the
    # names in its messages are the package's.
    sys.stdout.flush()
    sys.stderr.flush()
    return _talvore.run_command(args, sys.stdin.fileno(), sys.stdout.fileno(),
                                sys.stderr.fileno(), name=_EVALUATE,
                                help_command="python3 -m talvore evaluate --help")


def _plot(args: argparse.Namespace) -> int:
    # The batch tool's reading of the table: its checks and its messages,
    # the eyes that pass them as arrays.
    batch_args = [args.table] + [f"--column={mapping}" for mapping in args.column]
    if args.light is not None:
        batch_args.append(f"--light={args.light}")
    for option in ("pupil", "measured_pupil", "zernike_order"):
        value = getattr(args, option)
        if value is not None:
            batch_args.append(f"--{option.replace('_', '-')}={value}")
    parsed = _talvore.batch_command(batch_args)
    if isinstance(parsed, str):
        return _fail(_PLOT, parsed)
    _, input_path, _, options = parsed
    id_column = args.id_column or options.column_of("id")
    if args.id_column and options.column_of("id") != "id":
        return _fail(_PLOT, f"--id-column {args.id_column} and --column "
                     f"id={options.column_of('id')} both name the id column")
    source = None
    if input_path:
        try:
            source = open(input_path, "rb")
        except OSError as error:
            return _fail(_PLOT, f"{input_path}: {error.strerror}")
    sys.stderr.flush()
    try:
        status, labels, c40, hoa, pupil_diameter, light, pupils = _talvore.read_table(
            options, sys.stdin.fileno() if source is None else source.fileno(),
            sys.stderr.fileno(), id_column, bool(args.id_column or args.eye
                                                 or id_column != "id"))
    finally:
        if source is not None:
            source.close()
    if status == _FAILURE:
        return status
    eyes: list[npt.NDArray[Any]] = [c40, hoa, pupil_diameter, light]
    if args.eye:
        chosen = [i for i, label in enumerate(labels) if label in args.eye]
        labels = [labels[i] for i in chosen]
        pupils = [pupils[i] for i in chosen]
        eyes = [eye[chosen] for eye in eyes]
    if len(set(pupils)) > 1:
        # An eye's lines at each of several pupils, told apart.
        labels = [f"{label}, {pupil} mm" for label, pupil in zip(labels, pupils)]
    if not labels:
        missing = f" with the id {', '.join(args.eye)}" if args.eye else ""
        return _fail(_PLOT, f"{args.table}: no eye{missing} to plot")

    import matplotlib
    matplotlib.use("Agg")
    from matplotlib.figure import Figure

    from . import plot

    figure = Figure(figsize=(6.4, 4.4), layout="constrained")
    ax = figure.add_subplot()
    (plot.focus if args.focus else plot.mtf)(evaluate(*eyes), ax=ax, labels=labels)
    try:
        figure.savefig(args.output, dpi=150)
    except (OSError, ValueError) as error:
        return _fail(_PLOT, f"{args.output}: {error}")
    return status


def main(argv: Optional[Sequence[str]] = None) -> int:
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv[:1] == ["evaluate"]:
        return _evaluate(argv[1:])
    return _plot(_parser().parse_args(argv))


if __name__ == "__main__":
    sys.exit(main())
