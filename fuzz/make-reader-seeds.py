#!/usr/bin/env python3
"""Writes the seed corpora of the txfc, TXF and package-listing fuzz targets:
fuzz/corpus/txfc, fuzz/corpus/txf and fuzz/corpus/p3d.

  fuzz/make-reader-seeds.py [build folder, default build]

txfc: the sample plant (samples/sample.txfc), a small model with both cloud levels, and models
whose levels repeat the first leafless run up to their budget and one level past it.
TXF: a format line alone, a model with every block, and models naming images again.
p3d: the listing of samples/sample.verdalis as the library makes it (the build folder's
arborpack-list prints it) and listings with folders, images, escaped names, both model kinds, and
one entry listed again and spelt several ways.
Names of companion files are the ones the fuzz targets serve from memory (by extension).
"""
import os
import shutil
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")

# The three accepted vertex declarations: header offset and words up to the end marker.
DECLARATIONS = [
    (68, [0x20020000, 0x20020000, 0x20010000, 0x20040000, 0xFFFFFFFF]),
    (132, [0x20020000, 0x20020000, 0x20030000, 0x20020000, 0x20020000, 0x20030000, 0x20020000, 0x20000000,
           0x20040000, 0xFFFFFFFF]),
    (196, [0x20020000, 0x20020000, 0x20030000, 0x20030000, 0x20000000, 0x20040000, 0xFFFFFFFF]),
]


def txfc_string(text):
    data = text.encode()
    return struct.pack("<I", len(data)) + data + b"\0"


def txfc_record(vertices, indices, names=None, pass_flag=0):
    """vertices: bytes of whole vertices; names: (texture, normal map) or None."""
    out = b""
    if names:
        out += txfc_string(names[0]) + txfc_string(names[1])
    count = len(vertices[1])
    out += struct.pack("<IBiiIIII", 0, pass_flag, 0, 0, count, len(indices), 0, 0)
    out += vertices[0] + struct.pack("<%dI" % len(indices), *indices)
    return out


def mesh_vertices(count):
    one = struct.pack("<8f4B", 0, 0, 0, 0, 0, 1, 0, 0, 255, 255, 255, 255)
    return one * count, range(count)


def cloud_vertices(count):
    out = b""
    for i in range(count):
        # position, normal, texture coordinate, normal-map coordinate, the same four once more,
        # four unused floats and a colour
        out += struct.pack("<24f4B", i, 0, 0, 0, 0, 1, 0.25, 0, 0, 0.125, i + 0.5, 0, 0, 0, 0, 2, 0.75, 0, 0, 0.875,
                           0, 0, 0, 0, 255, 255, 255, 255)
    return out, range(count)


def small_txfc(leaf_table, leafless_table, base_scale=1.0):
    header = bytearray(364)
    header[64:66] = struct.pack("<H", 116)
    for offset, words in DECLARATIONS:
        header[offset:offset + 4 * len(words)] = struct.pack("<%dI" % len(words), *words)
    struct.pack_into("<II", header, 300, 1, 1)
    struct.pack_into("<II", header, 320, len(leaf_table), len(leafless_table))
    struct.pack_into("<f", header, 336, 1.0)
    struct.pack_into("<ff", header, 344, base_scale, 2.0)
    materials = struct.pack("<I8f", 1, 0.5, 0.5, 0.5, 0, 0, 0, 0, 8)
    meshes = txfc_record(mesh_vertices(3), [0, 1, 2], ("leaf.png", "leaf_N.png"))
    cloud = struct.pack("<%dI" % len(leaf_table), *leaf_table) + struct.pack("<%dI" % len(leafless_table),
                                                                           *leafless_table)
    cloud += txfc_record(cloud_vertices(16), [], ("cloud.png", "cloud_N.png"))
    cloud += txfc_record(cloud_vertices(28), [], None, 1)
    cloud += txfc_record((b"", []), [])
    material_offset = len(header)
    mesh_offset = material_offset + len(materials)
    cloud_offset = mesh_offset + len(meshes)
    struct.pack_into("<III", header, 0, material_offset, mesh_offset, cloud_offset)
    return bytes(header) + materials + meshes + cloud


def element(name, content):
    return "<%s> %s </%s>\n" % (name, content, name)


