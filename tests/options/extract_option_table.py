#!/usr/bin/env python3
"""Writes the expected linker option table, one line per option, from the
markdown tables of the option reference document.

Usage: extract_option_table.py DOCUMENT > option_table.tsv

It reads only the document (never the option definitions of the code), so the
table test compares the built record with an independent statement of it.
The rows come from the tables headed "| Option | Kind | Initial value | ...",
the help texts from the tables headed "| Option | Help text |", the expected
count of each kind from the table headed "| kind | fields added after the
descriptor | ...", and the targets of the negations are cross-checked against
the table headed "| option | target | written ...".

Output: a comment header, then tab-separated fields per option (see COLUMNS).
A text that does not exist is written "(null)"; a help text that the document
leaves to the implementer is written "(own)".
"""

import re
import sys

COLUMNS = [
    "identifier", "long_name", "kind", "dash_style", "short_name", "initial",
    "default_text", "default_marked", "help_text", "help_argument",
    "argument_optional", "choices", "negation_target", "negation_value",
]

KINDS = {
    "bool": "bool",
    "negation": "negation",
    "string": "string",
    "optional string": "optional_string",
    "enumeration": "enumeration",
    "integer": "integer",
    "unsigned 64-bit": "uint64",
    "floating": "floating",
    "percentage": "percentage",
    "directory list": "directory_list",
    "string set": "string_set",
    "special": "special",
}

NULL = "(null)"
OWN = "(own)"


def fail(message):
    sys.stderr.write("extract_option_table: %s\n" % message)
    sys.exit(1)


def cells(line):
    # Cells never contain '|', so a plain split is enough.
    parts = line.strip().split("|")
    return [c.strip() for c in parts[1:-1]]


def tables(lines, header_start):
    """Yields the body rows (as cell lists) of every table whose header line
    starts with HEADER_START."""
    i = 0
    while i < len(lines):
        if lines[i].startswith(header_start):
            i += 2  # header and separator
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(cells(lines[i]))
                i += 1
            yield rows
        else:
            i += 1


def unquote(text):
    m = re.fullmatch(r'"(.*)"', text)
    if not m:
        fail("expected a quoted text: %r" % text)
    return m.group(1)


def identifier_of(declared):
    return declared.replace("-", "_")


def word(flag):
    return "true" if flag else "false"


def parse_notes(notes):
    """Splits a Notes cell into its facts.  A negation's own remarks stand in
    parentheses after its name and are returned apart."""
    facts = {"negation": None, "negation_remarks": "", "choices": None}
    m = re.search(r'negation "([^"]+)"(?: \(([^)]*)\))?', notes)
    if m:
        facts["negation"] = m.group(1)
        facts["negation_remarks"] = m.group(2) or ""
        notes = notes[:m.start()] + notes[m.end():]
    m = re.search(r'choices ((?:"[^"]*"(?:, )?)+)', notes)
    if m:
        facts["choices"] = re.findall(r'"([^"]*)"', m.group(1))
        notes = notes[:m.start()] + notes[m.end():]
    m = re.search(r'default text "([^"]*)"', notes)
    facts["default_text"] = m.group(1) if m else None
    if m:
        notes = notes[:m.start()] + notes[m.end():]
    facts["no_help"] = "no help text" in notes
    notes = notes.replace("no help text", "")
    facts["default_mark"] = "default mark" in notes
    notes = notes.replace("default mark", "")
    facts["argument_optional"] = "argument optional" in notes
    notes = notes.replace("argument optional", "")
    if notes.strip(" ;,"):
        fail("unread notes: %r" % notes)
    return facts


def parse_negation_effect(text):
    """The Initial value cell of a negation row: (target, written value)."""
    m = re.fullmatch(r'sets "([^"]+)" to (true|false)', text)
    if m:
        return m.group(1), m.group(2)
    m = re.fullmatch(r'sets the value of "([^"]+)" to (true|false), leaving its '
                     r'was_given flag unchanged', text)
    if m:
        return m.group(1), "value-only " + m.group(2)
    m = re.fullmatch(r'sets "([^"]+)" \(was_given and value\) to an unsigned '
                     r'64-bit number', text)
    if m:
        return m.group(1), "number"
    fail("unknown negation effect: %r" % text)


def initial_text(kind, text):
    """The initial value as the data file writes it, and the default text it
    implies."""
    if kind in ("special", "negation"):
        return NULL, ""
    if text == "null":
        return NULL, ""
    if text == "empty":
        return "", ""
    if text.startswith('"'):
        value = unquote(text)
        return value, value
    return text, text


