# Test sheets end to end: real `quarnel-cli run` runs under Wine (QuarnelGain,
# QuarnelUnwrittenOutput) write new sheet-xlsx workbooks and fill copies of a
# user's test sheet; `quarnel-cli export` does the same from the stored runs.
# The user's sheet is made here (openpyxl writes it, LibreOffice saves it
# again), variants of it with zipfile; every file Quarnel writes is then read
# by outside readers: Python's zipfile and struct, openpyxl, and LibreOffice
# (recalculating on load) converting to CSV.
#   sheets_e2e.py <build folder>
import csv
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import zipfile

import openpyxl

BUILD = os.path.abspath(sys.argv[1])
ROOT = os.path.join(BUILD, "test-tmp", "sheets-e2e")
WINE = os.path.join(BUILD, "wine-run.sh")
CLI = os.path.join(BUILD, "bin", "quarnel-cli.exe")
FAILURES = []


def win(path):
    return "Z:" + path.replace("/", "\\")


def fail(message):
    FAILURES.append(message)
    print("FAIL:", message, flush=True)


def check(condition, message):
    if not condition:
        fail(message)
    return condition


def cli(*args):
    r = subprocess.run([WINE, CLI, *args], capture_output=True, timeout=900)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# ---- LibreOffice, with a profile of its own that recalculates on load ----
PROFILE = os.path.join(ROOT, "lo-profile")


def soffice(*args):
    os.makedirs(os.path.join(PROFILE, "user"), exist_ok=True)
    xcu = os.path.join(PROFILE, "user", "registrymodifications.xcu")
    if not os.path.exists(xcu):
        with open(xcu, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                    'xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
                    '<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" '
                    'oor:op="fuse"><value>0</value></prop></item>\n</oor:items>\n')
    r = subprocess.run(["soffice", "-env:UserInstallation=file://" + PROFILE, "--headless", *args],
                       capture_output=True, timeout=600)
    return r.returncode


def lo_csv(xlsx, tag):
    """Every sheet of the workbook as CSV rows, read by LibreOffice: {sheet: rows}."""
    out = os.path.join(ROOT, "csv-" + tag)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    soffice("--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
            "--outdir", out, xlsx)
    stem = os.path.splitext(os.path.basename(xlsx))[0]
    sheets = {}
    for name in os.listdir(out):
        if name.startswith(stem) and name.endswith(".csv"):
            sheet = name[len(stem):-4].lstrip("-") or "?"
            with open(os.path.join(out, name), encoding="utf-8", newline="") as f:
                sheets[sheet] = list(csv.reader(f))
    return sheets


# ---- what a run's results become on a sheet ----
def sheet_values(doc):
    """{sheet id: (value, memo start)} for every non-reference result, first one per id."""
    rows = {}
    for r in doc["results"]:
        v = r["verdict"]
        if v == "reference" or r["sheet_id"] in rows:
            continue
        value = {"pass": "合格", "fail": "不合格", "crashed": "不合格", "not_run": "未実施"}.get(v, "")
        prefix = ""
        if v == "crashed":
            prefix = "固まった: " if r["code"] == "hung" else "落ちた: "
        elif value == "":
            prefix = "警告（結果は人が決める）: "
        rows[r["sheet_id"]] = (value, prefix + r["message"])
    return rows


def run_json(data, run_id):
    import json
    with open(os.path.join(data, "runs", run_id, "run.json"), encoding="utf-8") as f:
        return json.load(f)


def new_runs(data, before):
    return sorted(set(os.listdir(os.path.join(data, "runs"))) - before)


# ---- the user's sheet ----
CHECK_ROWS = [
    # (ID cell, 対象, 結果, memo, what the fill does without --overwrite)
    ("LOAD-07", None, None, None, "write"),
    (" LOAD-09 ", None, None, None, "write"),
    ("load-07", None, None, None, "none"),
    ("ＬＯＡＤ-07", None, None, None, "none"),
    ("LOAD-09", None, None, "確認済み", "skip_filled"),
    ("LOAD-07", None, None, "=A9", "skip_formula"),
    ("LOAD-09", "対象外", None, None, "skip_not_applicable"),
    ("LOAD-12", None, None, None, "write"),
    ("DIST-02", None, "合格", None, "skip_filled"),
    ("SYS-99", None, None, None, "none"),
]
FIRST_DATA_ROW = 4