def txf_set(texture, colour):
    vertices = struct.pack("<27f", 0.5, 0.25, 9, 0, 0, 1, 1, 2, 3, 1, 0, 9, 0, 1, 0, 4, 5, 6, 0, 1, 9, 1, 0, 0, 7, 8, 9)
    triangles = struct.pack("<3I", 0, 1, 2)
    text = ("<Set>\n" + element("set_number", "0") + "<header>\n" + element("tc_combo", "%d %d" % (texture, colour)) +
            element("importance", "1") + element("set_area", "2") + element("translucence", "0") +
            element("p_min", "0 0 0") + element("p_max", "1 1 1") + element("p_center", "0 0 0") +
            "</header>\n<references>\n<header>\n" + element("number_of_references", "0") +
            "</header>\n</references>\n<vertex_array>\n<header>\n" + element("number_of_vertices", "3") +
            "</header>\n<data>\n").encode()
    text += vertices + b"\n</data>\n<index>\n" + element("number_of_index_values", "3").encode() + triangles
    text += ("\n</index>\n</vertex_array>\n<line_array>\n<header>\n" + element("number_of_line_vertices", "1") +
             "</header>\n<data>\n").encode() + b"L" * 36
    text += ("\n</data>\n<index>\n" + element("number_of_index_values", "2")).encode() + b"I" * 8
    text += ("\n</index>\n</line_array>\n<point_array>\n<header>\n" + element("number_of_subpoints", "1") +
             element("number_of_regpoints", "0") + element("number_of_suppoints", "0") +
             "</header>\n<data>\n").encode() + b"P" * 36 + b"\n</data>\n</point_array>\n</Set>\n"
    return text


def txf(textures, sets, infos=True):
    text = "<?txf_version='0.91'?>\n<Textures>\n"
    for number, name in textures:
        text += element("tex_number", str(number)) + element("tex_name", name)
    text += "</Textures>\n<Colors>\n" + element("col_number", "1") + element("col_name", "bark")
    text += element("diff", "0.25 0.5 0.75 1") + element("ambi", "0 0 0 1") + element("spec", "0.125 0.25 0.375 1")
    text += element("emis", "0 0 0 1") + element("shin", "12.5") + "</Colors>\n"
    if infos:
        text += ("<Infos>\n" + element("number_of_sets", str(len(sets))) + element("layer", "0") +
                 element("initial_set", "0") + element("linear_flag", "1") + element("object_area", "2.5") +
                 element("p_min", "0 0 0") + element("p_max", "1 1 1") + element("p_center", "0.5 0.5 0.5") +
                 "</Infos>\n")
    return text.encode() + b"".join(txf_set(t, 1) for t in sets)


def listing(lines):
    text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\n<p3d>\n"
    return (text + "".join(line + "\n" for line in lines) + "</p3d>\n").encode()


def write(kind, name, data):
    folder = os.path.join(CORPUS, kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    for kind in ("txfc", "txf", "p3d"):
        shutil.rmtree(os.path.join(CORPUS, kind), ignore_errors=True)

    with open(os.path.join(ROOT, "samples", "sample.txfc"), "rb") as sample:
        write("txfc", "sample.txfc", sample.read())
    write("txfc", "clouds.txfc", small_txfc([0, 1, 2], [0, 1]))
    write("txfc", "no-clouds.txfc", small_txfc([], []))
    write("txfc", "leafless-only.txfc", small_txfc([], [0, 1]))
    # 89 levels repeat the 16 vertices of the leafless run 88 times, 32 times the 44 cloud vertices;
    # a base scale of 0 keeps the lodBase of so many levels within 32 bits
    write("txfc", "repeated-run.txfc", small_txfc([0] * 89, [0, 2], 0.0))
    write("txfc", "repeated-run-past-budget.txfc", small_txfc([0] * 90, [0, 2], 0.0))

    write("txf", "format-line.txf", b"<?txf_version='0.91'?>\n")
    write("txf", "model.txf", txf([(1, "bark.png")], [1]))
    write("txf", "two-sets-one-image.txf", txf([(1, "bark.png"), (2, "./bark.png")], [1, 2], infos=False))
    write("txf", "repeated-names.txf", txf([(n, "leaf.png") for n in range(1, 6)], [1, 5]))

    lister = os.path.join(build, "tools", "arborpack-list")
    sample = subprocess.run([lister, os.path.join(ROOT, "samples", "sample.verdalis")], check=True,
                            stdout=subprocess.PIPE).stdout
    write("p3d", "sample.listing", sample)
    write("p3d", "txf-after-images.listing",
          listing(["<dir>textures</dir>", "<file>textures/bark.png</file>", "<file>fake.txf</file>",
                   "<file>models/tree.txf</file>"]))
    write("p3d", "txfc.listing", listing(["<file>tree.TXF</file>", "<file>leaf &amp; stem &#233;.txfc2</file>"]))
    write("p3d", "repeated-entry.listing", listing(["<file>a.txf</file>"] * 4 + ["<file>b.txfc2</file>"]))
    write("p3d", "spelt-entry.listing",
          listing(["<file>" + name + "</file>"
                   for name in ("./a.txf", "a.txf", "sub/../a.txf", ".\\a.txf", "././b.txfc2", "b.txfc2")]))
    print("wrote", ", ".join(os.path.join(CORPUS, k) for k in ("txfc", "txf", "p3d")))


if __name__ == "__main__":
    main()
