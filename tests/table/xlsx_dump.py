"""Dumps the first worksheet of an xlsx file as an independent reader (openpyxl) sees it.

First line: number of worksheets and whether the sheet ignores "number stored as text".
Then one line per non-empty cell: coordinate, openpyxl data type, JSON value
(date-times as "YYYY-MM-DD HH:MM:SS", times as "HH:MM:SS" and elapsed times as "H:MM:SS",
each followed by its number format).
"""
import datetime
import io
import json
import sys
import zipfile

import openpyxl

path = sys.argv[1]
with zipfile.ZipFile(path) as z:
    sheet_xml = z.read("xl/worksheets/sheet1.xml").decode("utf-8")
ignored = 'numberStoredAsText="1"' in sheet_xml
with open(path, "rb") as f:  # by content: the ending may be .xls
    wb = openpyxl.load_workbook(io.BytesIO(f.read()))
ws = wb.worksheets[0]
print(f"sheets={len(wb.worksheets)} ignored={int(ignored)}")
for row in ws.iter_rows():
    for c in row:
        if c.value is None:
            continue
        v = c.value
        if isinstance(v, datetime.timedelta):
            s = round(v.total_seconds())
            v = "%d:%02d:%02d %s" % (s // 3600, s // 60 % 60, s % 60, c.number_format)
        elif isinstance(v, datetime.time):
            v = v.strftime("%H:%M:%S") + " " + c.number_format
        elif c.data_type == "d":
            v = v.strftime("%Y-%m-%d %H:%M:%S") + " " + c.number_format
        print(c.coordinate, c.data_type, json.dumps(v, ensure_ascii=False), sep="\t")
