#!/usr/bin/env bash
# Stand-in for vantorel-merge when testing bench/run: takes the same options and writes the
# plain concatenation of the inputs to OUT_DIR/NAME.FORMAT. FAKE_MERGE_EXIT=N makes it stop
# with status N and a message instead.
set -euo pipefail
out="" name="out" fmt="xlsx"
while [ $# -gt 0 ]; do
  case "$1" in
    -o|--out-dir) out="$2"; shift 2 ;;
    -n|--name) name="$2"; shift 2 ;;
    -f|--format) fmt="$2"; shift 2 ;;
    -H|--header-row|-c|--columns|-s|--text-columns|--report|--memory-budget) shift 2 ;;
    -t|--table-name|-q|--quiet) shift ;;
    --) shift; break ;;
    -*) echo "fake-merge: unknown option $1" >&2; exit 1 ;;
    *) break ;;
  esac
done
[ -n "$out" ] || { echo "fake-merge: -o is required" >&2; exit 1; }
if [ "${FAKE_MERGE_EXIT:-0}" != 0 ]; then
  echo "fake-merge: asked to fail" >&2
  exit "$FAKE_MERGE_EXIT"
fi
cat -- "$@" > "$out/$name.$fmt"
