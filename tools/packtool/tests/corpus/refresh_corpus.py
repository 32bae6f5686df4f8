#!/usr/bin/env python3
"""Writes windows-programs.txt: the import tables of real Windows programs and libraries, as
facts (DLL and function names, with where each program came from), never the binaries.

Sources, each fetched anew:
  - npm's prebuilt Windows builds of widely used tools (NPM_PACKAGES): `npm pack` of the latest
    version into a temporary folder, unpacked there and removed after;
  - Debian's mingw-w64 packages' DLLs (DEBIAN_FILES), from their installed paths;
  - Wine's own programs (WINE_PROGRAMS), from Debian's wine64 and wine32.

A Node.js addon (.node) is loaded by node.exe (or libnode.dll), which it imports from: they count
as its own. The DLL names in a program's data are found by the rule of pe/dll_name_texts.cpp,
written again here.
Run: python3 refresh_corpus.py (needs npm and network access to the npm registry).
"""

import os
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "windows-programs.txt")

NPM_PACKAGES = [
    "@esbuild/win32-x64", "@esbuild/win32-ia32", "@esbuild/win32-arm64",
    "@biomejs/cli-win32-x64", "@biomejs/cli-win32-arm64",
    "@swc/core-win32-x64-msvc", "@swc/core-win32-ia32-msvc", "@swc/core-win32-arm64-msvc",
    "@rollup/rollup-win32-x64-msvc", "@rollup/rollup-win32-ia32-msvc", "@rollup/rollup-win32-arm64-msvc",
    "lightningcss-win32-x64-msvc", "lightningcss-win32-arm64-msvc",
    "@parcel/watcher-win32-x64", "@parcel/watcher-win32-ia32", "@parcel/watcher-win32-arm64",
    "@img/sharp-win32-x64", "@img/sharp-win32-ia32",
    "@tailwindcss/oxide-win32-x64-msvc", "@tailwindcss/oxide-win32-arm64-msvc",
    "turbo-windows-64", "turbo-windows-arm64",
    "@napi-rs/canvas-win32-x64-msvc", "@oxc-parser/binding-win32-x64-msvc",
    "@rspack/binding-win32-x64-msvc", "@rspack/binding-win32-ia32-msvc",
    "@node-rs/argon2-win32-x64-msvc", "@node-rs/argon2-win32-ia32-msvc", "@node-rs/bcrypt-win32-x64-msvc",
    "@node-rs/jieba-win32-x64-msvc", "@nx/nx-win32-x64-msvc",
    "@sentry/cli-win32-x64", "@sentry/cli-win32-i686",
]

DEBIAN_FILES = [
    ("gcc-mingw-w64-x86-64-win32-runtime", "/usr/lib/gcc/x86_64-w64-mingw32/12-win32", ["libstdc++-6.dll", "libgcc_s_seh-1.dll", "libssp-0.dll"]),
    ("gcc-mingw-w64-i686-win32-runtime", "/usr/lib/gcc/i686-w64-mingw32/12-win32", ["libstdc++-6.dll", "libgcc_s_dw2-1.dll", "libssp-0.dll"]),
    ("mingw-w64-x86-64-dev", "/usr/x86_64-w64-mingw32/lib", ["libwinpthread-1.dll"]),
    ("mingw-w64-i686-dev", "/usr/i686-w64-mingw32/lib", ["libwinpthread-1.dll"]),
    ("libz-mingw-w64", "/usr/x86_64-w64-mingw32/lib", ["zlib1.dll"]),
    ("libz-mingw-w64", "/usr/i686-w64-mingw32/lib", ["zlib1.dll"]),
]

