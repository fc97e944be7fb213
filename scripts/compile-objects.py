#!/usr/bin/env python3
"""Compiles every object of a configured CMake build tree (Ninja) from its compile_commands.json,
after the sources the build generates, whatever the programs they go into can link.

Usage: compile-objects.py BUILD_DIR JOBS
"""

import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def main(build, jobs):
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    targets = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], capture_output=True,
                             text=True, check=True).stdout.splitlines()
    # Qt's moc output and the other generated sources.
    autogen = [line.split(":")[0] for line in targets
               if line.endswith("_autogen: phony") and "/" not in line.split(":")[0]]
    generated = [os.path.relpath(entry["file"], build) for entry in entries
                 if entry["file"].startswith(os.path.join(build, ""))]
    subprocess.run(["ninja", "-C", build, "-j", str(jobs), *autogen, *generated], check=True)

    def compile_one(entry):
        return subprocess.run(entry["command"], shell=True, cwd=entry["directory"],
                              capture_output=True, text=True)

    with ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(compile_one, entries))
    failed = [result for result in results if result.returncode != 0]
    for result in failed:
        print(result.stdout + result.stderr)
    print("%d of %d objects compiled" % (len(entries) - len(failed), len(entries)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), int(sys.argv[2])))
