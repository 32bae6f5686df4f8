#!/usr/bin/env python3
"""Writes windows-exports-x64.txt and windows-exports-x86.txt: the functions each Windows DLL of
windows-dlls-*.txt exports to programs, and api-sets.txt's contracts with the DLL each maps to.

The exports come from mingw-w64's import libraries (Debian's mingw-w64-x86-64-dev and
mingw-w64-i686-dev: /usr/x86_64-w64-mingw32/lib/lib*.a, /usr/i686-w64-mingw32/lib/lib*.a). Each
import member of such a library names one function of one DLL as the program's import table
will name it: GNU dlltool's members by the hint/name of their .idata$6 section (undecorated
already: _Sleep@4 imports as "Sleep") or by the ordinal of their .idata$5 thunk, short import
members (Microsoft's format, llvm-dlltool's) by their name and name type. A DLL's list is the
union over every library that imports from it.

The complements come from the PE export tables of Wine's own DLLs (Debian's wine64 and wine32:
/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/, /usr/lib/i386-linux-gnu/wine/i386-windows/),
for the DLLs named in COMPLEMENT_FROM_WINE below only, with the reason each is there.

The contract-to-DLL map comes from the API set schema of Wine's apisetschema.dll (its .apiset
section, schema version 6), whose contracts and hosts are those of Windows 10's.

Run from anywhere: python3 make_windows_exports.py [--check]; --check only compares.
"""

import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MINGW = {"x64": "/usr/x86_64-w64-mingw32/lib", "x86": "/usr/i686-w64-mingw32/lib"}
WINE = {"x64": "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "x86": "/usr/lib/i386-linux-gnu/wine/i386-windows"}
SCHEMA = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/apisetschema.dll"

# DLLs of the Windows lists whose exports mingw-w64 10.0.0 has no import library for (or whose
# library lacks functions that the corpus's real programs import), complemented from Wine 8.0's
# export table. Each with the reason. Wine's table may hold what Windows 10 no longer exports
# (kernel32's carries Windows 95's CreateKernelThread and kin), so a DLL whose library the
# corpus finds complete is not complemented: kernel32 and ntdll are not.
COMPLEMENT_FROM_WINE = {
    "kernelbase.dll": "no import library; most API set contracts map to it",
    "combase.dll": "no import library; the COM contracts map to it",
    "sechost.dll": "no import library; the service contracts map to it",
    "ucrtbase.dll": "libucrt.a's api-ms-win-crt-* contracts lack functions that programs built by Visual C++ "
                    "import, strnlen among them",
    "gdi32full.dll": "no import library; gdi32 forwards to it",
    "win32u.dll": "no import library",
    "coml2.dll": "no import library; the structured storage contracts map to it",
    "uxtheme.dll": "libuxtheme.a lacks OpenThemeDataForDpi (Windows 10 1703), which programs import",
    "mscoree.dll": "no import library; every .NET program imports its _CorExeMain or _CorDllMain",
}

# Exports that neither source names, each with where Windows documents it.
DOCUMENTED = {
    "bcryptprimitives.dll": (["ProcessPrng"], "Microsoft Learn, \"ProcessPrng function\": bcryptprimitives.dll, "
                             "Windows 8 and later; Rust's standard library takes its random numbers from it"),
    "comctl32.dll": (["#320", "#321", "#323", "#324", "#388", "#410", "#411", "#412", "#413"],
                     "the ordinals that Microsoft Learn's pages give for DSA_Create, DSA_Destroy, DSA_GetItemPtr, "
                     "DSA_InsertItem, DSA_DestroyCallback, SetWindowSubclass, GetWindowSubclass, "
                     "RemoveWindowSubclass and DefSubclassProc"),
    "shell32.dll": (["#155", "#195"], "the ordinals that Microsoft Learn's pages give for ILFree and SHFree"),
}


def ar_members(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"!<arch>\n"):
        return
    at, longnames = 8, b""
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[:16].rstrip()
        size = int(header[48:58])
        body = data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)
        if name == b"//":
            longnames = body
            continue
        if name in (b"/", b"/SYM64/"):
            continue
        yield body