WINE_DIRS = [("wine64", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"), ("wine32", "/usr/lib/i386-linux-gnu/wine/i386-windows")]
# Not msiexec.exe, which calls into Wine's msi.dll by a function of Wine's own.
WINE_PROGRAMS = ["notepad.exe", "regedit.exe", "cmd.exe", "winecfg.exe", "wordpad.exe", "taskmgr.exe", "xcopy.exe",
                 "reg.exe", "winhlp32.exe", "explorer.exe"]

MACHINES = {0x8664: "x64", 0x14C: "x86", 0xAA64: "arm64"}


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE")
        self.machine, nsections, _t, _p, _n, optsize, self.characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        self.wide = struct.unpack_from("<H", data, opt)[0] == 0x20B
        dirs = opt + (112 if self.wide else 96)
        count = struct.unpack_from("<I", data, dirs - 4)[0]
        self.dirs = [struct.unpack_from("<II", data, dirs + 8 * i) for i in range(min(count, 16))]
        self.sections = []
        for i in range(nsections):
            s = opt + optsize + i * 40
            vsize, va, rawsize, raw = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((va, max(vsize, rawsize), raw, rawsize))

    def off(self, rva):
        for va, size, raw, rawsize in self.sections:
            if va <= rva < va + size and rva - va < rawsize:
                return raw + rva - va
        raise ValueError("rva %x outside sections" % rva)

    def text(self, rva):
        at = self.off(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("latin-1")

    def thunks(self, rva):
        size, top = (8, 1 << 63) if self.wide else (4, 1 << 31)
        names = []
        at = self.off(rva)
        while True:
            value = struct.unpack_from("<Q" if self.wide else "<I", self.data, at)[0]
            if value == 0:
                return names
            names.append("#%d" % (value & 0xFFFF) if value & top else self.text((value & 0x7FFFFFFF) + 2))
            at += size

    def imports(self):
        found = []
        if len(self.dirs) > 1 and self.dirs[1][0]:
            at = self.off(self.dirs[1][0])
            while True:
                lookup, _t, _f, name, first = struct.unpack_from("<IIIII", self.data, at)
                if name == 0:
                    break
                found.append(("import", self.text(name), self.thunks(lookup or first)))
                at += 20
        if len(self.dirs) > 13 and self.dirs[13][0]:
            at = self.off(self.dirs[13][0])
            while True:
                attrs, name, _h, _iat, names = struct.unpack_from("<IIIII", self.data, at)[:5]
                if name == 0:
                    break
                base = 0 if attrs & 1 else self.image_base()
                found.append(("delay", self.text(name - base), self.thunks(names - base)))
                at += 32
        return found

    def image_base(self):
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        return struct.unpack_from("<Q" if self.wide else "<I", self.data, pe + 24 + (24 if self.wide else 28))[0]


NAME_CHARS = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.+$~")
PATH_OR_FORMAT = set(b"\\/:%")
SKIPPED_SECTIONS = {".rsrc", ".reloc", ".pdata", ".idata", ".didat", ".edata", ".tls"}


def names_in(units, found):
    """The rule of pe/dll_name_texts.cpp over a sequence of byte or UTF-16 unit values."""
    i, n = 0, len(units)
    while i < n:
        if units[i] not in NAME_CHARS:
            i += 1
            continue
        start = i
        while i < n and units[i] in NAME_CHARS:
            i += 1
        if i == n or units[i] != 0 or (start > 0 and units[start - 1] in PATH_OR_FORMAT):
            continue
        run = "".join(chr(u) for u in units[start:i])
        if len(run) <= 4 or run[0] == "." or not (run.endswith(".dll") or (run.endswith(".DLL") and not any(
                c.islower() for c in run[:-4]))):
            continue
        if run.lower() not in {f.lower() for f in found}:
            found.append(run)


def dll_names_in_data(pe):
    """The DLL names in an image's data sections, as LoadLibrary takes them."""
    found = []
    pe_offset = struct.unpack_from("<I", pe.data, 0x3C)[0]
    nsections, optsize = struct.unpack_from("<H", pe.data, pe_offset + 6)[0], struct.unpack_from("<H", pe.data, pe_offset + 20)[0]
    for i in range(nsections):
        s = pe_offset + 24 + optsize + i * 40
        name = pe.data[s:s + 8].rstrip(b"\0").decode("latin-1")
        rawsize, raw = struct.unpack_from("<II", pe.data, s + 16)
        flags = struct.unpack_from("<I", pe.data, s + 36)[0]
        if flags & 0x20 or name in SKIPPED_SECTIONS:
            continue
        body = pe.data[raw:raw + rawsize]
        names_in(list(body), found)
        for odd in (0, 1):
            names_in([body[k] | body[k + 1] << 8 for k in range(odd, len(body) - 1, 2)], found)
    return found


def export_name(pe):
    if len(pe.dirs) == 0 or pe.dirs[0][0] == 0:
        return None
    try:
        return pe.text(struct.unpack_from("<I", pe.data, pe.off(pe.dirs[0][0]) + 12)[0])
    except (ValueError, struct.error):
        return None


def program_lines(path, source, own):
    with open(path, "rb") as f:
        data = f.read()
    try:
        pe = Pe(data)
    except (ValueError, struct.error):
        return []
    arch = MACHINES.get(pe.machine)
    if arch is None:
        return []
    named = export_name(pe)
    own = sorted(set(own) | ({named} if named else set()))
    lines = ["", "program %s %s %s" % (os.path.basename(path), arch, source), "own " + " ".join(own)]
    imports = pe.imports()
    for kind, dll, functions in imports:
        lines.append("%s %s %s" % (kind, dll, " ".join(functions)) if functions else "%s %s" % (kind, dll))
    imported = {dll.lower() for _k, dll, _f in imports}
    data_names = [n for n in dll_names_in_data(pe) if n.lower() not in imported]
    if data_names:
        lines.append("names " + " ".join(data_names))
    return lines


def is_image(name):
    return name.lower().endswith((".exe", ".dll", ".node"))


def npm_programs(work):
    lines = []
    for package in NPM_PACKAGES:
        folder = os.path.join(work, package.replace("/", "_"))
        os.makedirs(folder)
        packed = subprocess.run(["npm", "pack", "--silent", package], cwd=folder, capture_output=True, text=True)
        if packed.returncode != 0:
            print("refresh_corpus: npm pack %s: %s" % (package, packed.stderr.strip()), file=sys.stderr)
            sys.exit(1)
        tgz = os.path.join(folder, packed.stdout.strip().splitlines()[-1])
        version = os.path.basename(tgz)[:-4].rsplit("-", 1)[1]
        with tarfile.open(tgz) as archive:
            members = [m for m in archive.getmembers() if m.isfile() and is_image(m.name)]
            own = [os.path.basename(m.name) for m in archive.getmembers() if m.isfile()]
            for member in members:
                path = os.path.join(folder, "image")
                with archive.extractfile(member) as source, open(path, "wb") as target:
                    shutil.copyfileobj(source, target)
                extra = ["node.exe", "libnode.dll"] if member.name.endswith(".node") else []
                found = program_lines(path, "npm:%s@%s:%s" % (package, version, member.name), own + extra)
                if found:
                    found[1] = found[1].replace(" image ", " " + os.path.basename(member.name) + " ", 1)
                lines += found
        shutil.rmtree(folder)
    return lines


def version_of(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True).stdout


def debian_programs():
    lines = []
    for package, folder, names in DEBIAN_FILES:
        for name in names:
            path = os.path.join(folder, name)
            lines += program_lines(path, "debian:%s@%s:%s" % (package, version_of(package), path), names)
    for package, folder in WINE_DIRS:
        for name in WINE_PROGRAMS:
            path = os.path.join(folder, name)
            if os.path.exists(path):
                lines += program_lines(path, "debian:%s@%s:%s" % (package, version_of(package), path), [name])
    return lines


def main():
    work = tempfile.mkdtemp(prefix="corpus-")
    try:
        lines = npm_programs(work) + debian_programs()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    header = [
        "# The import tables of real Windows programs and libraries (facts, not binaries): made by",
        "# refresh_corpus.py from npm's prebuilt Windows builds, Debian's mingw-w64 packages and Wine's",
        "# own programs. Each program: \"program NAME PROCESSOR SOURCE\" (SOURCE: registry:package@version:path),",
        "# \"own\" the files of its package and its export directory's name (and node.exe and libnode.dll",
        "# for an addon, which Node.js loads), then one \"import DLL FUNCTION...\" or \"delay DLL FUNCTION...\"",
        "# a DLL (\"#N\": by ordinal), and \"names\" the DLL names in its data that it doesn't import.",
    ]
    with open(OUT + ".tmp", "w") as f:
        f.write("\n".join(header + lines) + "\n")
    os.replace(OUT + ".tmp", OUT)


if __name__ == "__main__":
    main()
