"""What the macro read (tests/windows/gas_plant_macro.vbs, its UTF-16 output)
against the importer's stream data of the same case on Linux (the JSON of
stream_data_json): the same title, property package, components, streams in
the same order, each stream's six values and fractions, each stream found
again by its name, the missing name refused with the stand-in's own text, a
member the collection lacks refused as unsupported, and the closed case
refusing its title with the Linux text.

Numbers agree to the 15 significant digits VBScript writes.

    compare-macro.py LINUX_JSON MACRO_OUTPUT

Prints what the macro read; exit status 1, with every difference, when they
differ.
"""
import json
import math
import sys

# VBScript's error 438, "Object doesn't support this property or method":
# what DISP_E_MEMBERNOTFOUND becomes in a script.
UNSUPPORTED = "1B6"
# The failure a stand-in object reports (its EXCEPINFO's scode).
FAILED = "80004005"
SOURCE = "HYSYS.Application"


def same_number(text, expected):
    try:
        value = float(text)
    except ValueError:
        return False
    return math.isclose(value, expected, rel_tol=1e-14, abs_tol=0.0)


def main(reference_path, output_path):
    with open(reference_path, encoding="utf-8") as f:
        reference = json.load(f)
    with open(output_path, "rb") as f:
        raw = f.read()
    if not raw.startswith(b"\xff\xfe"):
        print(f"compare-macro: {output_path} is not UTF-16 text (no byte order mark)", file=sys.stderr)
        return 1
    lines = [line.split("\t") for line in raw.decode("utf-16").splitlines()]
    problems = []

    def expect(condition, what):
        if not condition:
            problems.append(what)

    stopped = [fields[1:] for fields in lines if fields[0] == "error"]
    if stopped or not lines or lines[-1] != ["end"]:
        why = " ".join(stopped[0]) if stopped else "no end"
        last = "\t".join(lines[-2]) if len(lines) > 1 else "(nothing)"
        print(f"compare-macro: the macro stopped ({why}) after: {last}", file=sys.stderr)
        return 1

    def take(kind):
        return [fields[1:] for fields in lines if fields[0] == kind]

    expect(take("title") == [[reference["title"]]], f"title: {take('title')} != {reference['title']!r}")
    expect(take("package") == [[reference["property_package"]]],
           f"property package: {take('package')} != {reference['property_package']!r}")
    components = [fields[0] for fields in take("component")]
    expect(components == reference["components"], f"components: {components} != {reference['components']}")

    # Each stream's lines, from its "stream" line to the next one.
    streams = []
    for fields in lines:
        if fields[0] == "stream":
            streams.append({"name": fields[1], "values": [], "fractions": None, "item": None})
        elif streams and fields[0] == "value":
            streams[-1]["values"].append(fields[1:])
        elif streams and fields[0] == "fractions":
            streams[-1]["fractions"] = fields[1:]
        elif streams and fields[0] == "item":
            streams[-1]["item"] = fields[1:]
    names = [s["name"] for s in streams]
    expected_names = [s["name"] for s in reference["streams"]]
    expect(names == expected_names, f"streams: {names} != {expected_names}")

    values = refused = fractions = 0
    for read, expected in zip(streams, reference["streams"]):
        name = expected["name"]
        expect(len(read["values"]) == len(expected["values"]),
               f"{name}: {len(read['values'])} values, not {len(expected['values'])}")
        for got, want in zip(read["values"], expected["values"]):
            what = f"{name}, {want['member']}"
            expect(got[:2] == [want["member"], want["unit"]], f"{what}: read as {got[:2]}")
            if want["value"] is None:
                # The simulator cannot give it: the failure names the stream.
                expect(len(got) == 4 and got[2] == "failed" and f"«{name}»" in got[3],
                       f"{what}: not refused with a text naming the stream: {got[2:]}")
                refused += 1
            else:
                expect(len(got) == 3 and same_number(got[2], want["value"]), f"{what}: {got[2:]} != {want['value']}")
                values += 1
        got = read["fractions"]
        want = expected["fractions"]
        if got is None:
            problems.append(f"{name}: no fractions")
        else:
            # The sequence may be shorter than the components: past its end
            # the importer has none.
            expect(len(got) <= len(want) and all(w is None for w in want[len(got):]),
                   f"{name}: {len(got)} fractions for {want}")
            for i, (g, w) in enumerate(zip(got, want)):
                expect(w is not None and same_number(g, w), f"{name}, fraction {i}: {g} != {w}")
            fractions += len(got)
        expect(read["item"] == [name, "same"], f"{name}: Item by its name gave {read['item']}")

    missing = reference["missing"]
    expect(take("missing") == [[FAILED, SOURCE, missing["failure"]]],
           f"Item({missing['name']!r}): {take('missing')} != {[FAILED, SOURCE, missing['failure']]}")
    expect(take("unsupported") == [["Count", UNSUPPORTED]], f"a missing member: {take('unsupported')}")
    expect(take("visible") == [["0"]], f"Visible: {take('visible')}")
    closed = reference["closed"]["failure"]
    expect(take("closed") == [[FAILED, closed]], f"after Close: {take('closed')} != {[FAILED, closed]}")

    if problems:
        print("compare-macro: the macro read otherwise than the importer on Linux:", file=sys.stderr)
        for p in problems:
            print(f"  {p}", file=sys.stderr)
        return 1
    print(f"the macro read, as the importer on Linux: the title, the property package, "
          f"{len(components)} components, {len(streams)} streams with {values} values "
          f"({refused} refused by the simulator) and {fractions} fractions, each stream again by Item, "
          f"Item of a missing name refused («{missing['failure']}»), a missing member refused (438), "
          f"Visible written, the case closed")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("compare-macro.py LINUX_JSON MACRO_OUTPUT", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
