"""Baseline for comparison: what a data-frame script does for the same job.

    /usr/bin/python3 bench/pandas_concat.py OUT.csv FILE...

Reads every csv with pandas (all columns as text, so no digit is lost, the same job as
vantorel-merge does), stacks them with the union of the columns and writes UTF-8 csv with a
byte-order mark.
"""
import sys

import pandas as pd

out, files = sys.argv[1], sys.argv[2:]
frames = [pd.read_csv(f, dtype=str, keep_default_na=False, encoding="utf-8-sig") for f in files]
pd.concat(frames, ignore_index=True, sort=False).to_csv(out, index=False, encoding="utf-8-sig")
