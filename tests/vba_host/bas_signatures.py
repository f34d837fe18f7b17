#!/usr/bin/env python3
"""Turns the declarations of vexor.bas that 64-bit Office sees (VBA7, Win64)
into C: a struct for each Type and a function pointer type and export name
for each Declare, so the host built from them calls the library exactly as
VBA would. Usage: bas_signatures.py vexor.bas out.h"""
import re
import sys

SCALARS = {"Long": "int32_t", "LongPtr": "intptr_t", "String": "BSTR"}
RETURNS = {"Long": "int32_t", "LongPtr": "intptr_t", "String": "BSTR", "Variant": "VARIANT"}
DECLARE = re.compile(r'Public Declare (?:PtrSafe )?(Function|Sub) (\w+) Lib "Vexor\.dll"'
                     r'(?: Alias "([^"]+)")? \((.*)\)(?: As (\w+))?$')
PARAM = re.compile(r'(ByRef|ByVal) (\w+) As (\w+)$')
FIELD = re.compile(r'(\w+)(?:\(0 To (\d+)\))? As (\w+)$')


def visible_lines(path, flags):
    """The lines of the branches that hold for flags, as VBA's #If sees them."""
    stack = []  # (this branch taken, some branch of this #If taken)
    for raw in open(path, encoding="utf-8"):
        line = raw.strip()
        m = re.match(r"#If (\w+) Then$", line)
        if m:
            taken = all(t for t, _ in stack) and flags.get(m.group(1), False)
            stack.append((taken, taken))
        elif line == "#Else":
            _, any_taken = stack.pop()
            outer = all(t for t, _ in stack)
            stack.append((outer and not any_taken, True))
        elif line == "#End If":
            stack.pop()
        elif all(t for t, _ in stack) and line and not line.startswith("'"):
            yield line


def c_param(kind, name, vba_type, types):
    if vba_type in types:
        if kind != "ByRef":
            sys.exit(f"{name}: a Type goes ByRef")
        return f"bas_{vba_type}* {name}"
    if vba_type == "String":
        return f"{'BSTR*' if kind == 'ByRef' else 'char*'} {name}"
    return f"{SCALARS[vba_type]}{'*' if kind == 'ByRef' else ''} {name}"


def main():
    source, out = sys.argv[1], sys.argv[2]
    lines = list(visible_lines(source, {"VBA7": True, "Win64": True}))
    text = ["/* Made from vexor.bas by bas_signatures.py: do not edit. */", "#pragma once",
            "#include <stdint.h>", "#include <windows.h>", "#include <oleauto.h>", ""]
    types, names, i = set(), [], 0
    while i < len(lines):
        m = re.match(r"Public Type (\w+)$", lines[i])
        if m:
            types.add(m.group(1))
            text.append(f"typedef struct bas_{m.group(1)} {{")
            i += 1
            while lines[i] != "End Type":
                f = FIELD.match(lines[i])
                count = f"[{int(f.group(2)) + 1}]" if f.group(2) else ""
                text.append(f"  {SCALARS[f.group(3)]} {f.group(1)}{count};")
                i += 1
            text.append(f"}} bas_{m.group(1)};")
        else:
            d = DECLARE.match(lines[i])
            if d:
                kind, name, alias, params, result = d.groups()
                args = [c_param(*PARAM.match(p.strip()).groups(), types) for p in params.split(",") if p.strip()]
                ret = "void" if kind == "Sub" else RETURNS[result]
                text.append(f"typedef {ret}(__stdcall* bas_{name})({', '.join(args) or 'void'});")
                text.append(f'#define bas_{name}_export "{alias or name}"')
                names.append(name)
        i += 1
    text.append("#define BAS_DECLARES(X) " + " ".join(f"X({n})" for n in names))
    open(out, "w", encoding="utf-8").write("\n".join(text) + "\n")


main()
