#!/usr/bin/python3
"""Makes the font files the GUI's tests put into the test Wine prefix: the
DejaVu faces and Symbola under the Windows Latin and symbol file names, and
Japanese collections built from Noto Sans CJK and IPAGothic whose faces are
renamed to the families the program looks for. They are test-only copies,
made at test time: never committed, never shipped. The Japanese faces are cut
down to the kana and to the characters of the project's texts, so they are
small and quick to make.

The texts are those of every folder whose words can reach the window: the
program's own (app, ui), the core, command line, runner and suite messages
the window passes on, and the documents compiled in as bytes (the terms of
use, the licence inventory and the licence texts). Any further folder given
is read as well.

usage: make_test_fonts.py OUT_FOLDER [SOURCE_FOLDER...]
"""
import os
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

DEJAVU = "/usr/share/fonts/truetype/dejavu"
SYMBOLA = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"
NOTO_REGULAR = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
NOTO_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
IPA = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"


TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Folders of the tree whose texts the window can show.
TEXT_FOLDERS = ("app", "ui", "core", "cli", "runner", "suite", "third_party", "tests/plugins")
# Sources, and the documents compiled in as bytes.
TEXT_FILES = (".cpp", ".h", ".txt", ".json")


def wanted_characters(folders):
    chars = set(range(0x20, 0x7F)) | set(range(0x3000, 0x3100)) | set(range(0xFF00, 0xFFF0))
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in files:
                if not name.endswith(TEXT_FILES):
                    continue
                with open(os.path.join(root, name), encoding="utf-8", errors="ignore") as f:
                    chars |= {ord(c) for c in f.read() if ord(c) >= 0x80}
    return sorted(chars)


def face(path, number, chars, family, subfamily):
    font = TTFont(path, fontNumber=number) if path.endswith(".ttc") else TTFont(path)
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.layout_features = ["*"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=chars)
    subsetter.subset(font)
    names = font["name"]
    names.names = []
    postscript = (family + "-" + subfamily).replace(" ", "")
    for name_id, text in ((1, family), (2, subfamily), (4, family + " " + subfamily), (6, postscript),
                          (16, family), (17, subfamily)):
        names.setName(text, name_id, 3, 1, 0x409)
    return font


def collection(path, faces):
    c = TTCollection()
    c.fonts = faces
    c.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    chars = wanted_characters([os.path.join(TOP, f) for f in TEXT_FOLDERS] + sys.argv[2:])
    for target, source in (("segoeui.ttf", "DejaVuSans.ttf"), ("segoeuib.ttf", "DejaVuSans-Bold.ttf"),
                           ("consola.ttf", "DejaVuSansMono.ttf")):
        shutil.copyfile(os.path.join(DEJAVU, source), os.path.join(out, target))
    shutil.copyfile(SYMBOLA, os.path.join(out, "seguisym.ttf"))
    # The wanted "Regular" face is the second of its collection.
    collection(os.path.join(out, "YuGothR.ttc"), [face(IPA, 0, chars, "Yu Gothic UI", "Semilight"),
                                                  face(NOTO_REGULAR, 0, chars, "Yu Gothic UI", "Regular")])
    collection(os.path.join(out, "YuGothM.ttc"), [face(IPA, 0, chars, "Yu Gothic UI", "Medium")])
    collection(os.path.join(out, "YuGothB.ttc"), [face(NOTO_BOLD, 0, chars, "Yu Gothic UI", "Bold")])
    collection(os.path.join(out, "meiryo.ttc"), [face(IPA, 0, chars, "Meiryo UI", "Regular")])
    collection(os.path.join(out, "meiryob.ttc"), [face(NOTO_BOLD, 0, chars, "Meiryo UI", "Bold")])
    collection(os.path.join(out, "msgothic.ttc"), [face(IPA, 0, chars, "MS UI Gothic", "Regular")])


if __name__ == "__main__":
    main()
