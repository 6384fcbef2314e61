"""Prints the first worksheet of an xlsx, as read by openpyxl: one line per row, each cell
"t:value" (t = s text, n number, b boolean, d date-time) or "-" when empty, joined by " | "."""
import io
import sys

import openpyxl

with open(sys.argv[1], "rb") as f:  # by content: the ending may be .xls
    wb = openpyxl.load_workbook(io.BytesIO(f.read()), read_only=True)
ws = wb.worksheets[0]
for row in ws.iter_rows():
    cells = []
    for c in row:
        v = c.value
        if v is None:
            cells.append("-")
        elif c.data_type == "s":
            cells.append("s:" + v)
        elif c.data_type == "b":
            cells.append("b:" + str(v))
        elif c.data_type == "d" or hasattr(v, "isoformat"):
            cells.append("d:" + v.isoformat(sep=" "))
        else:
            cells.append("n:" + (str(int(v)) if float(v).is_integer() else repr(v)))
    print(" | ".join(cells))
