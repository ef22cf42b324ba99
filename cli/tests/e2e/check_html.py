"""Reads the HTML reports that cli_export_e2e_test exported with outside tools:
a strict HTML5 parse (html5lib), the page's safety rules (no script, no event
attribute, only in-page, data:image/png and https links, the CSP meta, the
style sheet's size), the masked paths, the embedded screenshot against its
file and record, and a screenshot by headless Chromium that must not be blank.

Usage: check_html.py OUT_DIR
"""
import base64
import glob
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

import html5lib

out = sys.argv[1]
CSP = ('<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; style-src \'unsafe-inline\'; '
       'img-src data:; base-uri \'none\'; form-action \'none\'">\n')


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def folded(text):
    if text.startswith("\\\\?\\"):
        text = text[4:]
    return text.replace("/", "\\").lower()


def check_page(tag, raw, paths, doc):
    text = raw.decode("utf-8")
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    try:
        tree = parser.parse(raw, transport_encoding="utf-8")
    except Exception as e:  # html5lib raises ParseError on the first fault
        fail(f"{tag}.html: strict HTML5 parse: {e!r}")
    if CSP.encode() not in raw:
        fail(f"{tag}.html: the CSP meta is not there byte for byte")
    styles = tree.findall(".//style")
    if len(styles) != 1 or len(styles[0].text.encode("utf-8")) != 5251:
        fail(f"{tag}.html: style sheet {[len(s.text.encode()) for s in styles]} bytes, not one of 5,251")
    for element in tree.iter():
        if not isinstance(element.tag, str):
            continue
        if element.tag in ("script", "iframe", "object", "embed", "link", "base", "form"):
            fail(f"{tag}.html: element {element.tag}")
        for name, value in element.attrib.items():
            if name.lower().startswith("on"):
                fail(f"{tag}.html: event attribute {name}")
            if name in ("src", "href"):
                if value.startswith("#"):
                    continue
                if name == "src" and element.tag == "img" and re.fullmatch(r"data:image/png;base64,[A-Za-z0-9+/]*=*", value):
                    continue
                if name == "href" and element.tag == "a" and value.startswith("https://") \
                        and element.attrib.get("rel") == "noopener noreferrer":
                    continue
                fail(f"{tag}.html: {name}={value[:80]!r} on {element.tag}")
    # Every in-page link names an element of the page.
    ids = {e.attrib["id"] for e in tree.iter() if isinstance(e.tag, str) and "id" in e.attrib}
    for a in tree.iter("a"):
        href = a.attrib.get("href", "")
        if href.startswith("#") and href[1:] not in ids:
            fail(f"{tag}.html: link {href} to nothing")
    page = folded(text)
    for hidden in paths["hidden"]:
        if hidden and folded(hidden) in page:
            fail(f"{tag}.html: shows {hidden}")
    shown = "".join(tree.itertext())
    for placeholder in paths["placeholders"]:
        if placeholder not in shown:
            fail(f"{tag}.html: placeholder {placeholder} not shown")
    # Hostile texts are shown as text, not as markup.
    if tag in ("hostile", "tampered"):
        if "<b>\"q\" 'a' &" not in shown:
            fail(f"{tag}.html: the hostile title is not shown as text")
    # One row per test in the tests panel, in the document's group order.
    panel = [e for e in tree.iter("div") if e.attrib.get("id") == "tests"][0]
    rows = [r for r in panel.iter("tr") if r.find("td") is not None and r.attrib.get("class") != "detail"]
    names = [r.findall("td")[1].find("span").text for r in rows]
    groups = []
    for t in doc["tests"]:
        if t["group"] not in groups:
            groups.append(t["group"])
    expected = [t["test"] for g in groups for t in doc["tests"] if t["group"] == g]
    if names != expected:
        fail(f"{tag}.html: test rows {names} against {expected}")
    return tree


def check_embedded(tree, png_path, doc):
    images = [i for i in tree.iter("img")]
    if len(images) != 1:
        fail(f"hostile.html: {len(images)} images")
    data = base64.b64decode(images[0].attrib["src"].split(",", 1)[1], validate=True)
    file_bytes = open(png_path, "rb").read()
    if data != file_bytes:
        fail("hostile.html: the embedded picture is not the file")
    recorded = [e for t in doc["tests"] for e in t["evidence"] if e.get("kind") == "image"][0]
    if hashlib.sha256(data).hexdigest() != recorded["sha256"]:
        fail("hostile.html: the embedded picture's SHA-256 is not the recorded one")


def png_pixels(path):
    """Width, height, channels and rows of an 8-bit RGB or RGBA PNG."""
    raw = open(path, "rb").read()
    if raw[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path}: not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(raw):
        length, kind = struct.unpack(">I4s", raw[pos:pos + 8])
        body = raw[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                fail(f"{path}: PNG of depth {depth}, colour type {colour}")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    data = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = data[y * (stride + 1)]
        line = bytearray(data[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def check_screenshot(tag):
    html = os.path.abspath(f"{out}/{tag}.html")
    shot = os.path.abspath(f"{out}/{tag}.screenshot.png")
    if os.path.exists(shot):
        os.remove(shot)
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                        f"--user-data-dir={profile}", "--window-size=1200,2400", f"--screenshot={shot}",
                        "file://" + html], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    if not os.path.exists(shot):
        fail(f"{tag}: Chromium wrote no screenshot")
    width, height, channels, rows = png_pixels(shot)
    background = rows[0][:3]
    colours, differing = set(), 0
    for row in rows[::4]:
        for x in range(0, width * channels, channels * 4):
            pixel = row[x:x + 3]
            colours.add(pixel)
            if pixel != background:
                differing += 1
    sampled = (len(rows[::4])) * len(range(0, width * channels, channels * 4))
    # A page with panels and text: many colours and a good part not background.
    if len(colours) < 16 or differing < sampled // 10:
        fail(f"{tag}: the screenshot looks blank ({len(colours)} colours, {differing} of {sampled} pixels drawn)")
    print(f"{tag}.screenshot.png: {width}x{height}, {len(colours)} colours, {differing}/{sampled} drawn")


for path in sorted(glob.glob(f"{out}/*.html")):
    tag = os.path.basename(path)[:-len(".html")]
    doc = json.load(open(f"{out}/{tag}.run.json", encoding="utf-8"))
    paths = json.load(open(f"{out}/{tag}.paths.json", encoding="utf-8"))
    tree = check_page(tag, open(path, "rb").read(), paths, doc)
    if tag == "hostile":
        check_embedded(tree, f"{out}/hostile.editor.png", doc)
    print(f"{tag}.html: parsed strictly, safe, masked")
for tag in ("hostile", "crash"):
    check_screenshot(tag)
