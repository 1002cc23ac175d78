// occupancy_bench: speed and memory of the program's own paths, on generated
// data, printed as "figure value unit" lines for scripts/bench.sh.
//   occupancy_bench DATA_DIR      writes the data the peer benchmark reads too
//   occupancy_bench --train-memory N ENGINE   (internal) trains one epoch on N
//                                       crops and prints the peak resident size

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <utility>
#include <vector>

#include "classifier/frame_inputs.h"
#include "classifier/model_file.h"
#include "classifier/onednn_classifier.h"
#include "classifier/onednn_network.h"
#include "classifier/onednn_trainer.h"
#include "classifier/thread_policy.h"
#include "classifier/trainer_settings.h"
#include "classifier/training_set.h"
#include "demo_lot/scene.h"
#include "parking/extract_space.h"
#include "parking/parking_map.h"

namespace fs = std::filesystem;
using bench_clock = std::chrono::steady_clock;

namespace {

double seconds_since(bench_clock::time_point start) {
  return std::chrono::duration<double>(bench_clock::now() - start).count();
}

template <typename F>
double median_seconds(int repetitions, F&& work) {
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = bench_clock::now();
    work();
    times.push_back(seconds_since(start));
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

void report(const std::string& figure, double value, const std::string& unit) {
  std::printf("%s %.6g %s\n", figure.c_str(), value, unit.c_str());
  std::fflush(stdout);
}

// Crops cut from demo frames exactly as the program cuts its patches, so
// both benchmarks train on the same realistic data.
training_set demo_crops(int count) {
  const std::vector<space> spaces = demo_spaces();
  const space_warps warps = fit_space_warps(spaces.data(), static_cast<int>(spaces.size()));
  training_set set;
  for (std::uint64_t seed = 1000; static_cast<int>(set.images.size()) < count; ++seed) {
    const demo_frame frame = render_demo_frame(seed);
    const frame_inputs road = make_frame_inputs(frame.image, warps);
    for (std::size_t i = 0; i < road.inputs.size() && static_cast<int>(set.images.size()) < count;
         ++i) {
      set.images.push_back(road.inputs[i]);
      set.labels.push_back(static_cast<unsigned long>(frame.occupied[i]));
    }
  }
  return set;
}

void write_data(const fs::path& dir, const training_set& set, const cv::Mat& frame) {
  fs::create_directories(dir);
  std::ofstream pixels(dir / "crops.u8", std::ios::binary);
  for (const auto& m : set.images) pixels.write(reinterpret_cast<const char*>(&m(0, 0)), m.size());
  std::ofstream labels(dir / "labels.txt");
  for (const auto l : set.labels) labels << l << "\n";
  cv::imwrite((dir / "frame.png").string(), frame);
  std::ofstream(dir / "parking_map.txt") << format_parking_map(demo_spaces());
}

// A training path (the tools' trainer on oneDNN, or dlib's, the interactive
// program's) with the project's settings, silent and stopped after a fixed
// number of epochs.
void train_for(occupancy_net& net, const training_set& set, int epochs,
               network_training train = train_network_onednn) {
  train(net, set, {false, epochs, false});
}

double project_training_rate(const training_set& set, int epochs, network_training train) {
  occupancy_net net;
  const auto start = bench_clock::now();
  train_for(net, set, epochs, train);
  return set.images.size() * epochs / seconds_since(start);
}

// The least dlib can do for the same network: forward, backward and an SGD
// step per mini-batch of 10 on this thread, no trainer.
double bare_dlib_training_rate(const training_set& set, int epochs) {
  occupancy_net net;
  std::vector<dlib::sgd> solvers(occupancy_net::num_computational_layers, occupancy_solver());
  dlib::resizable_tensor x;
  const std::size_t batch = 10;
  const auto start = bench_clock::now();
  for (int e = 0; e < epochs; ++e) {
    for (std::size_t i = 0; i < set.images.size(); i += batch) {
      const std::size_t end = std::min(i + batch, set.images.size());
      net.to_tensor(set.images.begin() + i, set.images.begin() + end, x);
      net.compute_parameter_gradients(x, set.labels.begin() + i);
      net.update_parameters(dlib::make_sstack(solvers), 0.01);
    }
  }
  return set.images.size() * epochs / seconds_since(start);
}

long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A training path over crop files: read the list, train.
int train_memory_child(int crops, network_training train) {
  const fs::path dir = fs::temp_directory_path() / ("occupancy_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "full");
  fs::create_directories(dir / "empty");
  std::vector<std::string> paths;
  {
    const training_set set = demo_crops(crops);
    for (std::size_t i = 0; i < set.images.size(); ++i) {
      const fs::path p = dir / (set.labels[i] ? "full" : "empty") / (std::to_string(i) + ".png");
      const auto& m = set.images[i];
      const cv::Mat crop(static_cast<int>(m.nr()), static_cast<int>(m.nc()), CV_8UC1,
                         const_cast<unsigned char*>(&m(0, 0)));
      cv::imwrite(p.string(), crop);
      paths.push_back(p.string());
    }
  }
  {
    std::ofstream list(dir / "list.txt");
    for (const auto& p : paths) list << p << "\n";
  }
  const long before = peak_resident_kib();
  std::ifstream list(dir / "list.txt");
  const training_set set = read_training_set(list, "list.txt");
  occupancy_net net;
  train_for(net, set, 1, train);
  fs::remove_all(dir);
  std::printf("%ld %ld\n", before, peak_resident_kib());
  return 0;
}

// Peak resident size of a training run, from a fresh process each time.
std::pair<long, long> training_memory(const char* self, int crops, const char* engine) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return {0, 0};
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_fd[1], STDOUT_FILENO);
    close(pipe_fd[0]);
    execl(self, self, "--train-memory", std::to_string(crops).c_str(), engine,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fd[1]);
  char text[128] = {};
  const ssize_t got = read(pipe_fd[0], text, sizeof text - 1);
  close(pipe_fd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  long before = 0, peak = 0;
  if (got > 0) std::sscanf(text, "%ld %ld", &before, &peak);
  return {before, peak};
}

}  // namespace

int main(int argc, char** argv) {
  use_one_compute_thread();
  if (argc == 4 && std::string(argv[1]) == "--train-memory")
    return train_memory_child(std::stoi(argv[2]), training_engine(argv[3]));
  if (argc != 2) {
    std::cerr << "usage: occupancy_bench DATA_DIR" << std::endl;
    return 2;
  }
  const fs::path data = argv[1];

  // 5,000 crops for the memory figures of the peer; the speed figures use
  // the first 1,000.
  training_set set = demo_crops(5000);
  const demo_frame frame = render_demo_frame(77);
  write_data(data, set, frame.image);
  set.images.resize(1000);
  set.labels.resize(1000);

  // Training: the same 1,000 crops, 2 epochs = 200 mini-batches, best of 3.
  double project = 0, dlib_trainer = 0, bare = 0;
  for (int r = 0; r < 3; ++r) {
    project = std::max(project, project_training_rate(set, 2, train_network_onednn));
    dlib_trainer = std::max(dlib_trainer, project_training_rate(set, 2, train_network));
    bare = std::max(bare, bare_dlib_training_rate(set, 2));
  }
  report("train_rate", project, "samples/s");
  report("train_rate_dlib", dlib_trainer, "samples/s");
  report("train_rate_bare_dlib", bare, "samples/s");
  if (set_blas_threads(2)) {
    report("train_rate_dlib_2_blas_threads", project_training_rate(set, 2, train_network),
           "samples/s");
    use_one_compute_thread();
  }

  occupancy_net net;
  train_for(net, set, 3, train_network);
  const fs::path model = data / "LeNetTest.dat";
  write_model(net, model.string());

  occupancy_net loaded;
  read_model(loaded, model.string());
  const auto& input = set.images[0];
  classify(loaded, input);
  // The monitor's engine, and dlib's own path that training and the
  // interactive program keep.
  onednn_classifier fast(model.string());
  fast.prepare();
  report("classify_latency", median_seconds(2001, [&] { fast.label(input); }) * 1e3, "ms");
  report("classify_latency_dlib", median_seconds(2001, [&] { classify(loaded, input); }) * 1e3,
         "ms");

  std::vector<space> spaces = demo_spaces();
  const space_warps warps = fit_space_warps(spaces.data(), static_cast<int>(spaces.size()));
  cv::Mat gray;
  cv::cvtColor(frame.image, gray, cv::COLOR_BGR2GRAY);
  report("extract_56",
         median_seconds(101,
                        [&] {
                          std::vector<cv::Mat> patches;
                          extract_space(spaces.data(), gray, patches);
                        }) *
             1e3,
         "ms");
  report("frame_compute",
         median_seconds(101,
                        [&] {
                          const frame_inputs road = make_frame_inputs(frame.image, warps);
                          for (const auto& input : road.inputs) classify(loaded, input);
                        }) *
             1e3,
         "ms");
  // What the monitor does when every space must be classified: the fits made
  // once, the inputs warped straight from the gray frame, the network on one
  // batch.
  report("full_pass_56",
         median_seconds(101, [&] { fast.labels(make_network_inputs(frame.image, warps)); }) * 1e3,
         "ms");
  report(
      "full_pass_56_dlib",
      median_seconds(101, [&] { classify_all(loaded, make_network_inputs(frame.image, warps)); }) *
          1e3,
      "ms");
  const std::vector<dlib::matrix<unsigned char>> inputs = make_network_inputs(frame.image, warps);
  report("inputs_56", median_seconds(101, [&] { make_network_inputs(frame.image, warps); }) * 1e3,
         "ms");
  report("inputs_56_through_patches",
         median_seconds(101, [&] { make_frame_inputs(frame.image, warps); }) * 1e3, "ms");
  report("network_56", median_seconds(101, [&] { fast.labels(inputs); }) * 1e3, "ms");
  // The narrower kernels this processor also runs, as a processor without
  // the widest would run them.
  for (const auto& [width, name] : {std::pair{vector_width::avx2, "network_56_avx2"},
                                    std::pair{vector_width::plain, "network_56_sse2"}}) {
    if (width == widest_vector_width() || !runs_on(width)) continue;
    onednn_network narrower(loaded, width);
    report(name, median_seconds(101, [&] { narrower.labels(inputs); }) * 1e3, "ms");
  }
  report("model_read",
         median_seconds(21,
                        [&] {
                          occupancy_net fresh;
                          read_model(fresh, model.string());
                        }) *
             1e3,
         "ms");

  for (const char* engine : {"onednn", "dlib"}) {
    const std::string suffix = engine == std::string("dlib") ? "_dlib" : "";
    const auto small = training_memory(argv[0], 1000, engine);
    const auto large = training_memory(argv[0], 5000, engine);
    report("train_peak_rss_1000" + suffix, small.second / 1024.0, "MiB");
    report("train_memory_per_1000" + suffix, (large.second - small.second) / 4.0 / 1024.0, "MiB");
  }
  return 0;
}