def c_string(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode("latin-1")


def short_import(body):
    """(dll, name or None, ordinal or None) of a short import member; None for any other."""
    sig1, sig2, _version, _machine, _time, size, hint, kind = struct.unpack_from("<HHHHIIHH", body)
    if sig1 != 0 or sig2 != 0xFFFF or (kind & 3) != 0:  # code imports alone: data and const can't fail
        return None
    symbol = c_string(body, 20)
    dll = c_string(body, 20 + len(symbol) + 1)
    name_type = (kind >> 2) & 7
    if name_type == 0:
        return dll, None, hint
    name = symbol
    if name_type == 4:  # IMPORT_OBJECT_NAME_EXPORTAS: a third string is the name
        name = c_string(body, 20 + len(symbol) + len(dll) + 2)
    elif name_type >= 2:
        if name[:1] in ("?",):
            pass
        else:
            if name[:1] in ("_", "@"):
                name = name[1:]
            if name_type == 3:
                name = name.split("@")[0]
    return dll, name, None


class Coff:
    def __init__(self, body):
        machine, sections, _t, symtab, nsyms, opt, _c = struct.unpack_from("<HHIIIHH", body)
        if machine not in (0x14C, 0x8664) or opt != 0:
            raise ValueError("not an object")
        self.body = body
        self.wide = machine == 0x8664
        strtab = symtab + nsyms * 18
        self.strings = body[strtab:]
        self.sections = []
        for i in range(sections):
            s = 20 + i * 40
            raw = body[s:s + 8]
            if raw.startswith(b"/"):
                name = c_string(self.strings, int(raw[1:].rstrip(b"\0")))
            else:
                name = raw.rstrip(b"\0").decode("latin-1")
            size, offset = struct.unpack_from("<II", body, s + 16)
            self.sections.append((name, body[offset:offset + size] if offset else b""))
        self.symbols = []  # (name, section number)
        i = 0
        while i < nsyms:
            e = symtab + i * 18
            raw = body[e:e + 8]
            if raw[:4] == b"\0\0\0\0":
                name = c_string(self.strings, struct.unpack_from("<I", raw, 4)[0])
            else:
                name = raw.rstrip(b"\0").decode("latin-1")
            section = struct.unpack_from("<h", body, e + 12)[0]
            aux = body[e + 17]
            self.symbols.append((name, section))
            i += 1 + aux

    def section(self, name):
        for n, data in self.sections:
            if n == name:
                return data
        return None


def read_library(path, machine_is_wide):
    """{dll: set(names and '#ordinal')} of one import library."""
    heads, inames, imports = {}, {}, []
    for body in ar_members(path):
        if len(body) >= 20 and body[:4] == b"\0\0\xff\xff":
            found = short_import(body)
            if found:
                dll, name, ordinal = found
                imports.append((("dll", dll), name, ordinal))
            continue
        try:
            obj = Coff(body)
        except (ValueError, struct.error, IndexError):
            continue
        defined = [n for n, s in obj.symbols if s > 0]
        undefined = [n for n, s in obj.symbols if s == 0]
        seven = obj.section(".idata$7")
        for n in defined:
            if n.endswith("_iname") and seven:
                inames[n] = c_string(seven, 0)
        for n in defined:
            if n.lstrip("_").startswith("head_"):
                heads[n] = [u for u in undefined if u.endswith("_iname")]
        head = [u for u in undefined if u.lstrip("_").startswith("head_")]
        five = obj.section(".idata$5")
        if not head or five is None:
            continue
        six = obj.section(".idata$6")
        if six and len(six) > 2:
            imports.append((("head", head[0]), c_string(six, 2), None))
        elif len(five) >= (8 if machine_is_wide else 4):
            value = struct.unpack_from("<Q" if machine_is_wide else "<I", five)[0]
            top = 1 << (63 if machine_is_wide else 31)
            if value & top:
                imports.append((("head", head[0]), None, value & 0xFFFF))
    result = {}
    for (kind, key), name, ordinal in imports:
        if kind == "dll":
            dll = key
        else:
            names = heads.get(key) or []
            dll = inames.get(names[0]) if names else None
            if dll is None:
                continue
        entry = name if name is not None else "#%d" % ordinal
        result.setdefault(dll.lower(), set()).add(entry)
    return result


def read_pe_exports(path):
    """The names and '#ordinal's a PE image exports."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    machine, nsections, _t, _p, _n, optsize, _c = struct.unpack_from("<HHIIIHH", data, pe + 4)
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    dirs = opt + (112 if magic == 0x20B else 96)
    rva, size = struct.unpack_from("<II", data, dirs)
    sections = []
    for i in range(nsections):
        s = opt + optsize + i * 40
        vsize, va, rawsize, raw = struct.unpack_from("<IIII", data, s + 8)
        sections.append((va, max(vsize, rawsize), raw))

    def off(r):
        for va, sz, raw in sections:
            if va <= r < va + sz:
                return raw + r - va
        raise ValueError("rva outside sections")

    if rva == 0:
        return set()
    e = off(rva)
    base, nfuncs, nnames, funcs, names, _ords = struct.unpack_from("<IIIIII", data, e + 16)
    result = set()
    for i in range(nfuncs):
        if struct.unpack_from("<I", data, off(funcs) + 4 * i)[0]:
            result.add("#%d" % (base + i))
    for i in range(nnames):
        result.add(c_string(data, off(struct.unpack_from("<I", data, off(names) + 4 * i)[0])))
    return result


def wine_names(path):
    """The names a Wine DLL exports, without its ordinals (which are Wine's own, not Windows')
    and without Wine's additions (wine_get_version, __wine_*), which are no Windows exports."""
    return {n for n in read_pe_exports(path) if not n.startswith("#") and not n.lower().lstrip("_").startswith("wine")}


def api_set_hosts(path):
    """{contract: host dll} from an apisetschema.dll's .apiset section (schema version 6)."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    nsections, optsize = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    schema = None
    for i in range(nsections):
        s = pe + 24 + optsize + i * 40
        if data[s:s + 8].rstrip(b"\0") == b".apiset":
            rawsize, raw = struct.unpack_from("<II", data, s + 16)
            schema = data[raw:raw + rawsize]
    version, _size, _flags, count, entries = struct.unpack_from("<IIIII", schema)
    if version != 6:
        raise SystemExit("%s: API set schema version %d, not 6" % (path, version))

    def text(offset, length):
        return schema[offset:offset + length].decode("utf-16-le")

    hosts = {}
    for i in range(count):
        _f, name, length, _hashed, values, nvalues = struct.unpack_from("<IIIIII", schema, entries + 24 * i)
        contract = text(name, length).lower()
        host = ""
        for j in range(nvalues):
            _vf, _n, _nl, value, vlength = struct.unpack_from("<IIIII", schema, values + 20 * j)
            if j == 0 or _nl == 0:
                host = text(value, vlength).lower()
                if _nl == 0:
                    break
        hosts[contract] = host
    return hosts


def listed_dlls(slot):
    names = []
    with open(os.path.join(HERE, "windows-dlls-%s.txt" % slot)) as f:
        for line in f:
            line = line.split("#")[0].strip()
            if line:
                names.append(line.split()[0])
    return names


def package_version(name):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True).stdout
    except OSError:
        return "unknown"


CACHE = {}


def exports_list(slot):
    wanted = set(listed_dlls(slot))
    found = {}
    for name in sorted(os.listdir(MINGW[slot])):
        if name.startswith("lib") and name.endswith(".a"):
            for dll, functions in read_library(os.path.join(MINGW[slot], name), slot == "x64").items():
                if dll in wanted or dll.startswith(("api-ms-win-", "ext-ms-")):
                    found.setdefault(dll, set()).update(functions)
    borrowed = {}
    if slot == "x86":
        # Debian's i686 libraries are fewer than the x86_64 ones: a DLL that only the x86_64 side
        # has a library for gets its names (a DLL exports the same names to both processors but
        # for a few) and Wine's i386 names of it, never its ordinals.
        x64 = (CACHE.get("x64") or exports_list("x64"))[0]
        for dll in sorted(wanted - set(found)):
            if dll in x64:
                names = {n for n in x64[dll] if not n.startswith("#")}
                path = os.path.join(WINE[slot], dll)
                if os.path.exists(path):
                    names |= wine_names(path)
                found[dll] = names
                borrowed[dll] = True
    if slot == "x86":
        # The Universal CRT exports the same functions to both processors (x86 adds a few
        # helpers), but Debian's i686 libucrt.a and Wine's i386 ucrtbase lack the float math
        # functions (powf, sqrtf...) that programs built by Visual C++ for x86 import.
        x64 = (CACHE.get("x64") or exports_list("x64"))[0]
        for dll in x64:
            if dll.startswith("api-ms-win-crt-") and dll in found:
                found[dll] |= {n for n in x64[dll] if not n.startswith("#") and n != "__C_specific_handler"}
    CACHE[slot] = ({dll: set(names) for dll, names in found.items()}, {})
    complemented = {}
    for dll in sorted(COMPLEMENT_FROM_WINE):
        path = os.path.join(WINE[slot], dll)
        if dll in wanted and os.path.exists(path):
            # Wine's own additions (wine_get_version, __wine_*) are no Windows exports.
            wine = wine_names(path)
            added = wine - found.get(dll, set())
            found.setdefault(dll, set()).update(wine)
            complemented[dll] = len(added)
    for dll, (names, _source) in DOCUMENTED.items():
        if dll in wanted:
            found.setdefault(dll, set()).update(names)
    return found, complemented, borrowed


def write_list(slot, found, complemented, borrowed, check):
    mingw = "mingw-w64-x86-64-dev" if slot == "x64" else "mingw-w64-i686-dev"
    wine = "wine64" if slot == "x64" else "wine32:i386"
    lines = [
        "# The functions each Windows DLL exports to %s programs, by name and ('#N') by ordinal," % slot,
        "# for the DLLs of windows-dlls-%s.txt that a source below knows. An import, or a forward," % slot,
        "# of a function that a listed DLL lacks is refused; a DLL not listed here can't be checked.",
        "# Made by make_windows_exports.py (do not edit by hand; run it again) from:",
        "#   - the import libraries of Debian's %s %s (%s/lib*.a);" % (mingw, package_version(mingw.split(":")[0]),
                                                                     MINGW[slot]),
        "#   - the PE export tables of Wine's own DLLs, Debian's %s %s (%s), for these DLLs only:"
        % (wine, package_version(wine), WINE[slot]),
    ]
    for dll in sorted(complemented):
        lines.append("#       %s (%s; %d names added)" % (dll, COMPLEMENT_FROM_WINE[dll], complemented[dll]))
    for dll, (names, source) in sorted(DOCUMENTED.items()):
        lines.append("#   - %s's %s: %s." % (dll, ", ".join(names), source))
    if slot == "x86":
        lines.append("#   - for the api-ms-win-crt-* contracts, the names of mingw-w64-x86-64-dev's libucrt.a too: the")
        lines.append("#     Universal CRT exports the same functions to both processors, but i686's lacks powf and kin.")
    if borrowed:
        lines.append("#   - for the %d DLLs that only mingw-w64-x86-64-dev has a library for, that library's names" % len(borrowed))
        lines.append("#     (no ordinals) and those of Wine's i386 export table of the DLL, where Wine has one.")
    lines.append("# Format: \"[name.dll]\", then one function a line.")
    for dll in sorted(found):
        lines.append("")
        lines.append("[%s]" % dll)
        lines.extend(sorted(found[dll]))
    text = "\n".join(lines) + "\n"
    path = os.path.join(HERE, "windows-exports-%s.txt" % slot)
    return write_or_check(path, text, check)


def write_api_sets(check):
    hosts = api_set_hosts(SCHEMA)
    path = os.path.join(HERE, "api-sets.txt")
    with open(path) as f:
        header = [line.rstrip("\n") for line in f if line.startswith("#")]
    lines = header + [""] + ["%s %s" % (c, hosts[c]) for c in sorted(hosts)]
    return write_or_check(path, "\n".join(lines) + "\n", check)


def write_or_check(path, text, check):
    if check:
        with open(path) as f:
            if f.read() != text:
                print("%s: differs from what its sources give" % path, file=sys.stderr)
                return False
        return True
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)
    return True


def main():
    check = "--check" in sys.argv[1:]
    ok = write_api_sets(check)
    for slot in ("x64", "x86"):
        found, complemented, borrowed = exports_list(slot)
        ok = write_list(slot, found, complemented, borrowed, check) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
