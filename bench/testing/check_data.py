#!/usr/bin/python3
"""Checks the benchmark data generator.

    check_data.py --gen GEN --work DIR      generate small data twice and check it
    check_data.py --data DIR                check data already generated (any scale)

Every file is read back with independent readers (Python's csv module with the file's own
encoding, openpyxl for workbooks, iconv for the encodings) and compared with its manifest:
row counts, column layouts that differ between files, the shape of every value, the byte
order marks and line ends of each kind. Generating twice must give the same bytes.
"""
import argparse
import csv
import datetime
import filecmp
import io
import os
import re
import subprocess
import sys

CORE = ["订单号", "姓名", "身份证号", "手机号", "地区", "商品编码", "金额", "数量", "下单日期", "备注"]
OPTIONAL = ["邮编", "业务员", "折扣"]
ENCODING = {"utf8-csv": "utf-8", "utf8-bom-csv": "utf-8-sig", "gb18030-csv": "gb18030", "utf16-txt": "utf-16"}
EOL = {"utf8-csv": b"\n", "utf8-bom-csv": b"\r\n", "gb18030-csv": b"\r\n", "utf16-txt": "\r\n".encode("utf-16-le")}
START = {"utf8-csv": b"", "utf8-bom-csv": b"\xef\xbb\xbf", "gb18030-csv": b"", "utf16-txt": b"\xff\xfe"}

failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)
    return cond


def id_ok(v):
    if not re.fullmatch(r"\d{17}[\dX]", v):
        return False
    w = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2]
    return "10X98765432"[sum(int(c) * k for c, k in zip(v, w)) % 11] == v[17]


TEXT_SHAPES = {
    "订单号": r"\d{18}",
    "手机号": r"1\d{10}",
    "商品编码": r"\d{6}",
    "金额": r"\d+\.\d\d",
    "数量": r"\d+",
    "邮编": r"\d{6}",
    "折扣": r"0\.\d\d?",
}


def read_text_file(path, kind):
    raw = open(path, "rb").read()
    expect(raw.startswith(START[kind]) and (kind != "utf8-csv" or not raw.startswith(b"\xef\xbb\xbf")),
           f"{path}: wrong start of file for {kind}")
    try:
        text = raw.decode(ENCODING[kind])
    except UnicodeDecodeError as e:
        expect(False, f"{path}: not {ENCODING[kind]}: {e}")
        return None
    header_end = raw.find(EOL[kind])
    expect(header_end > 0 and (kind != "utf8-csv" or raw[header_end - 1:header_end] != b"\r"),
           f"{path}: header line does not end with the line end of {kind}")
    sep = "\t" if kind == "utf16-txt" else ","
    return list(csv.reader(io.StringIO(text, newline=""), delimiter=sep))


def read_xlsx(path):
    from openpyxl import load_workbook
    wb = load_workbook(path, read_only=True)
    rows = [list(r) for r in wb.worksheets[0].iter_rows(values_only=True)]
    wb.close()
    return rows


def check_values(path, kind, header, rows, seen):
    date_re = r"\d{4}/\d{1,2}/\d{1,2}" if kind == "gb18030-csv" else r"\d{4}-\d\d-\d\d"
    for n, row in enumerate(rows, start=2):
        if not expect(len(row) == len(header), f"{path}:{n}: {len(row)} fields, header has {len(header)}"):
            return
        for name, v in zip(header, row):
            if kind == "xlsx":
                if name in ("金额", "数量", "手机号", "折扣"):
                    if not expect(isinstance(v, (int, float)), f"{path}:{n}: {name} is not a number: {v!r}"):
                        return
                    v = str(int(v)) if name in ("数量", "手机号") else f"{v:.2f}" if name == "金额" else str(v)
                elif name == "下单日期":
                    if not expect(isinstance(v, datetime.datetime), f"{path}:{n}: {name} is not a date: {v!r}"):
                        return
                    continue
                elif v is None:
                    v = ""
            if name == "身份证号":
                expect(id_ok(v), f"{path}:{n}: bad identity number {v!r}")
                seen["id_x"] |= v.endswith("X")
            elif name == "下单日期":
                expect(re.fullmatch(date_re, v), f"{path}:{n}: bad date {v!r}")
            elif name in TEXT_SHAPES:
                if not expect(re.fullmatch(TEXT_SHAPES[name], v), f"{path}:{n}: bad {name} {v!r}"):
                    return
                if name == "商品编码":
                    seen["code_zero"] |= v.startswith("0")
            elif name == "姓名":
                expect(2 <= len(v) <= 4, f"{path}:{n}: odd name {v!r}")
            elif name == "备注":
                seen["remark_comma"] |= "," in v
                seen["remark_quote"] |= '"' in v
                seen["remark_break"] |= "\n" in v