def make_user_sheet(path, header_row=3, tag="user"):
    from openpyxl.worksheet.datavalidation import DataValidation
    wb = openpyxl.Workbook()
    cover = wb.active
    cover.title = "表紙"
    cover["A1"] = "オーディオプラグイン テストシート"
    cover.merge_cells("A1:F1")
    cover["A3"] = "対象: QuarnelGain"
    s = wb.create_sheet("チェック表")
    s["A1"] = "確認の一覧"
    s.merge_cells("A1:F1")
    for i, h in enumerate(["ID", "項目", "重要度", "対象", "結果", "メモ（理由・証跡）"], 1):
        s.cell(header_row, i, h)
    for n, (ident, scope, result, memo, _) in enumerate(CHECK_ROWS):
        row = header_row + 1 + n
        s.cell(row, 1, ident)
        s.cell(row, 2, "項目 " + str(n))
        if scope:
            s.cell(row, 4, scope)
        if result:
            s.cell(row, 5, result)
        if memo:
            s.cell(row, 6, memo.replace("A9", "A" + str(row)))
    last = header_row + len(CHECK_ROWS)
    dv = DataValidation(type="list", formula1='"合格,不合格,対象外,未実施"', allow_blank=True)
    s.add_data_validation(dv)
    dv.add(f"E{header_row + 1}:E{last + 20}")
    t = wb.create_sheet("集計")
    for i, word in enumerate(["合格", "不合格", "未実施"], 1):
        t.cell(i, 1, word)
        t.cell(i, 2, f'=COUNTIF(チェック表!E:E,"{word}")')
    raw = os.path.join(ROOT, tag + ".openpyxl.xlsx")
    wb.save(raw)
    # openpyxl writes no rich text: make the item text of the first row a
    # shared string of two formatted runs before LibreOffice saves it again.
    rich = os.path.join(ROOT, tag + ".rich.xlsx")
    with zipfile.ZipFile(raw) as src, zipfile.ZipFile(rich, "w", zipfile.ZIP_DEFLATED) as out:
        for info in src.infolist():
            data = src.read(info.filename)
            if info.filename == "xl/sharedStrings.xml":
                data = data.replace("<si><t>項目 0</t></si>".encode(),
                                    "<si><r><t>項目</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> 0</t></r></si>".encode())
            out.writestr(info, data)
    outdir = os.path.join(ROOT, "lo-" + tag)
    shutil.rmtree(outdir, ignore_errors=True)
    soffice("--convert-to", "xlsx:Calc Office Open XML", "--outdir", outdir, rich)
    shutil.move(os.path.join(outdir, tag + ".rich.xlsx"), path)
    return path


