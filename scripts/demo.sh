#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: builds everything, starts the local collector on a free loopback port,
# plays a full session of the sample host against it, shows what the collector received
# and what the remote configuration wrote, then runs a second session (no configuration
# request: the stored check date is not due) and stops the collector.
# With --watch it prints the web view's address (with its secret) and waits for Enter before
# the sessions, so the view can be opened first, and keeps the collector running afterwards
# until Ctrl-C. With --built DIR it runs the programs of a build folder made already (the
# test suite's), building nothing.
# The collector answers a request only once its record is stored and printed, so once the
# sessions are done (every post answered) all they sent is shown; without --watch the
# collector is stopped first all the same, so its closing count is shown too.
# Everything it writes (the collector's database, its CA, the settings) lies in a work folder
# of its own, so its report counts this run only; the folder is removed at the end, or kept
# (and named) with --watch.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KRPRAX_BUILD_DIR:-$here/build/demo}
watch=0
built=
while (($#)); do
  case "$1" in
  --watch) watch=1 ;;
  --built)
    built=${2:?--built needs a build folder}
    shift
    ;;
  *)
    echo "usage: $0 [--watch] [--built BUILD_DIR]" >&2
    exit 2
    ;;
  esac
  shift
done

if [[ -n "$built" ]]; then
  build=$built
  echo "== using the programs built in $build"
else
  "$here/scripts/install-deps.sh" build
  echo "== building into $build"
  "$here/scripts/build.sh" "$build" -DKRPRAX_BUILD_TESTS=OFF -DKRPRAX_BUILD_BENCHMARKS=OFF
fi
bin=$build/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/prax-demo.XXXXXX")
database=$work/collector.sqlite
collector_pid=
cleanup() {
  [[ -n "$collector_pid" ]] && kill "$collector_pid" 2>/dev/null && wait "$collector_pid" 2>/dev/null
  if ((watch)); then
    echo "== kept: $work (database $database)"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

"$bin/prax-collector" --port 0 --db "$database" --ca-out "$work/ca.pem" --ready-file "$work/url" \
  --config "$here/tools/prax-collector/sample-config.xml" --jsonl "$work/events.jsonl" \
  >"$work/collector.out" 2>&1 &
collector_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/url" ]] && break
  kill -0 "$collector_pid" 2>/dev/null || { cat "$work/collector.out"; exit 1; }
  sleep 0.1
done
[[ -s "$work/url" ]] || { echo "the collector did not start" >&2; cat "$work/collector.out"; exit 1; }
url=$(cat "$work/url")
# The address with the view's secret, as the collector printed it (before the ready file).
view=$(sed -n 's/^  web view: *//p' "$work/collector.out")
echo "== collector listening at $url"
echo "== web view of what it receives: $view"
if ((watch)); then
  echo "   (the browser must trust the collector's CA: $work/ca.pem)"
  read -r -p "   Open it, then press Enter to play the sessions. " _ || true
fi

host=("$bin/prax-host" --collector "$url" --ca-file "$work/ca.pem" --settings "$work/settings.xml")

echo "== first session (the settings hold no check date: the configuration is fetched)"
"${host[@]}" --print-settings
echo
echo "== second session (the check date the configuration set is not due: no request; the"
echo "   whitelist it delivered now names the whitelisted functions at session stop)"
"${host[@]}"
echo
if ! ((watch)); then
  # Every post was answered, so every record is stored and printed; stopping prints the
  # collector's own count.
  kill -INT "$collector_pid"
  wait "$collector_pid" || true
  collector_pid=
fi
echo "== what the collector received"
cat "$work/collector.out"
echo
echo "== the report across this run's sessions (prax-collector report --db $database)"
"$bin/prax-collector" report --db "$database"
echo
events=$(grep -c '"kind":"event"' "$work/events.jsonl" || true)
configs=$(grep -c '"kind":"config"' "$work/events.jsonl" || true)
refused=$(grep -c '"kind":"refused"' "$work/events.jsonl" || true)
# Without --watch the work folder goes at the end: the line names no file that will be gone.
lines="one JSON line each in the work folder's events.jsonl, removed with it; --watch keeps it"
((watch)) && lines="one JSON line each in $work/events.jsonl"
echo "== received: events $events, configuration requests $configs, refused requests $refused ($lines)"
if ((watch)); then
  echo "== the collector keeps running for the web view; Ctrl-C stops it"
  wait "$collector_pid" || true
fi
