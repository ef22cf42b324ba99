# Sourced by the store's end-to-end scripts, which set W, CLI, build, root,
# data, D and sql.
# One real run of a bundle by quarnel-cli (outside a container, consent
# given), saved in the history as every run is; prints its run id.
store_run() {
  local bundle=$1; shift
  local before after id
  before=$(ls "$data/runs" 2>/dev/null || true)
  "$W" "$CLI" run "$(win "$build/plugins/$bundle.vst3")" --no-container --yes --data-dir "$D" "$@" \
    >"$root/$bundle.out" 2>&1 || true
  after=$(ls "$data/runs")
  id=$(comm -13 <(printf '%s\n' "$before" | sort) <(printf '%s\n' "$after" | sort) | head -n 1)
  [ -n "$id" ] || fail "no run folder for $bundle: $(head -c 2000 "$root/$bundle.out")"
  [ "$(sql "SELECT count(*) FROM run WHERE id = '$id'")" = 1 ] || fail "$bundle not saved: $(head -c 2000 "$root/$bundle.out")"
  printf '%s' "$id"
}