# ---- raw ZIP records ----
def raw_records(path):
    """{name: (local record bytes, central record without its offset)} read with struct."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.rfind(b"PK\x05\x06")
    _, _, _, count, total, csize, coffset, clen = struct.unpack("<IHHHHIIH", data[end:end + 22])
    records = {}
    at = coffset
    for _ in range(total):
        (sig, made, need, flags, method, time, date, crc, comp, unc, nlen, xlen, mlen, disk, iattr, xattr,
         local) = struct.unpack("<IHHHHHHIIIHHHHHII", data[at:at + 46])
        name = data[at + 46:at + 46 + nlen].decode("utf-8", "surrogateescape")
        central = data[at:at + 42] + data[at + 46:at + 46 + nlen + xlen + mlen]
        lnlen, lxlen = struct.unpack("<HH", data[local + 26:local + 30])
        stop = local + 30 + lnlen + lxlen + comp
        lflags = struct.unpack("<H", data[local + 6:local + 8])[0]
        if lflags & 8:
            stop += 16 if data[stop:stop + 4] == b"PK\x07\x08" else 12
        records[name] = (data[local:stop], central)
        at += 46 + nlen + xlen + mlen
    return records


def check_new_workbook(path, doc, tag):
    """A new sheet-xlsx workbook against the run's document."""
    with open(path, "rb") as f:
        data = f.read()
    names = ["[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
             "xl/worksheets/sheet1.xml", "xl/styles.xml"]
    z = zipfile.ZipFile(path)
    check(z.testzip() is None, f"{tag}: testzip")
    check([i.filename for i in z.infolist()] == names, f"{tag}: entries {[i.filename for i in z.infolist()]}")
    at = 0
    for i in z.infolist():
        sig, need, flags, method, time, date, crc, comp, unc, nlen, xlen = struct.unpack("<IHHHHHIIIHH", data[at:at + 30])
        check((sig, need, flags, method, time, date, xlen) == (0x04034B50, 20, 0, 8, 0, 0x21, 0),
              f"{tag}: local header of {i.filename}")
        check((crc, comp, unc) == (i.CRC, i.compress_size, i.file_size), f"{tag}: sizes of {i.filename}")
        check(i.create_version == 20 and i.create_system == 0 and i.external_attr == 0 and i.header_offset == at,
              f"{tag}: central record of {i.filename}")
        at += 30 + nlen + comp
    end = data[-22:]
    sig, disk, cdisk, here, total, csize, coffset, clen = struct.unpack("<IHHHHIIH", end)
    check((sig, disk, cdisk, here, total, coffset + csize, clen) == (0x06054B50, 0, 0, 6, 6, len(data) - 22, 0),
          f"{tag}: end record")
    check(coffset == at, f"{tag}: central directory right after the entries")

    values = sheet_values(doc)
    wb = openpyxl.load_workbook(path)
    check(wb.sheetnames == ["テストシート"], f"{tag}: sheets {wb.sheetnames}")
    ws = wb["テストシート"]
    check(ws.freeze_panes == "A6", f"{tag}: frozen pane {ws.freeze_panes}")
    check(ws.auto_filter.ref == f"A5:G{ws.max_row}", f"{tag}: filter {ws.auto_filter.ref}")
    dvs = ws.data_validations.dataValidation
    check(len(dvs) == 1 and dvs[0].type == "list" and dvs[0].formula1 == '"合格,不合格,対象外,未実施"'
          and str(dvs[0].sqref) == f"F6:F{ws.max_row}", f"{tag}: validation")
    widths = [ws.column_dimensions[c].width for c in "ABCDEFG"]
    check(widths == [11, 14, 12, 60, 18, 10, 70], f"{tag}: widths {widths}")
    check([ws.cell(5, c).value for c in range(1, 8)] ==
          ["ID", "カテゴリ", "重要度", "項目", "Quarnel での扱い", "結果", "メモ（理由・証跡）"], f"{tag}: header")
    check(ws["A1"].value == "Plugin Quarnel の結果（オーディオプラグインテストシート v1.2 の項目）", f"{tag}: title")
    check(doc["run"]["id"] in ws["A3"].value, f"{tag}: run line {ws['A3'].value}")
    for row in range(6, ws.max_row + 1):
        ident = ws.cell(row, 1).value
        value, memo = values.get(ident, (None, None))
        got_value, got_memo = ws.cell(row, 6).value, ws.cell(row, 7).value
        if value is None:
            check(got_value is None and got_memo is None, f"{tag}: {ident} has no result but {got_value!r}")
        else:
            check((got_value or "") == value and got_memo.startswith(memo) and " / Quarnel " in got_memo,
                  f"{tag}: {ident}: {got_value!r} {got_memo!r}, expected {value!r} {memo!r}")

    catalogue = [ws.cell(r, 1).value for r in range(6, 171)]
    extras = [i for i in values if i not in catalogue]
    sheets = lo_csv(path, tag)
    rows = sheets.get("テストシート") or next(iter(sheets.values()), [])
    check(len(rows) == 170 + len(extras), f"{tag}: LibreOffice rows {len(rows)}, extras {extras}")
    check([r[0] for r in rows[5:170]] == catalogue and catalogue[0] == "LOAD-01" and catalogue[-1] == "SELL-13"
          and len(set(catalogue)) == 165, f"{tag}: catalogue in LibreOffice")
    for r in rows[5:]:
        if r and r[0] in values:
            value, memo = values[r[0]]
            check(r[5] == value and r[6].startswith(memo), f"{tag}: LibreOffice {r[0]}: {r[5]!r} {r[6][:40]!r}")
    return data


def find_check_rows(ws):
    """The 結果 and memo columns and the data rows of the check sheet."""
    for row in range(1, 12):
        words = [str(ws.cell(row, c).value or "").strip() for c in range(1, 8)]
        if "ID" in words and "結果" in words:
            return row, words.index("結果") + 1, words.index("メモ（理由・証跡）") + 1
    return None, None, None


