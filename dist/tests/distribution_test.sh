#!/usr/bin/env bash
# distribution_test.sh BUILD_DIR
# The distribution as a new user meets it: builds the zip, checks what it
# carries (programs, documents, licence texts, the manual's text and fonts),
# then, in a throwaway Wine prefix with the real per-user locations, unpacks
# it and runs `.\quarnel-cli.exe setup --yes`, checks the registry, the
# uninstall list, the Start-menu shortcut, the environment broadcast and a new
# console finding quarnel-cli on PATH; repairs from the install folder;
# refuses to uninstall while the installed quarnel.exe runs; uninstalls by the
# entry's UninstallString (history kept, then removed); and answers the
# questions of setup, setup --remove and double-click mode under tmux.
set -euo pipefail
# A command that fails where failures stop the script names itself.
trap '[[ $- == *e* ]] && echo "FAIL: stopped at line $LINENO: $BASH_COMMAND" >&2' ERR
build=$(cd "$1" && pwd)
name=PluginQuarnel-1.0.0
dist="$build/distribution"
zip="$dist/$name-win-x64.zip"
helper="$build/bin/setup_helper.exe"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# contains TEXT NEEDLE WHAT
contains() { if [[ "$1" == *"$2"* ]]; then pass "$3"; else fail "$3: missing «$2» in:"; printf '%s\n' "$1" >&2; fi; }
lacks() { if [[ "$1" != *"$2"* ]]; then pass "$3"; else fail "$3: unexpected «$2»"; fi; }
# wait_for SECONDS COMMAND...: polls every 0.2 s; every wait is far longer than the work.
wait_for() {
  local limit=$(( $1 * 5 )); shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.2; done
  return 1
}

echo "== [${SECONDS}s] building the distribution"
cmake --build "$build" --target quarnel_dist >/dev/null

echo "== [${SECONDS}s] what the zip carries"
# The programs and documents are pinned here; the licence files follow the
# inventory, and the installation below checks them against the programs'
# own list of shipped files in both directions.
expected=$(printf '%s\n' "$name/" "$name/LICENSE.txt" "$name/MANUAL.pdf" "$name/README.txt" \
  "$name/THIRD_PARTY_NOTICES.txt" "$name/licenses/" "$name/quarnel-cli.exe" \
  "$name/quarnel-runner-x64.exe" "$name/quarnel.exe" | sort)
listing=$(unzip -Z1 "$zip" | grep -v "^$name/licenses/." | sort)
[ "$listing" = "$expected" ] && pass "zip listing" || { fail "zip listing"; diff <(echo "$expected") <(echo "$listing") >&2 || true; }
licences=$(unzip -Z1 "$zip" | grep -c "^$name/licenses/[^/]*\.txt$" || true)
[ "$licences" -ge 1 ] && pass "$licences licence files" || fail "no licence files"
files=$(unzip -Z1 "$zip" | grep -vc '/$')
manual=$(pdftotext "$dist/$name/MANUAL.pdf" -)
contains "$manual" "Plugin Quarnel 1.0.0 説明書" "manual title read back"
contains "$manual" "quarnel-cli setup --remove" "manual names the uninstall"
contains "$manual" "インストールとアンインストール" "manual section"
fonts=$(pdffonts "$dist/$name/MANUAL.pdf" | tail -n +3 | awk '{print $1}')
if [ -n "$fonts" ] && ! grep -qv 'NotoSansCJK' <<<"$fonts"; then pass "manual embeds only Noto Sans CJK (the inventory's font)"
else fail "manual fonts: $fonts"; fi
notices=$(cat "$dist/$name/THIRD_PARTY_NOTICES.txt")
for needle in "SQLite  3.40.1  [blessing]" "zlib  1.2.13  [Zlib]" "==== licenses\\zlib.txt ====" \
              "==== licenses\\noto-cjk.txt ====" "SIL OPEN FONT LICENSE Version 1.1"; do
  contains "$notices" "$needle" "notices: $needle"
done
lacks "$notices" "GoogleTest" "notices leave out what is not distributed"

