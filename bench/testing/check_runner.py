#!/usr/bin/python3
"""Checks bench/run against fake-merge.sh, a stand-in that concatenates its inputs.

    check_runner.py --gen GEN --work DIR
"""
import argparse
import importlib.machinery
import importlib.util
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(os.path.dirname(HERE), "run")
FAKE = os.path.join(HERE, "fake-merge.sh")

failures = []


def expect(cond, what):
    if not cond:
        failures.append(what)


def run(args, work, gen, env=None):
    cmd = ["/usr/bin/python3", RUN, "--build", work, "--gen", gen, "--scale", "0.004", "--runs", "2",
           "--md", os.path.join(work, "results.md"), "--no-pandas", *args]
    e = dict(os.environ, **(env or {}))
    return subprocess.run(cmd, capture_output=True, text=True, env=e)


def load_runner():
    loader = importlib.machinery.SourceFileLoader("bench_run", RUN)
    mod_spec = importlib.util.spec_from_loader("bench_run", loader)
    mod = importlib.util.module_from_spec(mod_spec)
    loader.exec_module(mod)
    return mod


def check_bars():
    """PASS needs every part of the bar; failed runs are FAIL; scaled runs are not judged."""
    mod = load_runner()

    class A:
        scale = 1.0

    mb = 1e6
    cases = [
        # wall s, peak RSS, input bytes, time bar, memory bar, expected
        (1.2, 300 * mb, 217 * mb, 1.5, ("x", 2), "PASS"),
        (1.6, 300 * mb, 217 * mb, 1.5, ("x", 2), "MISS"),
        (1.2, 450 * mb, 217 * mb, 1.5, ("x", 2), "MISS"),
        (3.0, 399 * mb, 18 * mb, 4.0, ("mb", 400), "PASS"),
        (3.0, 401 * mb, 18 * mb, 4.0, ("mb", 400), "MISS"),
        (60.0, 450 * mb, 114 * mb, None, ("mb", 500), "PASS"),
        (7.9, 5000 * mb, 49 * mb, 8.0, None, "PASS"),
        (None, 10 * mb, 49 * mb, 8.0, None, "FAIL"),
    ]
    for wall, rss, size, tbar, mbar, want in cases:
        got = mod.judge(A, {"wall": wall, "rss": rss, "bytes": size}, tbar, mbar)
        expect(got == want, f"judge({wall}, {rss / mb} MB, bars {tbar} {mbar}) gave {got}, want {want}")
    # Bars relative to another line of the same run (a peer, or our own other scenario); a
    # line that was not measured judges nothing.
    others = {"peer": {"wall": 2.0}, "failed peer": {"wall": None}}
    rel_cases = [
        (0.9, [("peer", 0.5)], "PASS"),
        (1.1, [("peer", 0.5)], "MISS"),
        (1.1, [("peer", 0.5), ("peer", 1.0)], "MISS"),
        (1.9, [("peer", 1.0)], "PASS"),
        (5.0, [("failed peer", 0.5), ("absent", 0.5)], "PASS"),
    ]
    for wall, rel, want in rel_cases:
        got = mod.judge(A, {"wall": wall, "rss": 1, "bytes": 1}, None, None, rel, others)
        expect(got == want, f"judge({wall}, relative {rel}) gave {got}, want {want}")
    A.scale = 0.5
    expect(mod.judge(A, {"wall": 9.0, "rss": 1, "bytes": 1}, 1.5, None) == "- (scaled)",
           "a scaled run was judged against the full-size bar")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gen", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    check_bars()

    missing = run(["--cli", os.path.join(a.work, "no-such-merge")], a.work, a.gen)
    expect(missing.returncode == 2 and "vantorel-merge not found" in missing.stderr,
           f"missing vantorel-merge: exit {missing.returncode}, stderr {missing.stderr!r}")

    unknown = run(["--cli", FAKE, "--only", "csv2csv,nosuch"], a.work, a.gen)
    expect(unknown.returncode == 2 and "nosuch" in unknown.stderr, "an unknown scenario was not refused")

    ok = run(["--cli", FAKE], a.work, a.gen)
    expect(ok.returncode == 0, f"stub run: exit {ok.returncode}: {ok.stderr[-500:]}")
    md = open(os.path.join(a.work, "results.md"), encoding="utf-8").read() if ok.returncode == 0 else ""
    for name in ["csv2csv", "xlsx2xlsx", "xlsx2csv", "mixed2xlsx", "small_files", "sheet_edge", "beyond_sheet",
                 "budget_256m"]:
        expect(f"| {name} |" in md, f"{name} missing from the markdown table")
        expect(f"\n{name} " in ok.stdout, f"{name} missing from the printed table")
    expect("nproc" in md and "command: bench/run" in md, "the markdown lacks the machine or the command")
    expect("FAIL" not in ok.stdout, "a stub run failed")
    expect("huge_csv" not in ok.stdout, "a scenario run only on request ran by default")
    leftovers = os.listdir(os.path.join(a.work, "bench-out"))
    expect(leftovers == [], f"outputs left behind: {leftovers}")

    # A data file removed behind the manifest's back is made again, not run without.
    folder = os.path.join(a.work, "bench-data-scale-0.004", "csv2csv")
    os.unlink(os.path.join(folder, sorted(f for f in os.listdir(folder) if f.endswith(".csv"))[0]))
    again = run(["--cli", FAKE, "--only", "csv2csv", "--runs", "1"], a.work, a.gen)
    expect(again.returncode == 0 and "making them again" in again.stdout,
           f"a removed data file was not made again: exit {again.returncode}, {again.stderr[-300:]!r}")

    # The same bytes are asked of budget_256m as of beyond_sheet: the stand-in gives them.
    same = run(["--cli", FAKE, "--only", "beyond_sheet,budget_256m", "--runs", "1"], a.work, a.gen)
    expect(same.returncode == 0 and "differ" not in same.stdout,
           f"equal outputs were reported as different: exit {same.returncode}, {same.stdout[-500:]!r}")

    failing = run(["--cli", FAKE, "--only", "small_files"], a.work, a.gen, {"FAKE_MERGE_EXIT": "1"})
    expect(failing.returncode == 1 and "FAIL" in failing.stdout and "asked to fail" in failing.stdout,
           f"a failing merge was not reported: exit {failing.returncode}, {failing.stdout[-500:]!r}")

    # The stand-in concatenates whole files, header lines included: --check must notice.
    checked = run(["--cli", FAKE, "--only", "csv2csv", "--check", "--runs", "1"], a.work, a.gen)
    expect(checked.returncode == 1 and "output has" in checked.stdout,
           f"--check did not catch a wrong row count: exit {checked.returncode}, {checked.stdout[-500:]!r}")

    for f in failures:
        print("FAIL:", f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