def check_filled(original, copy, doc, tag, overwrite=False, edited=("xl/worksheets/sheet2.xml",)):
    values = sheet_values(doc)
    a, b = raw_records(original), raw_records(copy)
    check(list(a) == list(b), f"{tag}: entry names {list(a)} → {list(b)}")
    for name in a:
        if name in edited or name == "xl/workbook.xml":
            continue
        check(a[name] == b.get(name), f"{tag}: {name} changed")
    wb_orig = openpyxl.load_workbook(original)
    wb = openpyxl.load_workbook(copy)
    check(wb.sheetnames == wb_orig.sheetnames, f"{tag}: sheets {wb.sheetnames}")
    for name in wb.sheetnames:
        check(sorted(map(str, wb[name].merged_cells.ranges)) == sorted(map(str, wb_orig[name].merged_cells.ranges)),
              f"{tag}: merges of {name}")
        check(len(wb[name].data_validations.dataValidation) == len(wb_orig[name].data_validations.dataValidation),
              f"{tag}: validations of {name}")
    ws, wo = wb["チェック表"], wb_orig["チェック表"]
    header, rc, mc = find_check_rows(ws)
    check(header is not None, f"{tag}: no header in the copy")
    for n, (ident, scope, result, memo, action) in enumerate(CHECK_ROWS):
        row = header + 1 + n
        key = ident.strip()
        got = (ws.cell(row, rc).value, ws.cell(row, mc).value)
        before = (wo.cell(row, rc).value, wo.cell(row, mc).value)
        if action == "skip_filled" and overwrite:
            action = "write"
        if action == "write" and key in values:
            value, text = values[key]
            check((got[0] or "") == value and got[1].startswith(text), f"{tag}: row {row} {key}: {got}")
        else:
            check(got == before, f"{tag}: row {row} {key} changed: {before} → {got}")
    for row in range(1, 4):
        check(str(ws_formula(wb, "集計", row)).startswith("=COUNTIF("), f"{tag}: summary formula {row}")
    check(ws.cell(header + 6, mc).value == f"=A{header + 6}", f"{tag}: formula row kept")
    return wb


def ws_formula(wb, sheet, row):
    return wb[sheet].cell(row, 2).value


def check_counts(copy, tag):
    """LibreOffice recalculates on load: the summary counts the written 結果 cells."""
    sheets = lo_csv(copy, tag)
    check_rows = sheets.get("チェック表", [])
    summary = sheets.get("集計", [])
    header = next((i for i, r in enumerate(check_rows) if "ID" in r and "結果" in r), None)
    if not check(header is not None and len(summary) >= 3, f"{tag}: LibreOffice sheets {list(sheets)}"):
        return
    col = check_rows[header].index("結果")
    counts = {w: sum(1 for r in check_rows[header + 1:] if len(r) > col and r[col] == w) for w in ("合格", "不合格", "未実施")}
    for r in summary[:3]:
        check(int(r[1]) == counts[r[0]], f"{tag}: LibreOffice counts {r} against {counts}")
    return counts


def variant(src, dst, change):
    """A copy of the workbook made with zipfile; `change(name, data)` gives the new bytes (None drops nothing)."""
    with zipfile.ZipFile(src) as z, zipfile.ZipFile(dst, "w") as out:
        for info in z.infolist():
            data = change(info, z.read(info.filename))
            out.writestr(info, data)
    return dst


def prefixed(xml):
    text = xml.decode("utf-8")
    text = re.sub(r"<(/?)(?!\?)([A-Za-z][\w.]*)([\s/>])", lambda m: f"<{m.group(1)}x:{m.group(2)}{m.group(3)}"
                  if ":" not in m.group(2) else m.group(0), text)
    text = text.replace('xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"',
                        'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"', 1)
    return text.encode("utf-8")


def single_quoted(xml):
    return re.sub(rb'="([^"\'<]*)"', rb"='\1'", xml)


