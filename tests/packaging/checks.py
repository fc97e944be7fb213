"""How a packaging check fails, and the run of one case of a check script.

A case is a function case_NAME(source, work) of the script; it runs in a fresh work folder, which
is removed afterwards.
"""

import os
import shutil
import sys


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def expect(condition, message):
    if not condition:
        fail(message)


def run_case(cases):
    """Runs the case that the command line names (CASE SOURCE_DIR WORK_DIR) from cases, a
    script's globals."""
    case, source, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cases["case_" + case](source, work)
    shutil.rmtree(work, ignore_errors=True)
