#!/usr/bin/env python3
"""What each part of the Windows executable weighs, from the linker's map.

    python3 tools/windows_exe_weights.py build/windows/src/quillstone.map [build/windows/src/quillstone.exe]
        [--objects N] [--at-most BYTES] [--without MEMBER ...]

The map (written beside the executable by the windows build) lists every input section the linker
kept after dropping unused ones, with its size and the archive member it came from. The sections
are summed by part: our own code, the code that nlohmann's templates put into it, RE2, libpng,
zlib, the pieces of the C++ run time, the C run time, import tables and resources. With the
executable, the rest of its size (headers, alignment, relocations) is shown too.

As a check (the windows test tier runs it so): --at-most fails when the executable is larger, and
--without fails when the named archive member is linked at all, e.g. "libstdc++.a(locale_init.o)",
which every locale facet of the C++ library comes with (a std::filesystem::path or an iostream
brings it in). Exits 1 when a check fails.
"""
import argparse
import collections
import os
import re
import sys

# Output sections whose bytes end up in the file; .bss takes none, debugging sections are stripped.
FILE_SECTIONS = {".text", ".data", ".rdata", ".pdata", ".xdata", ".idata", ".CRT", ".tls", ".rsrc"}

# Members of libstdc++.a by what they serve.
STDCXX_PARTS = [
    ("libstdc++: locales and iostreams",
     re.compile(r"locale|facets|codecvt|ctype|messages|monetary|numeric|time_members|collate|ios|stream"
                r"|basic_file|cow-wstring|wstring-inst|misc-inst|c\+\+locale|shim")),
    ("libstdc++: std::to_chars for floating point", re.compile(r"floating_to_chars")),
    ("libstdc++: std::filesystem", re.compile(r"^fs_")),
    ("libstdc++: demangler (verbose terminate)", re.compile(r"cp-demangle|vterminate")),
]
RUNTIME_ARCHIVES = re.compile(r"^lib(mingwex|mingw32|msvcrt|ucrt\w*|pthread|winpthread|gcc|gcc_eh)\.a$|^crt\w*\.o$")


def part_of(source, section):
    archive, _, member = source.partition("(")
    archive = os.path.basename(archive)
    member = member.rstrip(")")
    ours = archive.startswith("libqs_") or archive.endswith(".cpp.obj")
    if ours:
        return "nlohmann-instantiated code (in ours)" if "8nlohmann" in section else "our code"
    if archive == "libre2.a":
        return "RE2"
    if archive == "libpng.a":
        return "libpng"
    if archive == "libz.a":
        return "zlib"
    if archive == "libstdc++.a":
        for name, pattern in STDCXX_PARTS:
            if pattern.search(member):
                return name
        return "libstdc++: the rest (exceptions, RTTI, strings, threads)"
    if archive.endswith(".res"):
        return "resources (icons, manifest, version)"
    if RUNTIME_ARCHIVES.match(archive):
        return "C run time and compiler support"
    return "import tables and others"


def read_map(path):
    lines = open(path, errors="replace").read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("Linker script and memory map"))
    parts = collections.Counter()
    objects = collections.Counter()
    output = None
    pending = None
    for line in lines[start:]:
        if line and not line.startswith(" "):
            output = line.split()[0] if line.split() else None
            pending = None
            continue
        if output not in FILE_SECTIONS:
            continue
        fields = line.split()
        if line.startswith(" ") and not line.startswith("  ") and len(fields) == 1:
            pending = fields[0]  # a long section name; address, size and source follow on the next line
            continue
        if line.startswith(" ") and not line.startswith("  ") and len(fields) >= 4 and fields[1].startswith("0x"):
            section, size, source = fields[0], fields[2], " ".join(fields[3:])
        elif pending and len(fields) >= 3 and fields[0].startswith("0x") and fields[1].startswith("0x"):
            section, size, source = pending, fields[1], " ".join(fields[2:])
        else:
            pending = None
            continue
        pending = None
        if not size.startswith("0x"):
            continue
        size = int(size, 16)
        if size == 0:
            continue
        parts[part_of(source, section)] += size
        objects[os.path.basename(source)] += size
    return parts, objects


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("map")
    parser.add_argument("exe", nargs="?")
    parser.add_argument("--objects", type=int, default=0, help="also list the N heaviest archive members")
    parser.add_argument("--at-most", type=int, help="fail when the executable has more bytes")
    parser.add_argument("--without", action="append", default=[], metavar="MEMBER",
                        help="fail when this archive member is linked, e.g. 'libstdc++.a(locale_init.o)'")
    args = parser.parse_args()
    if args.at_most is not None and not args.exe:
        parser.error("--at-most needs the executable")
    parts, objects = read_map(args.map)
    total = sum(parts.values())
    rows = parts.most_common()
    if args.exe:
        size = os.path.getsize(args.exe)
        rows.append(("headers, alignment, relocations", size - total))
        total = size
    width = max(len(name) for name, _ in rows)
    for name, size in rows:
        print(f"{name:<{width}}  {size:>9}  {100.0 * size / total:5.1f} %")
    print(f"{'total' + (' (the executable)' if args.exe else ' (sections)'):<{width}}  {total:>9}")
    if args.objects:
        print()
        for name, size in objects.most_common(args.objects):
            print(f"{name:<60}  {size:>9}")
    failures = []
    if args.at_most is not None and total > args.at_most:
        failures.append(f"the executable has {total} bytes, more than {args.at_most}")
    for member in args.without:
        if objects[member] > 0:
            failures.append(f"{member} is linked ({objects[member]} bytes); the linker's map says what pulls it in"
                            " (\"Archive member included to satisfy reference by file\")")
    for failure in failures:
        print(f"FAILED: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