def main():
    shutil.rmtree(ROOT, ignore_errors=True)
    os.makedirs(ROOT)
    data = os.path.join(ROOT, "データ 1")
    os.makedirs(os.path.join(data, "runs"))
    D = win(data)
    user = make_user_sheet(os.path.join(ROOT, "チェック 表.xlsx"))
    user_hash = sha256(user)
    check(zipfile.ZipFile(user).testzip() is None, "user sheet readable")

    # One real run: a new workbook and a filled copy of the user's sheet.
    new_from_run = os.path.join(ROOT, "new-run.xlsx")
    filled_by_run = os.path.join(ROOT, "filled-run.xlsx")
    before = set(os.listdir(os.path.join(data, "runs")))
    code, out, err = cli("run", win(os.path.join(BUILD, "plugins", "QuarnelGain.vst3")), "--no-container", "--yes",
                         "--data-dir", D, "--only", "load.block-sizes", "--only", "load.speed",
                         "--sheet-xlsx", win(new_from_run), "--sheet", win(user), "--sheet-out", win(filled_by_run))
    runs = new_runs(data, before)
    if not check(code == 0 and len(runs) == 1, f"gain run exit {code}: {err[-3000:]}"):
        return
    gain_id = runs[0]
    doc = run_json(data, gain_id)
    plan_at = err.find("テストシートに書く計画（シート: チェック表）:")
    check(plan_at >= 0, f"run: plan on standard error: {err[-2000:]}")
    check("テストシートに書きました（" in out, f"run: confirmation: {out[-500:]}")
    check(sha256(user) == user_hash, "run changed the user's sheet")

    # export gives the same bytes, twice.
    exported = []
    for n in range(2):
        path = os.path.join(ROOT, f"new-export-{n}.xlsx")
        code, out, err = cli("export", gain_id, "--format", "sheet-xlsx", "--out", win(path), "--data-dir", D)
        check(code == 0 and out.startswith("書き出しました（sheet-xlsx、実行 " + gain_id), f"export sheet-xlsx: {code} {out} {err}")
        exported.append(path)
    with open(new_from_run, "rb") as f:
        run_bytes = f.read()
    for path in exported:
        with open(path, "rb") as f:
            check(f.read() == run_bytes, f"{path} differs from the run's workbook")
    check_new_workbook(new_from_run, doc, "gain new")
    code, out, err = cli("export", gain_id, "--format", "sheet-xlsx", "--data-dir", D)
    check(code == 3 and "--format sheet-xlsx には、--out で書く先が要ります" in err and out == "", "sheet-xlsx to stdout")

    # The filled copy of the run against the same fill by export.
    check_filled(user, filled_by_run, doc, "run fill")
    counts = check_counts(filled_by_run, "run fill")
    check(counts is not None and counts["合格"] >= 2, f"run fill counts {counts}")
    exported_fill = os.path.join(ROOT, "filled-export.xlsx")
    code, out, err = cli("export", gain_id, "--format", "xlsx", "--sheet", win(user), "--out", win(exported_fill),
                         "--data-dir", D)
    check(code == 0 and re.fullmatch(r"テストシートに書きました（\d+ 行、実行 " + gain_id + r"）: .*\n", out) is not None,
          f"export xlsx: {code} {out} {err}")
    check(err.startswith("テストシートに書く計画（シート: チェック表）:\n"), f"export plan: {err}")
    # The sheet's rows whose ids no catalogue knows are named, never written.
    check("  シートの行の ID で、どのカタログにもないもの（書かない。打ち間違いかもしれない）: 2（load-07、SYS-99）\n" in err,
          f"unknown ids line: {err}")
    values = sheet_values(doc)
    planned = [(a, i.strip()) for i, _, _, _, a in CHECK_ROWS if i.strip() in values]
    skipped = {a: sum(1 for x, _ in planned if x == a) for a in ("skip_filled", "skip_formula", "skip_not_applicable")}
    line = (f"  書かない行: 入っている {skipped['skip_filled']}・式 {skipped['skip_formula']}・"
            f"シートで対象外 {skipped['skip_not_applicable']}\n")
    check(line in err, f"export plan line {line!r}: {err}")
    check(("  2 か所以上にある ID（全部に書く）: " in err) == any(sum(1 for _, k in planned if k == key) > 1 for _, key in planned),
          f"duplicates line: {err}")
    with open(exported_fill, "rb") as f, open(filled_by_run, "rb") as g:
        check(f.read() == g.read(), "run and export fill give the same bytes")

    # Dry run: the plan and nothing written; overwrite writes the filled rows.
    code, out, err = cli("export", gain_id, "--format", "xlsx", "--sheet", win(user), "--dry-run", "--data-dir", D)
    check(code == 0 and out == f"書いていません（--dry-run。実行 {gain_id}）。\n" and err.startswith("テストシートに書く計画"),
          f"dry run: {code} {out} {err}")
    over = os.path.join(ROOT, "filled-overwrite.xlsx")
    code, out, err = cli("export", gain_id, "--format", "xlsx", "--sheet", win(user), "--out", win(over), "--overwrite",
                         "--data-dir", D)
    check(code == 0 and f"  そのうち、入っていた行に上書きする: {skipped['skip_filled']}\n" in err, f"overwrite: {code} {err}")
    check_filled(user, over, doc, "overwrite", overwrite=True)

    # The output may never be the sheet itself, nor the store's own files.
    link = os.path.join(ROOT, "link.xlsx")
    os.link(user, link)
    for target in [win(user).upper(), win(user).replace("\\", "/"), win(link), win(os.path.join(data, "quarnel.db"))]:
        code, out, err = cli("export", gain_id, "--format", "xlsx", "--sheet", win(user), "--out", target, "--data-dir", D)
        check(code == 3 and ("元のテストシートと同じファイルです" in err or "履歴のデータベースか保存した実行の記録です" in err),
              f"same file {target}: {code} {err}")
    check(sha256(user) == user_hash, "the user's sheet changed")

    # A failing plug-in: 不合格 in the new workbook and in the copy.
    before = set(os.listdir(os.path.join(data, "runs")))
    unwritten_new = os.path.join(ROOT, "unwritten-new.xlsx")
    code, out, err = cli("run", win(os.path.join(BUILD, "plugins", "QuarnelUnwrittenOutput.vst3")), "--no-container",
                         "--yes", "--data-dir", D, "--only", "load.block-sizes", "--sheet-xlsx", win(unwritten_new))
    runs = new_runs(data, before)
    if check(code == 1 and len(runs) == 1, f"unwritten run exit {code}: {err[-2000:]}"):
        udoc = run_json(data, runs[0])
        check(sheet_values(udoc).get("LOAD-07", ("",))[0] == "不合格", "unwritten LOAD-07")
        check_new_workbook(unwritten_new, udoc, "unwritten new")
        ufill = os.path.join(ROOT, "unwritten-fill.xlsx")
        code, out, err = cli("export", runs[0], "--format", "xlsx", "--sheet", win(user), "--out", win(ufill), "--data-dir", D)
        check(code == 0, f"unwritten fill {code} {err}")
        check_filled(user, ufill, udoc, "unwritten fill")
        c = check_counts(ufill, "unwritten fill")
        check(c is not None and c["不合格"] >= 1, f"unwritten counts {c}")

    # Variants neither openpyxl nor LibreOffice writes.
    def fill_variant(name, path, **kw):
        outp = path[:-5] + ".filled.xlsx"
        code, out, err = cli("export", gain_id, "--format", "xlsx", "--sheet", win(path), "--out", win(outp), "--data-dir", D)
        if check(code == 0, f"{name}: {code} {err[-1500:]}"):
            check_filled(path, outp, doc, name, **kw)
        return outp

    sheet2 = "xl/worksheets/sheet2.xml"
    fill_variant("stored", variant(user, os.path.join(ROOT, "v-stored.xlsx"),
                                   lambda i, d: (setattr(i, "compress_type", zipfile.ZIP_STORED), d)[1]))
    fill_variant("bom", variant(user, os.path.join(ROOT, "v-bom.xlsx"),
                                lambda i, d: b"\xef\xbb\xbf" + d if i.filename == sheet2 else d))
    pre = fill_variant("x prefixes", variant(user, os.path.join(ROOT, "v-prefix.xlsx"),
                                             lambda i, d: prefixed(d) if i.filename in (sheet2, "xl/workbook.xml") else d))
    with zipfile.ZipFile(pre) as z:
        check(b'<x:calcPr ' in z.read("xl/workbook.xml") and b"fullCalcOnLoad=\"1\"" in z.read("xl/workbook.xml"),
              "x prefixes: calcPr")
        check(b'<x:c r="E5" ' in z.read(sheet2) or b"<x:c r=\"E5\"" in z.read(sheet2), "x prefixes: new cells prefixed")
    check_counts(pre, "x prefixes")
    fill_variant("single quotes", variant(user, os.path.join(ROOT, "v-quotes.xlsx"),
                                          lambda i, d: single_quoted(d) if i.filename in (sheet2, "xl/workbook.xml") else d))
    nocalc = fill_variant("no calcPr", variant(user, os.path.join(ROOT, "v-nocalc.xlsx"),
                                               lambda i, d: re.sub(rb"<calcPr[^>]*/>", b"", d)
                                               if i.filename == "xl/workbook.xml" else d))
    with zipfile.ZipFile(nocalc) as z:
        check(b'<calcPr fullCalcOnLoad="1"/><extLst>' in z.read("xl/workbook.xml"), "no calcPr: inserted before extLst")
    fill_variant("no calcPr, no extLst", variant(user, os.path.join(ROOT, "v-noext.xlsx"),
                                                 lambda i, d: re.sub(rb"<calcPr[^>]*/>|<extLst>.*</extLst>", b"", d)
                                                 if i.filename == "xl/workbook.xml" else d))

    def no_refs(info, d):
        if info.filename != sheet2:
            return d
        # Rows whose cells run from A without a gap lose every r.
        def row(m):
            refs = re.findall(rb'<c r="([A-Z]+)\d+"', m.group(0))
            if refs and all(r == bytes([65 + k]) for k, r in enumerate(refs)):
                return re.sub(rb'<c r="[A-Z]+\d+"', b"<c", m.group(0))
            return m.group(0)
        return re.sub(rb"<row [^>]*>.*?</row>", row, d, flags=re.S)
    fill_variant("cells without r", variant(user, os.path.join(ROOT, "v-nor.xlsx"), no_refs))

    for header_row, found in ((10, True), (11, False)):
        path = make_user_sheet(os.path.join(ROOT, f"header-{header_row}.xlsx"), header_row, f"h{header_row}")
        outp = path[:-5] + ".filled.xlsx"
        code, out, err = cli("export", gain_id, "--format", "xlsx", "--sheet", win(path), "--out", win(outp), "--data-dir", D)
        check(code == 0, f"header {header_row}: {code} {err}")
        if found:
            check_filled(path, outp, doc, f"header {header_row}")
        else:
            check("（確かめるためのシートが見つからない）" in err and "テストシートに書きました（0 行" in out,
                  f"header {header_row}: {err} {out}")
            a, b = raw_records(path), raw_records(outp)
            check(a == {k: v for k, v in b.items()}, "header 11: every entry unchanged")

    # Entry names that would escape a folder: nothing is written from them,
    # the copy carries them unchanged.
    odd = variant(user, os.path.join(ROOT, "v-names.xlsx"), lambda i, d: d)
    with zipfile.ZipFile(odd, "a") as z:
        for name in ["../escape.xml", "C:/drive.xml", "a\\back.xml"]:
            z.writestr(name, b"<x/>")
    oddout = fill_variant("odd names", odd)
    check(not os.path.exists(os.path.join(os.path.dirname(ROOT), "escape.xml")), "an entry was written to disk")
    check(set(raw_records(oddout)) >= {"../escape.xml", "C:/drive.xml", "a\\back.xml"}, "odd names carried")

    # Hostile archives: the message after the prefix, exit 3, no output file.
    def hostile(name, make, message):
        path = os.path.join(ROOT, f"h-{name}.xlsx")
        make(path)
        outp = path + ".out.xlsx"
        code, out, err = cli("export", gain_id, "--format", "xlsx", "--sheet", win(path), "--out", win(outp), "--data-dir", D)
        check(code == 3 and message in err and not os.path.exists(outp), f"hostile {name}: {code} {err[-800:]}")

    with open(user, "rb") as f:
        good = f.read()

    def write(path, data):
        with open(path, "wb") as f:
            f.write(data)

    def patched(data, at, fmt, value):
        data = bytearray(data)
        struct.pack_into(fmt, data, at, value)
        return bytes(data)

    end = good.rfind(b"PK\x05\x06")
    central = struct.unpack("<I", good[end + 16:end + 20])[0]
    P = "テストシートに書けません: "
    hostile("trailing", lambda p: write(p, good + b"x"), P + "zip の終わりの記録が見つからない")
    hostile("zip64", lambda p: write(p, patched(good, end + 10, "<H", 0xFFFF)), P + "ZIP64 の zip は扱わない")
    # A sound workbook written as ZIP64 into a stream (Python's zipfile: ZIP64
    # extra fields and data descriptors of 64-bit sizes): refused as ZIP64,
    # never as damaged.
    def streamed_zip64(p):
        class Unseekable(io.RawIOBase):
            def __init__(self):
                self.data = bytearray()
            def writable(self):
                return True
            def write(self, b):
                self.data += b
                return len(b)
        stream = Unseekable()
        with zipfile.ZipFile(user) as src, zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
            for info in src.infolist():
                with z.open(info.filename, "w", force_zip64=True) as w:
                    w.write(src.read(info.filename))
        write(p, bytes(stream.data))
    hostile("zip64 streamed", streamed_zip64, "のローカルのヘッダーが ZIP64 の形（ZIP64 の zip は扱わない）")
    hostile("volumes", lambda p: write(p, patched(good, end + 4, "<H", 1)), P + "複数の巻に分かれた zip は扱わない")
    hostile("encrypted", lambda p: write(p, patched(good, central + 8, "<H", 1)), "が暗号化されている")
    hostile("method", lambda p: write(p, patched(good, central + 10, "<H", 99)), "の圧縮の方法（99）は扱わない")
    hostile("bad crc", lambda p: write(p, patched(good, central + 16, "<I", 1)), P + "zip の項目「")
    def macro(p):
        variant(user, p, lambda i, d: d)
        with zipfile.ZipFile(p, "a") as z:
            z.writestr("xl/VbaProject.bin", b"x")
    hostile("macro", macro, P + "マクロ入りのブック")

    def bomb(p):
        with zipfile.ZipFile(p, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("_rels/.rels", '<Relationships><Relationship Id="r" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>')
            z.writestr("xl/workbook.xml", "<workbook/>" + " " * (200 << 20))
    hostile("bomb", bomb, "が大きすぎる（展開すると ")

    def too_big(p):
        with open(p, "wb") as f:
            f.truncate((256 << 20) + 1)
    hostile("256 MiB + 1", too_big, "テストシートのファイルが大きすぎます（268435457 バイト。268435456 バイトまで）")
    # Damaged XML in a part that is read: a header cell holding a NUL or a
    # byte that is no UTF-8, a part ill-formed after its rows, a row past the
    # last one a sheet can have (in any width). Refused with exit 3, never read as "no header".
    def damaged(name, part, pattern, replacement, message):
        def change(info, d):
            if info.filename != part:
                return d
            new, n = re.subn(pattern, replacement, d, count=1)
            check(n == 1, f"{name}: nothing to change in {part}")
            return new
        hostile(name, lambda p: variant(user, p, change), message)
    strings = "xl/sharedStrings.xml"
    header_id = rb"(<si><t[^>]*>)ID(</t></si>)"
    damaged("nul header", strings, header_id, lambda m: m.group(1) + b"I\x00D" + m.group(2),
            "XML に使えない制御文字（NUL など）がある")
    damaged("non-utf8 header", strings, header_id, lambda m: m.group(1) + b"ID\xff" + m.group(2),
            "UTF-8 として正しくないバイトがある")
    damaged("ill-formed after rows", sheet2, rb"</sheetData>", b"</sheetData><broken", "タグ「broken")
    damaged("row past the last", sheet2, rb"</sheetData>", b'<row r="1048577"/></sheetData>', "行の番号が正しくない")
    # A row number of ten digits and more is read in full width: 2^32 + 1 is
    # no row 1, nor the row after the last one.
    damaged("row 2^32 + 1", sheet2, rb"</sheetData>", b'<row r="4294967297"/></sheetData>', "行の番号が正しくない")
    # References read as the format defines them: a negative row with its
    # cell "A-1", and a cell of another row, are refused with the sheet's
    # name and the reference, never counted on from the last row and written.
    damaged("negative row", sheet2, rb"</sheetData>",
            b'<row r="-1"><c r="A-1" t="inlineStr"><is><t>LOAD-01</t></is></c></row></sheetData>',
            "シート「チェック表」を読めない: 行の番号が正しくない: -1")
    damaged("cell of another row", sheet2, rb"</sheetData>", b'<row r="900"><c r="B7"><v>1</v></c></row></sheetData>',
            "シート「チェック表」を読めない: セルの参照「B7」が、その行（900）と合わない")
    # A cell that names a shared string the workbook does not have makes a
    # file no reader opens (openpyxl: "list index out of range"), and so
    # would its copy: the ID cell at 2^32, or a workbook without its
    # shared-strings part at all, is refused with the cell before anything
    # is written.
    damaged("ID at shared string 2^32", sheet2, rb'(<c r="A4"[^>]*t="s"[^>]*><v>)\d+(</v>)',
            lambda m: m.group(1) + b"4294967296" + m.group(2),
            "シート「チェック表」を読めない: セル「A4」の共有の文字列の番号「4294967296」が、共有の文字列の表（")

    def no_shared_strings(p):
        with zipfile.ZipFile(user) as z, zipfile.ZipFile(p, "w") as out:
            for info in z.infolist():
                if info.filename != strings:
                    out.writestr(info, z.read(info.filename))
    hostile("no shared strings", no_shared_strings, "が指す先がない（ブックに共有の文字列が 1 つもない）")
    check(sha256(user) == user_hash, "the user's sheet kept its SHA-256")


main()
if FAILURES:
    print(f"{len(FAILURES)} check(s) failed")
    sys.exit(1)
print("sheets e2e: all checks passed")
