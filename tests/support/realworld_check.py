#!/usr/bin/env python3
"""Runs the real-world sample check for one kind of sample when the samples are beside the project.

usage: realworld_check.py PROJECT_DIR MERGE_EXE SUBSTRING
Exit 77 (skipped, with the reason printed) when ../shared/realworld is absent.
"""
import os, subprocess, sys

project, exe, which = sys.argv[1:4]
check = os.path.join(project, '..', 'shared', 'realworld', 'check.py')
if not os.path.exists(check):
    print(f'skipped: no real-world samples at {os.path.dirname(os.path.abspath(check))}')
    sys.exit(77)
sys.exit(subprocess.call([sys.executable, check, exe, which]))
