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
echo "== this program"
build-release/bench/occupancy_bench "$data" | tee "$data/ours.txt"
echo "== the monitor"
bench/monitor_bench.sh "$root/build-release" "$data" "$data/LeNetTest.dat" | tee -a "$data/ours.txt"
echo "== PyTorch peer"
/usr/bin/python3 bench/peer_pytorch.py "$data" | tee "$data/peer.txt"

cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)
blas=$(readlink -f /usr/lib/x86_64-linux-gnu/libblas.so.3)
torch_version=$(/usr/bin/python3 -c 'import torch; print(torch.__version__)')

# One forward pass is 1.767 M multiply-accumulates (3.53 MFLOP), training
# about three times that; one core peaks near 230 GFLOP/s (AVX-512 FMA).
awk -v cpu="$cpu" -v cpus="$(nproc)" -v blas="$blas" -v torch="$torch_version" -v date="$(date -u +%Y-%m-%d)" '
  FNR == NR { ours[$1] = $2; unit[$1] = $3; next }
  { peer[$1] = $2 }
  END {
    peak = 230e9; fwd = 3.53e6
    limit["train_rate"] = peak / (3 * fwd)            # samples/s
    limit["train_rate_dlib"] = limit["train_rate"]
    limit["classify_latency"] = fwd / peak * 1e3        # ms
    limit["frame_compute"] = 56 * fwd / peak * 1e3      # ms
    limit["full_pass_56"] = limit["frame_compute"]
    limit["full_pass_56_dlib"] = limit["frame_compute"]
    limit["network_56"] = limit["frame_compute"]
    limit["network_56_avx2"] = limit["frame_compute"]
    limit["network_56_sse2"] = limit["frame_compute"]
    limit["classify_latency_dlib"] = limit["classify_latency"]
    print "# Benchmarks"
    print ""
    print "Measured by `scripts/bench.sh` on " date ": " cpu ", " cpus " vCPUs (nproc), BLAS " blas " (one thread), PyTorch " torch " (one thread)."
    print ""
    print "| figure | this program | PyTorch | ratio (program / PyTorch) | share of the arithmetic limit |"
    print "|---|---|---|---|---|"
    n = split("train_rate train_rate_dlib train_rate_bare_dlib train_rate_dlib_2_blas_threads classify_latency classify_latency_dlib extract_56 frame_compute full_pass_56 full_pass_56_dlib inputs_56 inputs_56_through_patches network_56 network_56_avx2 network_56_sse2 model_read train_peak_rss_1000 train_memory_per_1000 train_peak_rss_1000_dlib train_memory_per_1000_dlib monitor_frame_mean monitor_frame_worst monitor_frame_mean_all_spaces monitor_fps_end_to_end monitor_held_accuracy monitor_held_accuracy_all_spaces monitor_rss_growth_1000_10000 camera_cpu_share camera_cpu_share_keyframes camera_cpu_share_keep_memory camera_cpu_share_every_frame camera_cpu_share_one_process memory_per_camera memory_per_camera_keep_memory memory_per_camera_one_process cameras_per_core cameras_per_core_keep_memory cameras_per_core_every_frame cameras_per_core_one_process", order, " ")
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
    printf "The trainer on oneDNN runs %.2f times as many samples a second as dlib'"'"'s trainer with the same settings, which reaches %.1f%% of a bare dlib loop over the same network.\n", ours["train_rate"] / ours["train_rate_dlib"], 100 * ours["train_rate_dlib"] / ours["train_rate_bare_dlib"]
    print ""
    print "- train_rate: samples per second through the trainer on oneDNN that parking_train, parking_adapt and the map page use, with the training run'"'"'s settings, 1,000 demo crops, 2 epochs of mini-batches of 10, one thread (best of 3); _dlib: through dlib'"'"'s trainer with the same settings, the interactive program'"'"'s (and --engine dlib)."
    print "- train_rate_bare_dlib: the same network on dlib, forward, backward and an SGD step per mini-batch on one thread, without the trainer."
    print "- train_rate_dlib_2_blas_threads: dlib'"'"'s trainer with two OpenBLAS threads instead of one."
    print "- classify_latency: one 40 x 40 sample through the loaded network on oneDNN, as the monitor runs it (median of 2,001); _dlib: through dlib, as training and the interactive program run it."
    print "- extract_56, frame_compute: one 960 x 540 frame: the 56 perspective patches; and the patches plus 56 single-sample classifications, as the test run does without its windows (median of 101)."
    print "- full_pass_56: the same frame as the monitor classifies it when every space must be looked at: the 56 warps fitted once, gray, the 40 x 40 inputs warped and halved in one pass (the very pixels of the patches resized), and the network on the 56 inputs on oneDNN (median of 101); the peer does the same with OpenCV (warp, then resize) and one PyTorch batch; _dlib: the network on dlib, one batch. inputs_56 and network_56 are its two halves: the gray frame and inputs; and the network alone on the 56 inputs. inputs_56_through_patches: the inputs made from the 80 x 80 patches, as the tools that keep the patches make them. network_56_avx2, network_56_sse2: the network on the same inputs with the narrower kernels of its first two stages, as a processor without AVX-512 (or without AVX2) runs them, where this one runs them too."
    print "- monitor_frame_mean, monitor_frame_worst: per classified frame of a one-minute demo time-lapse (600 frames, 960 x 540, 56 spaces), the monitor'"'"'s compute from the decoded frame to the labels (its gray picture made from the decoder'"'"'s planes included): patches and inputs of every space, the network only on spaces whose input changed or is due for its refresh (best of 3 runs); _all_spaces: with --all-spaces."
    print "- monitor_fps_end_to_end: classified frames a second over the whole run on that video, decoding, model read and outputs included."
    print "- monitor_held_accuracy: share of space-frames whose held state (--hold 3) is the true one, with and without the change gate, with the benchmark'"'"'s briefly trained model (3 epochs on 1,000 crops): a figure of that model, not of the engine, which gives dlib'"'"'s labels (the tests compare them on every frame of the demo video and every space of the PKLot frames)."
    print "- monitor_rss_growth_1000_10000: resident size at frame 10,000 of a long run (the time-lapse looped) less that at frame 1,000."
    print "- camera_cpu_share: CPU time of the monitor over 30 s of wall time, as a share of one core, watching a 1920 x 1080, 25 fps MPEG-4 stream served by ffmpeg on 127.0.0.1 at --rate 2 (the MPEG-4 encoder of ffmpeg puts a keyframe every 1.2 s, more than the 0.5 s between the frames taken, so every frame is decoded; the CPU of the encoder is not counted)."
    print "- camera_cpu_share_keyframes, cameras_per_core: 8 monitors at --rate 0.5 on 8 loopback streams of a 1920 x 1080, 25 fps H.264 video with a keyframe every 2 s (ffmpeg serving the file without re-encoding; its CPU not counted), the monitors'"'"' CPU time per camera over 60 s, and the cameras one core serves at that share; _keep_memory: the same 8 with --keep-memory; _every_frame: 4 monitors with --decode-every-frame; _one_process: 16 such cameras in one monitor (--cameras)."
    print "- memory_per_camera: the private resident memory (Private_Clean and Private_Dirty of smaps_rollup; shared libraries not counted) of each of those 8 monitors after a minute, the mean; _keep_memory: of the 8 with --keep-memory; _one_process: the one monitor'"'"'s, over its 16 cameras."
    print "- model_read: reading the model file into a fresh network, the checked parse in a limited child process included (median of 21)."
    print "- train_peak_rss_1000: peak resident size of a training run on oneDNN on 1,000 crops read from files; train_memory_per_1000: what each further 1,000 crops add (5,000 against 1,000); _dlib: the same on dlib'"'"'s trainer."
    print "- The limit assumes 3.53 MFLOP per forward pass, three times that per training sample, and 230 GFLOP/s for one core."
  }' "$data/ours.txt" "$data/peer.txt" >BENCHMARKS.md.new
# The soak's section (bench/soak.sh, hours long, run apart) is kept as it is.
soak=$(sed -n '/^## Soak under faults/,$p' BENCHMARKS.md 2>/dev/null || true)
[ -z "$soak" ] || printf '\n%s\n' "$soak" >>BENCHMARKS.md.new
mv BENCHMARKS.md.new BENCHMARKS.md
echo
cat BENCHMARKS.md
