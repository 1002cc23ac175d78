#!/usr/bin/env bash
# Measures the program's speed and memory beside the same network in PyTorch,
# prints a table and writes it to BENCHMARKS.md. Takes a few minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

BUILD_DIR=build-release BUILD_TYPE=Release "$root/scripts/setup.sh"
peer_packages=(python3-torch python3-opencv python3-numpy)
"$root/scripts/install_packages.sh" "${peer_packages[@]}"

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
echo "== this program (dlib)"
build-release/bench/occupancy_bench "$data" | tee "$data/ours.txt"
echo "== PyTorch peer"
/usr/bin/python3 bench/peer_pytorch.py "$data" | tee "$data/peer.txt"

cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)
blas=$(readlink -f /usr/lib/x86_64-linux-gnu/libblas.so.3)
torch_version=$(/usr/bin/python3 -c 'import torch; print(torch.__version__)')

# One forward pass is 1.767 M multiply-accumulates (3.53 MFLOP), training
# about three times that; one core peaks near 230 GFLOP/s (AVX-512 FMA).
awk -v cpu="$cpu" -v blas="$blas" -v torch="$torch_version" -v date="$(date -u +%Y-%m-%d)" '
  FNR == NR { ours[$1] = $2; unit[$1] = $3; next }
  { peer[$1] = $2 }
  END {
    peak = 230e9; fwd = 3.53e6
    limit["train_rate"] = peak / (3 * fwd)            # samples/s
    limit["classify_latency"] = fwd / peak * 1e3        # ms
    limit["frame_compute"] = 56 * fwd / peak * 1e3      # ms
    print "# Benchmarks"
    print ""
    print "Measured by `scripts/bench.sh` on " date ": " cpu ", 2 vCPUs, BLAS " blas " (one thread), PyTorch " torch " (one thread)."
    print ""
    print "| figure | this program | PyTorch | ratio (program / PyTorch) | share of the arithmetic limit |"
    print "|---|---|---|---|---|"
    n = split("train_rate train_rate_bare_dlib train_rate_2_blas_threads classify_latency extract_56 frame_compute model_read train_peak_rss_1000 train_memory_per_1000", order, " ")
    for (i = 1; i <= n; i++) {
      f = order[i]
      if (!(f in ours)) continue
      p = (f in peer) ? sprintf("%.4g", peer[f]) : "-"
      r = (f in peer && peer[f] > 0) ? sprintf("%.2f", ours[f] / peer[f]) : "-"
      s = "-"
      if (f in limit) s = (unit[f] == "ms") ? sprintf("%.1f%%", 100 * limit[f] / ours[f]) : sprintf("%.1f%%", 100 * ours[f] / limit[f])
      printf "| %s (%s) | %.4g | %s | %s | %s |\n", f, unit[f], ours[f], p, r, s
    }
    print ""
    printf "Training through the program'"'"'s own path reaches %.1f%% of a bare dlib loop over the same network.\n", 100 * ours["train_rate"] / ours["train_rate_bare_dlib"]
    print ""
    print "- train_rate: samples per second through the training run'"'"'s own trainer and settings, 1,000 demo crops, 2 epochs of mini-batches of 10 (best of 3)."
    print "- train_rate_bare_dlib: the same network, forward, backward and an SGD step per mini-batch on one thread, without the trainer."
    print "- train_rate_2_blas_threads: the program'"'"'s path with two OpenBLAS threads instead of one."
    print "- classify_latency: one 40 x 40 sample through the loaded network (median of 2,001)."
    print "- extract_56, frame_compute: one 960 x 540 frame: the 56 perspective patches; and the patches plus 56 single-sample classifications, as the test run does without its windows (median of 101)."
    print "- model_read: reading the model file into a fresh network, the checked parse in a limited child process included (median of 21)."
    print "- train_peak_rss_1000: peak resident size of a training run on 1,000 crops read from files; train_memory_per_1000: what each further 1,000 crops add (5,000 against 1,000)."
    print "- The limit assumes 3.53 MFLOP per forward pass, three times that per training sample, and 230 GFLOP/s for one core."
  }' "$data/ours.txt" "$data/peer.txt" >BENCHMARKS.md
echo
cat BENCHMARKS.md
