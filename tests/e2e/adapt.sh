#!/usr/bin/env bash
# A camera's models trained as one (parking_adapt --ensemble K) on a small
# generated lot, as a person scripts it: the stages in order, the score of
# the K models as one, the folder written whole in place of the one
# before, nothing left on the way; the monitor labels with the folder. A
# run killed half way leaves the folder before it as it was, and mistakes
# are refused before the long stages.
#   adapt.sh PARKING_ADAPT PARKING_MONITOR MAKE_DEMO_LOT
adapt="$1" monitor="$2" generator="$3"
source "$(dirname "$0")/lib.sh"
models="$root/models"
make_lot "$scratch/lot" 1 3
cd "$scratch/lot"
mkdir kept && cp frames/*.png kept/
head -n 2 test_images.txt >labelled_frames.txt
head -n $((2 * 56)) groundtruth.txt >labelled_truth.txt
# A folder of an earlier run, with a file the new one does not write.
mkdir LeNetTest.new.ensemble && echo stale >LeNetTest.new.ensemble/model_9.dat

run() { "$adapt" --model "$models/general.dat" --guessers "$models/guessers" "$@" >out.txt 2>err.txt; }

run --ensemble 5
status=$?
check "more models than guessers that guess: a usage error naming the count, before any stage" \
  bash -c '[ "$1" -eq 2 ] && grep -q "^error: --ensemble 5: 4 of the guessers .* at most 4" err.txt &&
    [ ! -s out.txt ]' _ "$status"
touch a_file
run --ensemble 2 --out a_file
status=$?
check "an ensemble onto a file: refused at once, naming it" \
  bash -c '[ "$1" -eq 1 ] && grep -q "^error: .*\"a_file\": a file of that name" err.txt &&
    ! grep -q "^stage" out.txt' _ "$status"

# Killed half way: the folder before is untouched.
run --ensemble 2 &
runner=$!
for _ in $(seq 300); do grep -q "^stage 2" out.txt 2>/dev/null && break; sleep 0.1; done
pkill -KILL -P "$runner" -f parking_adapt  # its own: other tests may train beside it
wait $runner 2>/dev/null
check "a run killed half way leaves the folder before it as it was" \
  bash -c '[ "$(ls LeNetTest.new.ensemble)" = model_9.dat ]'

run --ensemble 2
status=$?
check "two models: status 0, the four stages in order, each labelled frame held out once" bash -c '
  [ "$1" -eq 0 ] && [ "$(grep -c "^stage [1-4] of 4" out.txt)" -eq 4 ] &&
  grep -q "^stage 2 of 4: training 2 models on the [0-9]* guessed spaces (2 epochs each)" out.txt &&
  grep -q "^stage 3 of 4: checking: 2 trainings of 2 models, each on the labelled frames but one set" out.txt &&
  grep -q "^stage 4 of 4: training them on all 2 labelled frames (4 epochs each)" out.txt &&
  grep -Eq "^score current [0-9]+/112 .* new [0-9]+/112 " out.txt &&
  sed -n "s/^check //p" out.txt | jq -e ".frames == 2 and (.new.sets | length) == 2 and
    .new.pooled.free + .new.pooled.occupied == 112 and
    (.use as \$u | .why | startswith(if \$u then \"advised\" else \"not advised\" end))" >/dev/null &&
  grep -qx "ensemble LeNetTest.new.ensemble" out.txt' _ "$status"
check "the folder written whole in place of the one before, nothing left on the way" bash -c '
  [ "$(ls LeNetTest.new.ensemble | tr "\n" " ")" = "model_1.dat model_2.dat " ] &&
  [ ! -e LeNetTest.new.ensemble.partial ] && [ ! -e .adapt ] &&
  ! cmp -s LeNetTest.new.ensemble/model_1.dat LeNetTest.new.ensemble/model_2.dat'
# A camera nobody has labelled yet: its frames alone, said so, not checked.
mkdir aside && mv labelled_frames.txt labelled_truth.txt aside/
run
status=$?
check "no labelled frame: the unlabelled step alone, said so, a model written and nothing advised" bash -c '
  [ "$1" -eq 0 ] && grep -q "^stage 2 of 4: training on the [0-9]* guessed spaces" out.txt &&
  ! grep -q "^stage 3" out.txt && grep -q "^no labelled frames: the unlabelled step alone" out.txt &&
  sed -n "s/^check //p" out.txt | jq -e ".frames == 0 and .use == false" >/dev/null &&
  [ -s LeNetTest.new.dat ] && [ ! -e .adapt ]' _ "$status"
head -n 1 aside/labelled_frames.txt >labelled_frames.txt
head -n 56 aside/labelled_truth.txt >labelled_truth.txt
run
status=$?
check "one labelled frame: refused, asking for two or none" bash -c '
  [ "$1" -eq 1 ] && grep -q "lists one labelled frame; label at least two" err.txt' _ "$status"
mv aside/* . && rmdir aside

"$monitor" --ensemble LeNetTest.new.ensemble --hold 1 --states states.csv frames >mon_out.txt 2>mon_err.txt
status=$?
check "the monitor labels with the folder's two models" bash -c '
  [ "$1" -eq 0 ] && grep -q "labelling with the mean of 2 models" mon_err.txt &&
  [ "$(wc -l <states.csv)" -eq 4 ]' _ "$status"
finish
