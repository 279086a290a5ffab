"""Rewrites the two coefficient tables of talvore-model.7 from the program's
own tables, as `talvore-batch --coefficients` writes them, between the
lines `.\\" tables begin` and `.\\" tables end`. The test
metrics.ManualPage.TablesAreTheModels checks the result against the library.

Usage: model_tables.py TALVORE_BATCH [PAGE]
"""
import csv
import io
import os
import subprocess
import sys

BEGIN = '.\\" tables begin\n'
END = '.\\" tables end\n'
HEADINGS = (("white", "Table 2: white light"), ("monochromatic", "Table 3: monochromatic light"))


def troff(text):
    return text.replace("\\", "\\e").replace("-", "\\-")


def tables(rows):
    out = []
    for light, heading in HEADINGS:
        mine = [row for row in rows if row["light"] == light]
        out += [f'.SS "{heading}"', ".TS", "tab(|);", "r2 l2 l2 c2 c2 c2 c"]
        for _ in mine:
            out += ["r2 l2 l2 n2 n2 n2 n", "r2 li s s s s s"]
        out[-1] += "."
        out += ["#|key|unit|a0|a1|a2|a3", "_"]
        for row in mine:
            numbers = "|".join(troff(row[a]) for a in ("a0", "a1", "a2", "a3"))
            out.append(f"{row['number']}|{row['key']}|{troff(row['unit'])}|{numbers}")
            out += ["|T{", troff(row["name"]), "T}"]
        out.append(".TE")
    return "\n".join(out) + "\n"


def main():
    program = sys.argv[1]
    page = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__),
                                                             "talvore-model.7")
    data = subprocess.run([program, "--coefficients"], capture_output=True, check=True).stdout
    rows = list(csv.DictReader(io.StringIO(data.decode("utf-8"), newline="")))
    with open(page, encoding="utf-8") as handle:
        text = handle.read()
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(page, "w", encoding="utf-8") as handle:
        handle.write(head + BEGIN + tables(rows) + END + tail)


if __name__ == "__main__":
    main()
