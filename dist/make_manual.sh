#!/usr/bin/env bash
# make_manual.sh SOURCE.html OUTPUT.pdf WORK_FOLDER
# MANUAL.pdf from its Japanese source by LibreOffice Writer, headless, with a
# profile of its own in the build tree so that no other LibreOffice (or
# another build running at the same time) is touched.
set -euo pipefail
source=$1 output=$2 work=$3
mkdir -p "$work/profile"
rm -rf "$work/out"
timeout 600 soffice "-env:UserInstallation=file://$work/profile" --headless --norestore \
  "--infilter=HTML (StarWriter)" --convert-to pdf:writer_pdf_Export --outdir "$work/out" "$source" >"$work/log" 2>&1 || {
  cat "$work/log" >&2
  exit 1
}
produced="$work/out/$(basename "${source%.*}").pdf"
[ -s "$produced" ] || { echo "LibreOffice wrote no PDF" >&2; cat "$work/log" >&2; exit 1; }
mv "$produced" "$output"
