#!/usr/bin/python3
"""Remembers which source files clang-tidy found clean, keyed by everything that decides its result,
so that check_tidy.sh checks again only what may have changed.

A file's key is a hash of: clang-tidy's version and the .clang-tidy file (the salt the caller
passes), the file's compile command, and the contents of the file and of every header its last
compile read (ninja's dependency log). Paths of the project are written relative to its root, so a
second clone on the same machine shares the entries. A clean result is a file named by its key in
the cache folder; a file with a finding in it or in a header it reads is never recorded, and so is
checked every time.

  tidy_cache.py select <root> <build dir> <cache dir> <salt file> <state file> <source>...
      prints the sources to check (those without a clean entry, and those whose dependencies ninja
      does not know), one a line; adds the key and the files read of each to <state file>
  tidy_cache.py record <cache dir> <state file> <findings file>
      records as clean every key in <state file> none of whose files holds a finding (the findings
      file has clang-tidy's lines "<path>:<line>:<column>: warning|error: ...")
"""
import hashlib
import json
import os
import subprocess
import sys


def file_digest(path, memo):
    if path not in memo:
        h = hashlib.sha256()
        try:
            with open(path, "rb") as f:
                h.update(f.read())
        except OSError:
            h.update(b"<missing>")
        memo[path] = h.hexdigest()
    return memo[path]


def ninja_deps(build):
    """Maps each compiled source (absolute path) to the files its object's last compile read."""
    try:
        out = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True,
                             check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    deps = {}
    current = None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            # "<object>: #deps N, deps mtime M (VALID|STALE)"; a stale entry says nothing sure.
            current = [] if line.rstrip().endswith("(VALID)") else None
        elif current is not None:
            path = os.path.normpath(os.path.join(os.path.abspath(build), line.strip()))
            if not current:
                deps[path] = current  # the first dependency is the source itself
            current.append(path)
    return deps


def select(root, build, cache, salt_file, state, sources):
    root = os.path.abspath(root)
    relative = lambda text: text.replace(root + "/", "<root>/")
    with open(salt_file, "rb") as f:
        salt = f.read()
    commands = {}
    for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        commands[path] = entry.get("command") or " ".join(entry.get("arguments", []))
    deps = ninja_deps(build)
    memo = {}
    keys = []
    for source in sources:
        source = os.path.normpath(source)
        if source not in deps or source not in commands:
            print(source)
            continue
        h = hashlib.sha256(salt)
        h.update(relative(commands[source]).encode())
        for dep in sorted(set(deps[source])):
            h.update(relative(dep).encode() + b"\0" + file_digest(dep, memo).encode())
        key = h.hexdigest()
        if not os.path.exists(os.path.join(cache, key)):
            print(source)
            keys.append("\t".join([key] + sorted(set(deps[source]))))
    with open(state, "a") as f:
        f.writelines(k + "\n" for k in keys)


def record(cache, state, findings):
    with open(findings) as f:
        flagged = {os.path.normpath(line.split(":", 1)[0]) for line in f if line.strip()}
    os.makedirs(cache, exist_ok=True)
    with open(state) as f:
        for line in f:
            key, *files = line.rstrip("\n").split("\t")
            if key and not flagged.intersection(files):
                open(os.path.join(cache, key), "w").close()


def main():
    if len(sys.argv) >= 7 and sys.argv[1] == "select":
        select(*sys.argv[2:7], sys.argv[7:])
    elif len(sys.argv) == 5 and sys.argv[1] == "record":
        record(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
