#!/usr/bin/env python3
"""Checks that every folder under src/ includes only what its library may use.

A folder's library names the libraries it depends on in src/<folder>/CMakeLists.txt
(tessera_library's DEPS and any target_link_libraries there); a file in src/<folder>
may include "x/..." only when x is the folder itself or a library it depends on,
directly or through theirs. Headers a folder lists as PRIVATE_HEADERS are for its
own files only. The build enforces the same through each library's include paths;
this names every offending line at once and needs no compiler.

Usage: check_include_boundaries.py SRC_DIR      check a tree (exit 1 on a violation)
       check_include_boundaries.py --self-test  check that planted faults are caught
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([A-Za-z0-9_]+)/([^"]+)"', re.M)
CALL = re.compile(r'\b(tessera_library|target_link_libraries|add_library|add_executable)\s*\(([^)]*)\)', re.S)
KEYWORDS = {"DEPS", "PRIVATE_HEADERS", "PUBLIC", "PRIVATE", "INTERFACE", "STATIC", "SHARED"}


def strip_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def read_folder(cmake_file, folder):
    """The folder's direct dependencies (folder names) and its private headers."""
    with open(cmake_file, encoding="utf-8") as f:
        text = strip_comments(f.read())
    own_targets = {"tessera_" + folder}
    deps, private, names = set(), set(), []
    for kind, args in CALL.findall(text):
        words = args.split()
        if not words:
            continue
        if kind in ("add_library", "add_executable"):
            own_targets.add(words[0])
            continue
        if kind == "tessera_library":
            own_targets.add("tessera_" + words[0])
        section = "DEPS" if kind == "target_link_libraries" else None
        for word in words[1:]:
            if word in KEYWORDS:
                section = "DEPS" if word != "PRIVATE_HEADERS" else word
                continue
            if section == "PRIVATE_HEADERS":
                private.add(word)
            elif section == "DEPS" and word.startswith("tessera_"):
                names.append(word)
    for name in names:
        if name not in own_targets:
            deps.add(name[len("tessera_"):])
    return deps, private


def check(src):
    """Returns the list of violations, one text per offending include."""
    folders = sorted(d for d in os.listdir(src) if os.path.isfile(os.path.join(src, d, "CMakeLists.txt")))
    direct, private = {}, {}
    problems = []
    for folder in folders:
        direct[folder], private[folder] = read_folder(os.path.join(src, folder, "CMakeLists.txt"), folder)
        for dep in sorted(direct[folder] - set(folders)):
            problems.append(f"src/{folder}/CMakeLists.txt: depends on tessera_{dep}, which is no folder of src/")
    reach = {}
    for folder in folders:
        seen, todo = set(), [folder]
        while todo:
            for dep in direct.get(todo.pop(), ()):
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        reach[folder] = seen
    for folder in folders:
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                rel = os.path.relpath(path, os.path.dirname(src.rstrip("/")))
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    target, header = match.groups()
                    line = text.count("\n", 0, match.start()) + 1
                    shown = f'{rel}:{line}: #include "{target}/{header}"'
                    if target not in direct:
                        problems.append(f"{shown}: src/{target} is not a library folder")
                    elif target == folder:
                        continue
                    elif target not in reach[folder]:
                        problems.append(f"{shown}: tessera_{folder} does not depend on tessera_{target}")
                    elif header in private[target]:
                        problems.append(f"{shown}: {target}/{header} is private to src/{target}")
    return problems


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def self_test():
    """A small tree with one allowed include of each kind and one planted fault of each kind."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        write(f"{src}/low/CMakeLists.txt", "tessera_library(low DEPS fmt::fmt PRIVATE_HEADERS Inner.h)\n")
        write(f"{src}/low/Low.h", '#include "low/Inner.h"\n')
        write(f"{src}/low/Inner.h", "")
        write(f"{src}/mid/CMakeLists.txt", "# tessera_top in a comment is no dependency\n"
                                            "tessera_library(mid DEPS tessera_low\n  Threads::Threads)\n")
        write(f"{src}/mid/Mid.h", '#include "low/Low.h"\n#include <vector>\n')
        write(f"{src}/top/CMakeLists.txt", "add_library(tessera_top_common STATIC A.cpp)\n"
                                            "target_link_libraries(tessera_top_common PUBLIC tessera_mid)\n"
                                            "add_executable(top main.cpp)\n"
                                            "target_link_libraries(top PRIVATE tessera_top_common)\n")
        write(f"{src}/top/main.cpp", '#include "A.h"\n#include "low/Low.h"\n#include "mid/Mid.h"\n')
        clean = check(src)
        if clean:
            print("self-test: the clean tree was refused:\n  " + "\n  ".join(clean))
            return 1
        write(f"{src}/low/posix/LowPosix.cpp", '#include "mid/Mid.h"\n')
        write(f"{src}/mid/Mid.cpp", '#include "mid/Mid.h"\n\n#include "low/Inner.h"\n')
        write(f"{src}/top/Other.h", '#include "nowhere/X.h"\n')
        found = check(src)
        expected = [
            'src/low/posix/LowPosix.cpp:1: #include "mid/Mid.h": tessera_low does not depend on tessera_mid',
            'src/mid/Mid.cpp:3: #include "low/Inner.h": low/Inner.h is private to src/low',
            'src/top/Other.h:1: #include "nowhere/X.h": src/nowhere is not a library folder',
        ]
        if sorted(found) != expected:
            print("self-test: expected\n  " + "\n  ".join(expected) + "\ngot\n  " + "\n  ".join(sorted(found)))
            return 1
    print("self-test: the planted wrong includes were found")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    problems = check(sys.argv[1])
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) cross a library boundary")
        return 1
    print("every include stays within its library's dependencies")
    return 0


if __name__ == "__main__":
    sys.exit(main())