def iconv_ok(path, src):
    return subprocess.run(["iconv", "-f", src, "-t", "UTF-8", path], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def check_scenario(folder):
    man = {"entries": []}
    with open(os.path.join(folder, "manifest.tsv"), encoding="utf-8") as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if p[0] == "file":
                man["entries"].append((p[1], p[2], int(p[3]), int(p[4])))
            else:
                man[p[0]] = p[1]
    name = man["scenario"]
    expect(len(man["entries"]) == int(man["files"]), f"{name}: manifest lists the wrong number of files")
    total = 0
    layouts, column_sets, kinds = set(), set(), set()
    seen = dict.fromkeys(["id_x", "code_zero", "remark_comma", "remark_quote", "remark_break"], False)
    iconv_done = set()
    for fname, kind, rows, size in man["entries"]:
        path = os.path.join(folder, fname)
        expect(os.path.getsize(path) == size, f"{path}: size differs from the manifest")
        kinds.add(kind)
        data = read_xlsx(path) if kind == "xlsx" else read_text_file(path, kind)
        if not data:
            continue
        header, body = [str(h) for h in data[0]], data[1:]
        expect(set(CORE) <= set(header) and set(header) <= set(CORE + OPTIONAL) and len(set(header)) == len(header),
               f"{path}: unexpected columns {header}")
        if kind == "xlsx":
            expect(len(header) == 11, f"{path}: a workbook should have 11 columns, has {len(header)}")
        expect(len(body) == rows, f"{path}: {len(body)} rows, manifest says {rows}")
        total += len(body)
        layouts.add(tuple(c for c in header if c in CORE))
        column_sets.add(frozenset(header))
        check_values(path, kind, header, body, seen)
        if kind not in iconv_done and kind != "xlsx":
            iconv_done.add(kind)
            expect(iconv_ok(path, {"utf8-csv": "UTF-8", "utf8-bom-csv": "UTF-8", "gb18030-csv": "GB18030",
                                   "utf16-txt": "UTF-16"}[kind]), f"{path}: iconv cannot decode it as {kind}")
            if kind == "gb18030-csv":
                expect(not iconv_ok(path, "UTF-8"), f"{path}: a GB18030 file that is valid UTF-8 tests nothing")
    expect(total == int(man["rows"]), f"{name}: {total} rows, manifest says {man['rows']}")
    if len(man["entries"]) > 3:
        expect(len(layouts) > 1, f"{name}: every file has the same column order")
        expect(len(column_sets) > 1, f"{name}: every file has the same columns")
    if total >= 1000:
        for k, v in seen.items():
            expect(v, f"{name}: no value seen for {k}")
    if name == "mixed2xlsx":
        expect(kinds == {"utf8-bom-csv", "gb18030-csv", "utf16-txt", "xlsx"}, f"{name}: kinds {sorted(kinds)}")
    print(f"{name}: {len(man['entries'])} files, {total} rows, {len(layouts)} column orders, "
          f"{len(column_sets)} column sets, kinds {', '.join(sorted(kinds))}")


def same_tree(a, b):
    for dirpath, _, names in os.walk(a):
        for n in names:
            p = os.path.join(dirpath, n)
            q = os.path.join(b, os.path.relpath(p, a))
            expect(os.path.exists(q) and filecmp.cmp(p, q, shallow=False), f"{q}: differs between two runs")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gen")
    ap.add_argument("--work")
    ap.add_argument("--data")
    ap.add_argument("--scale", default="0.02")
    a = ap.parse_args()
    if a.data:
        data = a.data
    else:
        first, second = os.path.join(a.work, "first"), os.path.join(a.work, "second")
        subprocess.run([a.gen, "-o", first, "--scale", a.scale, "--force", "all"], check=True)
        # A second run with two workers must give the same bytes.
        subprocess.run([a.gen, "-o", second, "--scale", a.scale, "--force", "--jobs", "2", "all"], check=True)
        same_tree(first, second)
        # An up-to-date folder is left alone; an unknown scenario is refused.
        out = subprocess.run([a.gen, "-o", first, "--scale", a.scale, "csv2csv"], capture_output=True, text=True)
        expect(out.returncode == 0 and "up to date" in out.stdout, "an up-to-date scenario was made again")
        bad = subprocess.run([a.gen, "-o", first, "nosuch"], capture_output=True, text=True)
        expect(bad.returncode == 2 and "unknown scenario" in bad.stderr, "an unknown scenario was not refused")
        data = first
    for entry in sorted(os.listdir(data)):
        if os.path.exists(os.path.join(data, entry, "manifest.tsv")):
            check_scenario(os.path.join(data, entry))
    for f in failures[:30]:
        print("FAIL:", f)
    if len(failures) > 30:
        print(f"... and {len(failures) - 30} more")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
