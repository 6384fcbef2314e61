"""Peer for bench/run --peers: the xlsx merge done by pandas, written with XlsxWriter.

    /usr/bin/python3 bench/pandas_xlsx.py OUT.xlsx FILE...

Reads the first sheet of every workbook (cells keep their kinds), stacks them with the union
of the columns and writes one xlsx sheet.
"""
import sys

import pandas as pd

out, files = sys.argv[1], sys.argv[2:]
frames = [pd.read_excel(f, sheet_name=0) for f in files]
pd.concat(frames, ignore_index=True, sort=False).to_excel(out, index=False, engine="xlsxwriter")
