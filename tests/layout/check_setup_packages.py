#!/usr/bin/env python3
"""Every library the program or its tests open by name at run time comes from a package scripts/setup.sh installs.

The names are the "lib*.so.N" string literals of the sources; the package that holds each is the one the system's
package database names (dpkg -S). A library no installed package holds fails as well: setup.sh did not bring it.
usage: check_setup_packages.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys

SOURCE_FOLDERS = ("runtime", "loomkit", "tools", "tests", "bench", "recompiled")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
LIBRARY = re.compile(r'"(lib[A-Za-z0-9_+.-]*?\.so(?:\.[0-9]+)+)"')


def setup_packages(source):
    text = open(os.path.join(source, "scripts", "setup.sh"), encoding="utf-8").read()
    block = re.search(r"^pkgs=\((.*?)^\)", text, re.S | re.M)
    if not block:
        sys.exit("scripts/setup.sh: no pkgs=( ... ) list")
    words = []
    for line in block.group(1).splitlines():
        words += line.split("#", 1)[0].split()
    return set(words)


def opened_libraries(source):
    found = {}
    for folder in SOURCE_FOLDERS:
        for root, dirs, files in os.walk(os.path.join(source, folder)):
            dirs[:] = [d for d in dirs if d != "build"]
            for name in files:
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        for library in LIBRARY.findall(line):
                            found.setdefault(library, "%s:%d" % (os.path.relpath(path, source), number))
    return found


def holding_packages(library):
    result = subprocess.run(["dpkg-query", "-S", "*/" + library], capture_output=True, text=True)
    packages = set()
    for line in result.stdout.splitlines():
        names, _, path = line.partition(": ")
        if os.path.basename(path.strip()) != library:
            continue
        for name in names.split(", "):
            packages.add(name.split(":")[0])
    return packages


def main():
    source = sys.argv[1]
    listed = setup_packages(source)
    libraries = opened_libraries(source)
    if not libraries:
        sys.exit("no library opened by name was found under %s: the search is broken" % source)
    problems = []
    for library, where in sorted(libraries.items()):
        packages = holding_packages(library)
        if not packages:
            problems.append("%s (opened at %s): no installed package holds it; add its package to "
                            "scripts/setup.sh" % (library, where))
        elif not packages & listed:
            problems.append("%s (opened at %s) comes from %s, which scripts/setup.sh does not install"
                            % (library, where, " or ".join(sorted(packages))))
    for problem in problems:
        print(problem)
    print("%d libraries opened by name, %d without their package in scripts/setup.sh"
          % (len(libraries), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