def main():
    if len(sys.argv) != 2:
        fail("usage: extract_option_table.py DOCUMENT")
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.read().split("\n")

    options = []
    for rows in tables(lines, "| Option | Kind | Initial value |"):
        for row in rows:
            if len(row) != 7:
                fail("row with %d cells: %r" % (len(row), row))
            declared, kind_text, initial, short, style, argument, notes = row
            declared = unquote(declared)
            if kind_text not in KINDS:
                fail("unknown kind %r" % kind_text)
            kind = KINDS[kind_text]
            facts = parse_notes(notes)
            style = int(style) if style else 1
            option = {
                "declared": declared,
                "identifier": identifier_of(declared),
                "long_name": declared.replace("_", "-"),
                "kind": kind,
                "dash_style": str(style),
                "short_name": unquote(short) if short else "",
                "help_argument": unquote(argument) if argument else NULL,
                "argument_optional": word(facts["argument_optional"]),
                "choices": ",".join(facts["choices"]) if facts["choices"] else "",
                "negation_target": "",
                "negation_value": "",
                "has_help": not facts["no_help"],
                "help_text": None,
            }
            if kind == "bool":
                value = initial == "true"
                if initial not in ("true", "false"):
                    fail("bool %s starts at %r" % (declared, initial))
                option["initial"] = initial
                option["default_text"] = word(value)
                option["default_marked"] = word(value)
            elif kind == "negation":
                target, written = parse_negation_effect(initial)
                option["initial"] = NULL
                option["negation_target"] = identifier_of(target)
                option["negation_value"] = written
                option["default_text"] = facts["default_text"] or ""
                option["default_marked"] = word(facts["default_mark"])
            else:
                option["initial"], default = initial_text(kind, initial)
                option["default_text"] = (facts["default_text"]
                                          if facts["default_text"] is not None else default)
                option["default_marked"] = word(facts["default_mark"])
            options.append(option)

            if facts["negation"]:
                if kind != "bool":
                    fail("negation named in the row of a %s" % kind)
                remarks = facts["negation_remarks"]
                value = initial == "true"
                negation_declared = facts["negation"]
                if style == 4:
                    # "-z" negations: "no" + name, identifier "no_" + target.
                    if negation_declared != "no" + declared:
                        fail("unexpected -z negation name %r" % negation_declared)
                    identifier = "no_" + option["identifier"]
                else:
                    identifier = identifier_of(negation_declared)
                negation = {
                    "declared": negation_declared,
                    "identifier": identifier,
                    "long_name": negation_declared.replace("_", "-"),
                    "kind": "negation",
                    "dash_style": str(style),
                    "short_name": "",
                    "initial": NULL,
                    "default_text": word(not value),
                    "default_marked": word(not value),
                    "help_argument": NULL,
                    "argument_optional": "false",
                    "choices": "",
                    "negation_target": option["identifier"],
                    "negation_value": "false",
                    "has_help": True,
                    "help_text": None,
                }
                for remark in [r.strip() for r in remarks.split(",") if r.strip()]:
                    m = re.fullmatch(r'default text "([^"]*)"', remark)
                    if remark == "no help text":
                        negation["has_help"] = False
                    elif remark == "no default mark":
                        negation["default_marked"] = "false"
                    elif m:
                        negation["default_text"] = m.group(1)
                    else:
                        fail("unknown negation remark %r" % remark)
                options.append(negation)

    # Help texts: a cell of option names, a cell holding the text and maybe a
    # remark in parentheses after it.
    for rows in tables(lines, "| Option | Help text |"):
        for names, text in rows:
            m = re.fullmatch(r'"(.*)"(?: \([^")]*\))?', text)
            if not m:
                fail("unreadable help text %r" % text)
            help_text = m.group(1)
            for name in re.findall(r'"([^"]+)"((?: \([^)]*\))?)', names):
                declared, remark = name
                matches = [o for o in options if o["declared"] == declared]
                if remark.strip() == "(the bool)":
                    matches = [o for o in matches if o["kind"] == "bool"]
                elif remark:
                    fail("unknown remark %r" % remark)
                if len(matches) != 1:
                    fail("help text for %r names %d options" % (declared, len(matches)))
                if not matches[0]["has_help"]:
                    fail("help text given for %r, which has none" % declared)
                if matches[0]["help_text"] is not None:
                    fail("two help texts for %r" % declared)
                matches[0]["help_text"] = help_text

    for o in options:
        if not o["has_help"]:
            o["help_text"] = NULL
        elif o["help_text"] is None:
            o["help_text"] = OWN

    check(lines, options)

    sys.stdout.write("# Expected linker option table, in declaration order; written by\n")
    sys.stdout.write("# extract_option_table.py.  Fields, tab-separated:\n")
    sys.stdout.write("# " + " ".join(COLUMNS) + "\n")
    for o in options:
        sys.stdout.write("\t".join(o[c] for c in COLUMNS) + "\n")


def check(lines, options):
    """The document's own counts and negation table must agree with the rows."""
    if len(options) != 359:
        fail("%d options, expected 359" % len(options))
    identifiers = [o["identifier"] for o in options]
    if len(set(identifiers)) != len(identifiers):
        fail("duplicate identifiers")

    expected = {}
    for rows in tables(lines, "| kind | fields added after the descriptor |"):
        for kind_text, _, count in rows:
            if kind_text not in KINDS:
                fail("unknown kind %r in the count table" % kind_text)
            expected[KINDS[kind_text]] = int(count)
    if sum(expected.values()) != 359 or len(expected) != len(KINDS):
        fail("count table does not add up: %r" % expected)
    for kind, count in expected.items():
        actual = sum(1 for o in options if o["kind"] == kind)
        if actual != count:
            fail("%d options of kind %s, expected %d" % (actual, kind, count))

    z_options = sum(1 for o in options if o["dash_style"] == "4")
    if z_options != 52:
        fail("%d -z options, expected 52" % z_options)

    by_long_name = {}
    for o in options:
        if o["kind"] == "negation":
            by_long_name.setdefault(o["long_name"], []).append(o)
    for rows in tables(lines, "| option | target | written"):
        for names, target, written in rows:
            target = identifier_of(target.strip("`"))
            m = re.fullmatch(r"\(true, (true|false)\)", written)
            value = m.group(1) if m else "value-only false"
            for name in re.findall(r"`([^`]+)`", names):
                found = by_long_name.get(name, [])
                if len(found) != 1:
                    fail("negation %r found %d times" % (name, len(found)))
                o = found[0]
                if (o["negation_target"], o["negation_value"]) != (target, value):
                    fail("negation %r: rows say %s %s, parse table says %s %s" %
                         (name, o["negation_target"], o["negation_value"], target, value))

    for o in options:
        if o["kind"] == "negation" and o["negation_target"] not in identifiers:
            fail("negation %s targets unknown %s" % (o["identifier"], o["negation_target"]))


if __name__ == "__main__":
    main()