echo "== [${SECONDS}s] a throwaway prefix"
work=$(mktemp -d "$build/test-tmp/distribution.XXXXXX")
# Wine links the new user's Desktop, Documents and Downloads to $HOME: a
# home of the throwaway's own keeps every unpacked file inside it.
export HOME="$work/home" WINEPREFIX="$work/prefix" WINEDEBUG=-all
mkdir -p "$HOME"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
sock="quarnel-dist-$$"
session=0
tsock() { echo "$sock-$session"; }
keep=""
cleanup() {
  tmux -L "$(tsock)" kill-server 2>/dev/null || true
  [ -n "$keep" ] && kill "$keep" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wine "$build/bin/wine_keepalive.exe" >/dev/null 2>&1 &
keep=$!
win() { wine "$@" 2>/dev/null | tr -d '\r'; }
user=$(win cmd /c 'echo %USERNAME%')
home="$WINEPREFIX/drive_c/users/$user"
downloads="$home/Downloads"
install="$home/AppData/Local/Programs/PluginQuarnel"
install_win="C:\\users\\$user\\AppData\\Local\\Programs\\PluginQuarnel"
history="$home/AppData/Local/PluginQuarnel"
link="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Plugin Quarnel.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\PluginQuarnel'
mkdir -p "$downloads"
unzip -q "$zip" -d "$downloads"
unpacked="$downloads/$name"

echo "== [${SECONDS}s] setup --yes, as a new user would"
rm -f "$WINEPREFIX/drive_c/heard.txt" "$WINEPREFIX/drive_c/heard.txt.ready"
wine "$helper" listen 'C:\heard.txt' 180000 >/dev/null 2>&1 &
listener=$!
wait_for 120 test -f "$WINEPREFIX/drive_c/heard.txt.ready" || fail "listener window did not come up"
set +e
out=$(cd "$unpacked" && timeout 300 wine cmd /c '.\quarnel-cli.exe setup --yes' 2>/dev/null | tr -d '\r')
rc=$?
set -e
[ $rc -eq 0 ] && pass "setup --yes exit 0" || fail "setup --yes exit $rc"
[ "$(grep -c '^  ✓ ' <<<"$out")" -eq 4 ] && pass "four done steps" || fail "steps: $out"
contains "$out" "  ✓ 写した（$files 個のファイル。$install_win）" "copy step"
contains "$out" "  ✓ ユーザーの PATH に足した（%LOCALAPPDATA%\\Programs\\PluginQuarnel）" "path step"
contains "$out" "新しく開いたターミナルから quarnel-cli を使えます" "closing hint"
path_value=$(win reg query 'HKCU\Environment' /v Path)
contains "$path_value" "Path    REG_EXPAND_SZ    %LOCALAPPDATA%\\Programs\\PluginQuarnel" "HKCU\\Environment Path"
entry=$(win reg query "$uninstall_key")
for value in "DisplayName    REG_SZ    Plugin Quarnel" "DisplayVersion    REG_SZ    1.0.0" "Publisher    REG_SZ    Orvane" \
             "DisplayIcon    REG_SZ    $install_win\\quarnel.exe,0" "InstallLocation    REG_SZ    $install_win" \
             "UninstallString    REG_SZ    \"$install_win\\quarnel-cli.exe\" setup --remove" \
             "NoModify    REG_DWORD    0x1" "NoRepair    REG_DWORD    0x1"; do
  contains "$entry" "$value" "uninstall entry: ${value%% *}"
done
[ "$(grep -c '    REG_' <<<"$entry")" -eq 8 ] && pass "exactly eight values" || fail "entry values: $entry"
contains "$(win uninstaller --list)" "PluginQuarnel|||Plugin Quarnel" "wine uninstaller --list"
lnk=$(lnkinfo "$link" 2>&1)
contains "$lnk" "Local path			: $install_win\\quarnel.exe" "shortcut target"
contains "$lnk" "Working directory		: $install_win" "shortcut working folder"
contains "$lnk" "Description			: Plugin Quarnel（VST3 プラグインを、DAW に入れる前に確かめる）" "shortcut description"
contains "$lnk" "Icon location			: $install_win\\quarnel.exe" "shortcut icon"
wait_for 120 bash -c "! kill -0 $listener 2>/dev/null" || fail "listener still waiting"
[ "$(cat "$WINEPREFIX/drive_c/heard.txt" 2>/dev/null)" = "Environment" ] && pass "WM_SETTINGCHANGE \"Environment\" reached another process" \
  || fail "listener heard: $(cat "$WINEPREFIX/drive_c/heard.txt" 2>/dev/null)"
contains "$(cd "$WINEPREFIX/drive_c" && win cmd /c 'quarnel-cli --version')" "quarnel-cli 1.0.0" "a new console finds quarnel-cli on PATH"
installed_files=$(cd "$install" && find . -type f | sort)
shipped_files=$(cd "$unpacked" && find . -type f | sort)
[ "$installed_files" = "$shipped_files" ] && pass "installed exactly what the zip ships" || fail "installed: $installed_files"

echo "== [${SECONDS}s] setup again from the install folder only repairs"
set +e
out=$(timeout 300 wine "$install_win\\quarnel-cli.exe" setup --yes 2>/dev/null | tr -d '\r'); rc=$?
set -e
[ $rc -eq 0 ] && pass "repair exit 0" || fail "repair exit $rc"
contains "$out" "  ・ インストール先から動かしているので、写さない" "copy nothing_to_do"
contains "$out" "  ・ ユーザーの PATH に、もう入っている（変えない）" "path kept"

echo "== [${SECONDS}s] nothing goes while the installed quarnel.exe runs"
wine "$install_win\\quarnel.exe" >/dev/null 2>&1 &
gui=$!
wait_for 120 bash -c "[ -n \"\$(wine '$helper' running '$install_win' 2>/dev/null | tr -d '\r')\" ]" || fail "installed quarnel.exe not seen running"
set +e
out=$(cd "$unpacked" && timeout 300 wine cmd /c '.\quarnel-cli.exe setup --remove --yes' 2>/dev/null | tr -d '\r'); rc=$?
set -e
kill -KILL "$gui" 2>/dev/null || true
wait "$gui" 2>/dev/null || true
wait_for 60 bash -c "[ -z \"\$(wine '$helper' running '$install_win' 2>/dev/null | tr -d '\r')\" ]" || fail "quarnel.exe did not end"
[ $rc -eq 1 ] && pass "refused uninstall exit 1" || fail "refused uninstall exit $rc"
contains "$out" "インストール先の Quarnel が動いている（quarnel.exe（プロセス " "refusal names the program"
contains "$out" "（何も消していない）" "refusal changes nothing"
[ -f "$install/quarnel-cli.exe" ] && [ -f "$link" ] && pass "installation intact" || fail "installation touched"

# The entry's uninstall command, as Settings would start it (plus --yes).
uninstall_by_entry() {
  local line program arguments
  line=$(win reg query "$uninstall_key" /v UninstallString | sed -n 's/^ *UninstallString *REG_SZ *//p')
  program=$(sed -n 's/^"\([^"]*\)".*/\1/p' <<<"$line")
  arguments=${line#"\"$program\" "}
  # shellcheck disable=SC2086
  timeout 300 wine "$program" $arguments --yes "$@" 2>/dev/null | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
echo "== [${SECONDS}s] uninstall by the entry's UninstallString: the hand-off, history kept"
mkdir -p "$history/runs/20261215-101010-abcdef"
echo db >"$history/quarnel.db"
set +e
out=$(uninstall_by_entry); rc=$?
set -e
[ $rc -eq 0 ] && pass "hand-off uninstall exit 0" || fail "hand-off uninstall exit $rc: $out"
wait_for 120 test ! -e "$install" || fail "install folder still there"
contains "$out" "  ✓ ユーザーの PATH から外した" "path removed"
contains "$out" "  ✓ $install_win\\quarnel-cli.exe も消した（インストール先のフォルダーも消した）" "installed program deleted by the copy"
contains "$out" "  － 履歴は残した（" "history kept"
[ ! -e "$link" ] && pass "shortcut gone" || fail "shortcut left"
if win reg query "$uninstall_key" >/dev/null 2>&1 && [ -n "$(win reg query "$uninstall_key")" ]; then fail "entry left"; else pass "entry gone"; fi
lacks "$(win reg query 'HKCU\Environment')" "PluginQuarnel" "Path entry gone"
lacks "$(win uninstaller --list)" "Plugin Quarnel" "no longer listed"
[ -f "$history/quarnel.db" ] && pass "history stays" || fail "history removed"

echo "== [${SECONDS}s] again with --remove-data"
set +e
(cd "$unpacked" && timeout 300 wine cmd /c '.\quarnel-cli.exe setup --yes' >/dev/null 2>&1)
out=$(uninstall_by_entry --remove-data); rc=$?
set -e
[ $rc -eq 0 ] && pass "uninstall with --remove-data exit 0" || fail "exit $rc: $out"
wait_for 120 test ! -e "$install" || fail "install folder still there"
[ ! -e "$history" ] && pass "history removed" || fail "history left: $(ls -R "$history")"

echo "== [${SECONDS}s] questions under tmux (Wine gives the program a console of its own)"
# Each scenario gets a tmux server of its own (a server being killed and one
# starting on the same socket can trip over each other).
screen() { tmux -L "$(tsock)" capture-pane -p -J -t q; }
# run_in_tmux FOLDER COMMAND...: runs the Windows command in a fresh tmux session.
run_in_tmux() {
  local folder=$1; shift
  tmux -L "$(tsock)" kill-server 2>/dev/null || true
  session=$((session + 1))
  printf 'cd %q && wine %s 2>/dev/null; echo "EXIT=$?"; sleep 600\n' "$folder" "$*" >"$work/tmux-$session.sh"
  for attempt in 1 2 3 4 5; do
    LANG=C.UTF-8 tmux -u -L "$(tsock)" new-session -d -s q -x 400 -y 100 "bash $work/tmux-$session.sh" && return 0
    sleep 2
  done
  fail "tmux would not start a session"
}
# answer TEXT-ON-SCREEN KEYS: waits for the text, then types.
answer() {
  if wait_for 120 bash -c "tmux -L '$(tsock)' capture-pane -p -J -t q | grep -qF -- \"\$0\"" "$1"; then
    tmux -L "$(tsock)" send-keys -t q "$2"
  else
    fail "screen lacks «$1»:"; screen >&2 || true
  fi
}
finished() { wait_for 120 bash -c "tmux -L '$(tsock)' capture-pane -p -J -t q | grep -q '^EXIT='"; }

run_in_tmux "$unpacked" './quarnel-cli.exe' setup
answer "Plugin Quarnel をインストールします（管理者権限は使いません）。" ""
answer "1. $install_win に写しますか？（あれば上書きします） [Y/n]" Enter
answer "2. ユーザーの PATH に、インストール先を足しますか？ [Y/n]" Enter
answer "3. スタートメニューに「Plugin Quarnel」を置きますか？ [Y/n]" Enter
answer "4. 「設定 → アプリ」に登録しますか？（そこからアンインストールできるようになります） [Y/n]" Enter
answer "Enter を押すと閉じます。" Enter
finished || fail "interactive setup did not end"
contains "$(screen)" "  ✓ 「設定 → アプリ」に登録した" "interactive setup installed"
contains "$(screen)" "EXIT=0" "interactive setup exit 0"

run_in_tmux "$home" "'$install_win\\quarnel-cli.exe'" setup --remove
answer "Plugin Quarnel をアンインストールしますか？（$install_win。PATH・スタートメニュー・「設定 → アプリ」からも） [Y/n]" Enter
answer "履歴（C:\\users\\$user\\AppData\\Local\\PluginQuarnel）も消しますか？ [y/N]" Enter
answer "も消した（インストール先のフォルダーも消した）" ""
answer "Enter を押すと閉じます。" Enter
wait_for 120 test ! -e "$install" && pass "interactive uninstall removed the folder" || fail "install folder left"

run_in_tmux "$unpacked" './quarnel-cli.exe'
answer "Plugin Quarnel 1.0.0（コマンドライン版）" ""
answer "Plugin Quarnel をインストールしますか？（%LOCALAPPDATA%\\Programs\\PluginQuarnel に写して、PATH を通し、コマンドラインから使えるようにします） [Y/n]" Enter
answer "Enter を押すと閉じます。" Enter
finished || fail "double-click mode did not end"
contains "$(screen)" "  ✓ 写した（$files 個のファイル。$install_win）" "double-click mode installed"
contains "$(screen)" "新しく開いたターミナルから quarnel-cli を使えます" "double-click hint"
contains "$(screen)" "EXIT=0" "double-click exit 0"

# Opened from the install folder, it asks nothing and shows the state.
run_in_tmux "$install" './quarnel-cli.exe'
answer "もうインストールされています（$install_win）。状態:" ""
answer "Enter を押すと閉じます。" Enter
finished || fail "double-click mode from the install folder did not end"
contains "$(screen)" "  いま動かしている場所: $install_win（インストール先）" "state shown from the install folder"
lacks "$(screen)" "[Y/n]" "nothing asked from the install folder"

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all distribution checks passed"
