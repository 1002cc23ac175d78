#!/usr/bin/env bash
# The monitor's /metrics as Prometheus takes it: a real Prometheus on
# loopback scrapes the monitor's own metrics port (no token) and the status
# server's /metrics (with the token, as a site scrapes it from elsewhere);
# the text passes promtool and the Prometheus client's parser; a query
# through Prometheus' API gives the free count the monitor wrote.
#   metrics.sh MONITOR TRAIN GENERATOR
monitor="$1" trainer="$2" generator="$3"
source "$(dirname "$0")/lib.sh"

if ! command -v prometheus >/dev/null || ! /usr/bin/python3 -c "import prometheus_client" 2>/dev/null; then
  echo "skipped: needs prometheus and python3-prometheus-client (scripts/test.sh installs them)"
  exit 77
fi

make_video_lot "$scratch/lot"
cd "$scratch/lot"
{
  echo "space,name,categories"
  echo '1,"Gate ""A"", by the door",disabled'
  echo "2,A2,disabled;electric"
} >parking_map.spaces.csv
spaces=$(head -1 parking_map.txt)
head -c 24 /dev/urandom | base64 | tr -d "/+=" >token.txt
chmod 600 token.txt
stream_port=$(free_port)
serve_stream lot.mp4 "$stream_port"
port=$(free_port) metrics_port=$(free_port)
"$monitor" --rate 5 --lot north --camera gate --http "127.0.0.1:$port" --http-token-file token.txt \
  --metrics "$metrics_port" --states live.csv --events live.jsonl \
  "http://127.0.0.1:$stream_port/lot.ts" 2>err.txt &
watcher=$!
wait_for 60 bash -c '[ -f live.csv ] && [ "$(wc -l <live.csv)" -gt 10 ]'

curl -s "http://127.0.0.1:$metrics_port/metrics" >scrape.txt
check "the metrics port answers in Prometheus' text format" bash -c '
  [ "$(curl -s -o /dev/null -w "%{content_type}" "$1")" = "text/plain; version=0.0.4; charset=utf-8" ]' \
  _ "http://127.0.0.1:$metrics_port/metrics"
check "promtool finds nothing to say of the text" bash -c 'promtool check metrics <scrape.txt >promtool.txt 2>&1 && [ ! -s promtool.txt ] || { cat promtool.txt; false; }'
check "the Prometheus client's parser reads it, and its counts agree with each other" /usr/bin/python3 - "$spaces" <<'PY'
import sys
from prometheus_client.parser import text_string_to_metric_families
spaces = int(sys.argv[1])
families = {f.name: f for f in text_string_to_metric_families(open("scrape.txt").read())}
def values(name, **labels):
    family = families[name[:-len("_total")] if name.endswith("_total") else name]
    return [s.value for s in family.samples
            if s.name == name and all(s.labels.get(k) == v for k, v in labels.items())]
by_state = {s: values("parking_spaces", state=s)[0] for s in ("free", "occupied", "unknown")}
per_space = {s: sum(values("parking_space_state", state=s)) for s in by_state}
first = [s for s in families["parking_space_state"].samples if s.labels["space"] == "1"]
ok = (sum(by_state.values()) == spaces == values("parking_map_spaces")[0]
      and per_space == by_state
      and all(s.labels["lot"] == "north" and s.labels["camera"] == "gate" for s in first)
      and first[0].labels["name"] == 'Gate "A", by the door'
      and sum(values("parking_category_spaces", category="disabled")) == 2
      and values("parking_frames_total", outcome="classified")[0] > 0
      and families["parking_frame_compute_seconds"].type == "histogram"
      and families["parking_events"].type == "counter")
print(by_state, per_space)
sys.exit(0 if ok else 1)
PY
check "the status server's /metrics needs the token, and gives the same series with it" bash -c '
  [ "$(curl -s -o /dev/null -w "%{http_code}" "$1/metrics")" = 401 ] &&
  curl -s -H "Authorization: Bearer $(cat token.txt)" "$1/metrics" | grep -q "^parking_spaces{lot=\"north\",camera=\"gate\",state=\"free\"}"' \
  _ "http://127.0.0.1:$port"

# --- Prometheus itself, on loopback, scraping both every second.
prom_port=$(free_port)
cat >prometheus.yml <<YML
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: parking
    static_configs:
      - targets: ["127.0.0.1:$metrics_port"]
  - job_name: parking_http
    authorization:
      credentials_file: $PWD/token.txt
    static_configs:
      - targets: ["127.0.0.1:$port"]
YML
promtool check config prometheus.yml >/dev/null
prometheus --config.file=prometheus.yml --storage.tsdb.path=tsdb \
  --web.listen-address="127.0.0.1:$prom_port" >prometheus.log 2>&1 &
prom=$!
query() {  # query PROMQL: the result's JSON
  curl -s --get "http://127.0.0.1:$prom_port/api/v1/query" --data-urlencode "query=$1"
}
check "Prometheus scrapes both, the token's one too" wait_for 60 bash -c '
  [ "$(curl -s --get "$1/api/v1/query" --data-urlencode "query=sum(up)" | jq -r ".data.result[0].value[1]")" = 2 ]' \
  _ "http://127.0.0.1:$prom_port"
query 'parking_spaces{job="parking",state="free"}' >free.json
check "a query through its API gives a free count the monitor wrote at that time" bash -c '
  at=$(jq -r ".data.result[0].value[0]" free.json) free=$(jq -r ".data.result[0].value[1]" free.json)
  echo "free $free at $at"
  # The states file has a row per frame: time,free,... The scrape saw the
  # last frame before it, within the few seconds a loaded machine may take.
  awk -F, -v at="$at" -v free="$free" "NR > 1 {
      cmd = \"date -d \" \$2 \" +%s\"; cmd | getline t; close(cmd)
      if (t >= at - 5 && t <= at + 1 && \$4 == free) found = 1
    } END { exit !found }" live.csv'
query 'sum by (state) (parking_spaces{job="parking"}) == bool sum by (state) (parking_spaces{job="parking_http"})' >same.json
check "and the same series through the token's scrape" bash -c '
  [ "$(jq "[.data.result[] | .value[1]] | length" same.json)" = 3 ]'
# The README's queries, as a user pastes them.
sed -n '/^```promql$/,/^```$/p' "$root/README.md" | sed '1d;$d' >queries.txt
check "the README's $(wc -l <queries.txt) queries run, the free count among them" bash -c '
  [ "$(wc -l <queries.txt)" -ge 3 ] || exit 1
  while read -r q; do
    answer=$(curl -s --get "$1/api/v1/query" --data-urlencode "query=$q")
    [ "$(jq -r .status <<<"$answer")" = success ] || { echo "$q: $answer"; exit 1; }
  done <queries.txt
  first=$(curl -s --get "$1/api/v1/query" --data-urlencode "query=$(head -1 queries.txt)")
  [ "$(jq -r ".data.result[0].metric.lot" <<<"$first")" = north ]' _ "http://127.0.0.1:$prom_port"
kill "$prom"; wait "$prom" 2>/dev/null
kill -INT "$watcher"; wait "$watcher"
check "the monitor ends cleanly" [ $? -eq 0 ]
kill "$server" 2>/dev/null
finish
