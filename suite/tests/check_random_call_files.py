#!/usr/bin/python3
"""Checks every sequence file of deep.random-calls under a folder against a
generator written here on its own: the header names seed, sequence, length
and caps; each listed call must be the call this generator makes."""
import pathlib
import re
import sys

MASK = (1 << 64) - 1
GOLDEN = 0x9E3779B97F4A7C15
KINDS = [  # name, label, weight
    ("setup", "準備", 6), ("activate", "有効化", 10), ("deactivate", "無効化", 6),
    ("start-processing", "処理の開始", 10), ("stop-processing", "処理の停止", 6), ("process", "処理", 30),
    ("flush", "パラメーターの変化だけの処理", 6), ("set-parameter", "コントローラーの値の設定", 8),
    ("save-state", "状態の保存", 4), ("load-state", "状態の読み込み", 5), ("program", "プログラムの切り替え", 3),
    ("bypass", "バイパスの切・入", 3), ("open-editor", "エディターを開く", 3), ("close-editor", "エディターを閉じる", 4),
]
RATES = [44100, 48000, 88200, 96000, 176400, 192000]
BLOCKS = [32, 64, 128, 256, 512, 1024, 2048, 4096]
SIGNALS = {0: "ピンクノイズ", 1: "無音", 2: "正弦波"}


class Stream:
    def __init__(self, seed, sequence):
        self.state = (seed ^ ((sequence * 0xD1B54A32D192ED03) & MASK) ^ 0x524E4443) & MASK
        self.state = (self.state + GOLDEN) & MASK

    def draw(self):
        self.state = (self.state + GOLDEN) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)


def changes_text(changes):
    return "" if not changes else f"、パラメーターの変化 {len(changes)} つ"


def generate(seed, sequence, count, editor, bypass, programs, movable):
    s = Stream(seed, sequence)
    life, max_block, bypass_on, open_ = "fresh", 0, False, False
    texts = []
    for _ in range(count):
        avail = {
            "setup": life in ("fresh", "set up"), "activate": life == "set up",
            "deactivate": life == "active", "start-processing": life == "active",
            "stop-processing": life == "processing", "process": life == "processing",
            "flush": life == "processing", "set-parameter": movable > 0, "save-state": True,
            "load-state": True, "program": programs > 0, "bypass": bypass,
            "open-editor": editor and not open_, "close-editor": editor and open_,
        }
        rows = [k for k in KINDS if avail[k[0]]]
        r = s.draw() % sum(w for _, _, w in rows)
        for name, label, weight in rows:
            if weight > r:
                break
            r -= weight

        def add_changes(n, span):
            out = []
            for _ in range(n):
                if movable == 0:
                    break
                p, v = s.draw() % movable, s.draw() % 1001
                out.append((p, v, s.draw() % span if span > 0 else 0))
            return sorted(out, key=lambda c: c[2])

        if name == "setup":
            rate, block, wide = RATES[s.draw() % 6], BLOCKS[s.draw() & 7], s.draw() & 1
            life, max_block = "set up", block
            text = f"{label}（setupProcessing: {rate} Hz・最大ブロック長 {block}・{64 if wide else 32} ビット）"
        elif name == "process":
            sizes = [b for b in [1, 32, 64, 128, 256, 512, 1024, 2048, 4096] if b <= max_block]
            if max_block not in sizes:
                sizes.append(max_block)
            size = sizes[s.draw() % len(sizes)]
            blocks = (s.draw() & 3) + 1
            signal = s.draw() % 3
            changes = add_changes(s.draw() & 3, blocks * size)
            text = f"{label}（process: {size} サンプル × {blocks} ブロック、{SIGNALS[signal]}{changes_text(changes)}）"
        elif name == "flush":
            text = f"{label}（process: サンプル数 0{changes_text(add_changes(s.draw() % 3 + 1, 0))}）"
        elif name == "set-parameter":
            p, v = s.draw() % movable, s.draw() % 1001
            text = f"{label}（動かせるパラメーターの {p + 1} 番めを {v // 1000}.{v % 1000:03d}）"
        elif name == "program":
            text = f"{label}（{s.draw() % (programs + 1)} 番。0 から数えて）"
        elif name == "bypass":
            bypass_on = not bypass_on
            text = "バイパスを入れる" if bypass_on else "バイパスを切る"
        else:
            life = {"activate": "active", "deactivate": "set up", "start-processing": "processing",
                    "stop-processing": "active"}.get(name, life)
            open_ = {"open-editor": True, "close-editor": False}.get(name, open_)
            text = label + {"activate": "（setActive(true)）", "deactivate": "（setActive(false)）",
                            "start-processing": "（setProcessing(true)）",
                            "stop-processing": "（setProcessing(false)）", "save-state": "（getState）",
                            "load-state": "（setState。最後に保存した状態）"}.get(name, "")
        texts.append(text)
    return texts


def check(path):
    raw = path.read_bytes()
    problems = []
    if raw.startswith(b"\xef\xbb\xbf"):
        problems.append("starts with a byte-order mark")
    if raw.replace(b"\r\n", b"").find(b"\n") >= 0 or not raw.endswith(b"\r\n"):
        problems.append("a line not ended by CR LF")
    lines = raw.decode("utf-8").split("\r\n")[:-1]
    header = {}
    for line in lines:
        for key in ("乱数の種: ", "並び: ", "並びの材料: "):
            if line.startswith(key):
                header[key] = line[len(key):]
    seed = int(header["乱数の種: "])
    m = re.fullmatch(r"(\d+) 本（1 本 (\d+) 回）の (\d+) 本め。1 本ごとに新しいインスタンス", header["並び: "])
    length, sequence = int(m.group(2)), int(m.group(3))
    c = re.fullmatch(r"エディター: (開け閉めする|開け閉めしない)・バイパス: (ある|ない)・プログラムの切り替え: "
                     r"(?:(\d+) 個|ない)・動かせるパラメーター: (\d+) 個", header["並びの材料: "])
    editor, bypass = c.group(1) == "開け閉めする", c.group(2) == "ある"
    programs = int(c.group(3)) - 1 if c.group(3) else 0
    movable = int(c.group(4))
    calls = lines[lines.index("") + 1:]
    cleanup = bool(calls) and calls[-1] == ">> 片づけ  ← ここ"
    if cleanup:
        calls = calls[:-1]
    expected = generate(seed, sequence, len(calls), editor, bypass, programs, movable)
    for i, line in enumerate(calls, start=1):
        last = i == len(calls) and not cleanup
        want = (">> " if last else "   ") + f"{i:5d}  " + expected[i - 1] + ("  ← ここ" if last else "")
        if line != want:
            problems.append(f"call {i}: {line!r} != {want!r}")
            break
    if cleanup and len(calls) != length:
        problems.append("the cleanup line after fewer calls than the length")
    if not calls and not cleanup and "を始める前" not in lines[lines.index("") - 1]:
        problems.append("no call listed, yet not stopped at the start")
    return problems


def main():
    files = sorted(pathlib.Path(sys.argv[1]).glob("**/evidence/deep.random-calls.*.sequence-*.txt"))
    if not files:
        print("no sequence files under", sys.argv[1])
        return 1
    failed = 0
    for f in files:
        for p in check(f):
            print(f"{f}: {p}")
            failed += 1
    print(f"checked {len(files)} sequence files")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
