#!/usr/bin/python3
"""Reads the resources of the cross-built quillstone.exe back and compares them with what the
program must carry: the icon group, the icons, the version information and the application manifest,
all in US English (1033); and checks that the executable is a static, windowed program whose main
thread reserves 1 MiB of stack.

Usage: check_resources.py <quillstone.exe> <folder with the icon group's PNG files>
Prints one line per failed check and exits 1 when there is one.
"""
import struct
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANGUAGE = 1033
ICON_SIZES = [32, 16, 24, 48, 64, 256]
PRODUCT_NAME = "Velk AI助手网页版"
VERSION_STRINGS = [
    ("ProductVersion", "0.1.0"),
    ("FileVersion", "0.1.0"),
    ("ProductName", PRODUCT_NAME),
    ("FileDescription", PRODUCT_NAME),
]
COMMON_CONTROLS = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "processorArchitecture": "*",
    "publicKeyToken": "6595b64144ccf1df",
    "language": "*",
}
ASM = "{urn:schemas-microsoft-com:asm.v1}"
MAIN_STACK_RESERVE = 1024 * 1024  # the Windows default; the mingw linker's own is 2 MiB

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def resources(pe):
    """{(type, id): [(language, bytes)]}"""
    found = {}
    if not check(hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"), "the executable has no resources"):
        return found
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for rid in rtype.directory.entries:
            for lang in rid.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                found.setdefault((rtype.id, rid.id), []).append((lang.id, data))
    return found


def only(found, key):
    entries = found.get(key, [])
    if not check(len(entries) == 1, f"resource {key}: {len(entries)} languages, expected one"):
        return b""
    language, data = entries[0]
    check(language == LANGUAGE, f"resource {key}: language {language}, expected {LANGUAGE}")
    return data


def check_icons(found, png_folder):
    group = only(found, (RT_GROUP_ICON, 32512))
    if not check(len(group) == 6 + 6 * 14, f"icon group: {len(group)} bytes, expected {6 + 6 * 14}"):
        return
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    check((reserved, kind, count) == (0, 1, 6), f"icon group header {(reserved, kind, count)}, expected (0, 1, 6)")
    for i, size in enumerate(ICON_SIZES):
        width, height, colours, _, planes, bits, length, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        recorded = 0 if size == 256 else size
        check((width, height) == (recorded, recorded), f"icon group entry {i}: {width} x {height}, expected {recorded}")
        check((colours, planes, bits) == (0, 1, 32), f"icon group entry {i}: colours/planes/bits {(colours, planes, bits)}")
        check(icon_id == i + 1, f"icon group entry {i}: icon {icon_id}, expected {i + 1}")
        png = (png_folder / f"{size}.png").read_bytes()
        icon = only(found, (RT_ICON, i + 1))
        check(length == len(icon), f"icon group entry {i}: {length} bytes recorded, the icon has {len(icon)}")
        check(icon == png, f"icon {i + 1} is not {size}.png byte for byte")
        # A PNG stream of that size, 8 bits per channel, RGBA.
        if check(icon[:8] == b"\x89PNG\r\n\x1a\n" and icon[12:16] == b"IHDR", f"icon {i + 1} is not a PNG"):
            w, h, depth, colour = struct.unpack_from(">IIBB", icon, 16)
            check((w, h, depth, colour) == (size, size, 8, 6), f"icon {i + 1}: PNG {w} x {h}, depth {depth}, type {colour}")
    icon_ids = sorted(rid for (rtype, rid) in found if rtype == RT_ICON)
    check(icon_ids == [1, 2, 3, 4, 5, 6], f"icon resources {icon_ids}, expected 1 to 6")


def version_blocks(data, offset, end):
    """Parses the VS_VERSIONINFO tree: [(key, value bytes, value type, children)]."""
    blocks = []
    while offset + 6 <= end:
        length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
        if length == 0:
            break
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if value_type == 1 else value_length
        value = data[value_at:value_at + value_size]
        children_at = (value_at + value_size + 3) & ~3
        children = version_blocks(data, children_at, offset + length)
        blocks.append((key, value, value_type, children))
        offset = (offset + length + 3) & ~3
    return blocks


def check_version(found):
    data = only(found, (RT_VERSION, 1))
    if not data:
        return
    root = version_blocks(data, 0, len(data))
    check(len(root) == 1 and root[0][0] == "VS_VERSION_INFO", "version information root")
    key, fixed, _, children = root[0]
    (signature, _, file_ms, file_ls, product_ms, product_ls, mask, flags, os_, ftype, subtype, date_ms,
     date_ls) = struct.unpack("<13I", fixed)
    check(signature == 0xFEEF04BD, "fixed version information signature")
    check((file_ms, file_ls) == (0x00000001, 0x00000000), f"file version {file_ms:#x} {file_ls:#x}, expected 0.1.0.0")
    check((product_ms, product_ls) == (0x00000001, 0x00000000), "product version, expected 0.1.0.0")
    check(mask == 0x3F, f"file flags mask {mask:#x}")
    check(flags == 0, f"file flags {flags:#x}")
    check(os_ == 0x40004, f"file OS {os_:#x}")
    check((ftype, subtype) == (1, 0), f"file type/subtype {ftype}/{subtype}")
    check((date_ms, date_ls) == (0, 0), "file date")

    names = [c[0] for c in children]
    check(names == ["StringFileInfo", "VarFileInfo"], f"version blocks {names}")
    for name, _, _, grandchildren in children:
        if name == "StringFileInfo":
            tables = [g[0] for g in grandchildren]
            if check(tables == ["000004b0"], f"string tables {tables}, expected ['000004b0']"):
                entries = [(k, v.decode("utf-16-le").rstrip("\0")) for k, v, _, _ in grandchildren[0][3]]
                check(entries == VERSION_STRINGS, f"string table {entries}")
        if name == "VarFileInfo":
            vars_ = [(g[0], g[1]) for g in grandchildren]
            check(vars_ == [("Translation", struct.pack("<HH", 0x0000, 0x04B0))], f"translation {vars_}")


def check_manifest(found):
    data = only(found, (RT_MANIFEST, 1))
    if not data:
        return
    root = ET.fromstring(data)
    check(root.tag == ASM + "assembly", f"manifest root {root.tag}")
    children = list(root)
    check([c.tag for c in children] == [ASM + "dependency"], f"manifest elements {[c.tag for c in children]}")
    identities = root.findall(f"{ASM}dependency/{ASM}dependentAssembly/{ASM}assemblyIdentity")
    check(len(identities) == 1 and identities[0].attrib == COMMON_CONTROLS,
          f"manifest dependency {[i.attrib for i in identities]}")
    elements = [e.tag for e in root.iter()]
    check(len(elements) == 4, f"manifest holds more than the dependency: {elements}")


def check_executable(pe, found):
    check(pe.OPTIONAL_HEADER.Subsystem == 2, f"subsystem {pe.OPTIONAL_HEADER.Subsystem}, expected 2 (windowed)")
    reserve = pe.OPTIONAL_HEADER.SizeOfStackReserve
    check(reserve == MAIN_STACK_RESERVE, f"main thread stack reserve {reserve} bytes, expected {MAIN_STACK_RESERVE}")
    imports = sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)
    for private in ("libwinpthread-1.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll", "webview2loader.dll"):
        check(private not in imports, f"imports {private}: {imports}")
    types = sorted({rtype for (rtype, _) in found})
    check(types == [RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST], f"resource types {types}")


def main():
    exe, png_folder = Path(sys.argv[1]), Path(sys.argv[2])
    pe = pefile.PE(str(exe))
    found = resources(pe)
    check_executable(pe, found)
    check_icons(found, png_folder)
    check_version(found)
    check_manifest(found)
    for failure in failures:
        print("FAILED:", failure)
    print(f"{exe.name}: {'all resource checks passed' if not failures else f'{len(failures)} checks failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
