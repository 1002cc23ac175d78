# Sourced by the benches that label crops by models' margins (each model's
# "score_crops --margins" on a list, a margin a line in the list's order).

# tally LIST MARGINS...: each crop labelled by the mean of its margins
# (occupied above 0), against "full" in its path: the share right, the cars
# missed and the free spaces called occupied, on one line.
tally() {
  local list="$1"
  shift
  paste -d' ' "$list" "$@" | awk '
    { full = ($1 ~ /full/); m = 0; for (i = 2; i <= NF; i++) m += $i; said = (m > 0); n++
      right += (said == full); missed += (full && !said); wrong += (!full && said) }
    END { printf "%.4f %d %d\n", right / n, missed, wrong }'
}

# summary: of tally's lines on stdin, the mean share (smallest to largest),
# the mean cars missed and free called occupied, and how many runs.
summary() {
  awk '{ v[NR] = $1; s += $1; m += $2; w += $3 } END { lo = hi = v[1]
         for (i in v) { if (v[i] < lo) lo = v[i]; if (v[i] > hi) hi = v[i] }
         printf "%.3f (%.3f to %.3f), %.0f cars missed, %.0f free called occupied, %d runs", s / NR, lo, hi, m / NR, w / NR, NR }'
}

# scored_margins LIST NAME...: on stdout, for side_by_side, the score_crops
# commands that write NAME.few_eval.margins on LIST where it is missing.
scored_margins() {
  local list="$1" name
  shift
  for name in "$@"; do
    [ -s "$name.few_eval.margins" ] ||
      echo "$build/tools/score_crops --margins $name.dat $list >$name.few_eval.margins"
  done
}

# starts_row LIST SIZE NAME...: the models NAME (their .few_eval.margins on
# LIST), each alone when SIZE is 1, else each run of SIZE in turn as one:
# summary's line.
starts_row() {
  local list="$1" size="$2" i
  shift 2
  local names=("$@")
  for ((i = 0; i + size <= ${#names[@]}; i += size)); do
    tally "$list" $(printf '%s.few_eval.margins ' "${names[@]:i:size}")
  done | summary
}
