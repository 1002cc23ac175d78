// parking_adapt: a camera's model in one run, in the lot's folder: the
// shipped model trained further on what the shipped guessers make of the
// camera's frames, then on its labelled frames and their variations, one
// labelled frame held out and scored with the model in force and the new
// one. The road of a new camera, for the map page to run in the background
// and for people who script it.
//   parking_adapt [options]     (parking_adapt --help lists them)

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <string>
#include <vector>

#include "classifier/model_file.h"
#include "classifier/network.h"
#include "classifier/shipped_model.h"
#include "classifier/thread_policy.h"
#include "classifier/train.h"
#include "classifier/training_set.h"
#include "common/command_line.h"
#include "common/image_file.h"
#include "common/input_file.h"
#include "common/options_table.h"
#include "common/replace_file.h"
#include "common/tool_main.h"
#include "crops/augment.h"
#include "crops/cut_crops.h"
#include "crops/guess.h"
#include "crops/train_list.h"
#include "parking/ground_truth.h"

namespace fs = std::filesystem;

namespace {

// Passes over each step's crops: on the real cameras, each left out in turn
// (bench/adapt_budget.sh), these score as the trainer's own stopping rules
// did, which ran several times as many passes while the user waited.
constexpr int unlabelled_epochs = 2;
constexpr int labelled_epochs = 4;

void stage(int n, const std::string& what) {
  std::cout << "stage " << n << " of 4: " << what << std::endl;
}

void write_lines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  replace_file(path, text, "list");
}

// Shuffled and written as a training list.
std::string training_list(std::vector<std::string> crops, const std::string& path,
                          std::mt19937_64& rng) {
  shuffle_list(crops, rng);
  write_lines(path, crops);
  return path;
}

struct score {
  int right = 0, total = 0, missed_occupied = 0, missed_free = 0;
};

score score_model(const std::string& model, const std::vector<std::string>& crops) {
  occupancy_net net;
  read_model(net, model);
  score s;
  for (const std::string& path : crops) {
    const cv::Mat crop = read_image(path, cv::IMREAD_GRAYSCALE);
    if (crop.empty()) throw std::runtime_error("cannot read crop \"" + path + "\"");
    const unsigned long truth = label_for_path(path);
    const unsigned long said = classify(net, patch_input(crop));
    ++s.total;
    s.right += said == truth;
    s.missed_occupied += truth == 1 && said == 0;
    s.missed_free += truth == 0 && said == 1;
  }
  return s;
}

std::string score_text(const score& s) {
  return std::to_string(s.right) + "/" + std::to_string(s.total) + " (" +
         std::to_string(s.missed_occupied) + " occupied called free, " +
         std::to_string(s.missed_free) + " free called occupied)";
}

}  // namespace

int main(int argc, char** argv) {
  std::string frames = "kept", model, out = "LeNetTest.new.dat", guessers;
  std::vector<std::string> labels;
  std::uint64_t seed = 1;
  options_table options(
      "parking_adapt [options]",
      "in the lot's folder (its parking_map.txt): the model trained further on the\n"
      "kept frames as the shipped guessers label them, then on the labelled frames\n"
      "but the last, which both models are scored on. One line a stage on stdout\n"
      "(\"stage N of 4: ...\", a training's ending \"(E epochs)\"), the training's epochs\n"
      "between them, and last \"score current RIGHT/N new RIGHT/N\".");
  options.value("--frames", "DIR", "the unlabelled frames (default kept)", frames);
  options.values("--labels", "LIST TRUTH",
                 "the labelled frames and their labels (default labelled_frames.txt\n"
                 "labelled_truth.txt, as the map page saves them)",
                 labels);
  options.value("--model", "FILE",
                "the model to start from and to score against (default\n"
                "LeNetTest.dat, else the shipped model)",
                model);
  options.value("--out", "FILE",
                "where the new model goes, written whole (default\nLeNetTest.new.dat)", out);
  options.value("--guessers", "DIR", "the guessers' models (default the shipped ones)", guessers);
  options.value("--seed", "N", "the shuffles' seed (default 1)", [&](const std::string& v) {
    seed = static_cast<std::uint64_t>(whole_number("--seed", v, 0, 1L << 40));
  });
  return tool_main(argc, argv, options.help(), [&] {
    const std::vector<std::string> operands = options.parse(argc, argv);
    if (!operands.empty()) throw usage_error("unexpected argument \"" + operands[0] + "\"");
    if (!labels.empty() && labels.size() != 2) {
      throw usage_error("--labels takes two files, LIST and TRUTH");
    }
    const std::string list = labels.empty() ? "labelled_frames.txt" : labels[0];
    const std::string truth = labels.empty() ? "labelled_truth.txt" : labels[1];
    if (model.empty()) model = default_model("parking_adapt");
    if (model.empty()) throw std::runtime_error("no model to start from: name one with --model");
    if (guessers.empty()) guessers = shipped_guessers();
    check_model_readable(model);
    check_model_writable(out);
    use_one_compute_thread();

    const std::vector<std::string> labelled = read_path_list(list, "frame list");
    const std::vector<int> labels = read_ground_truth(truth, "labels");
    if (labelled.size() < 2) {
      throw std::runtime_error("\"" + list + "\" lists " + std::to_string(labelled.size()) +
                               " labelled frames; label at least two (one is held out to score "
                               "the new model on)");
    }
    if (labels.size() % labelled.size() != 0) {
      throw std::runtime_error("\"" + truth + "\" holds " + std::to_string(labels.size()) +
                               " labels, not the same number for each frame of \"" + list + "\"");
    }
    const std::size_t spaces = labels.size() / labelled.size();

    // Everything made on the way lives in one folder, gone at the end.
    const fs::path work = ".adapt";
    fs::remove_all(work);
    fs::create_directories(work);
    std::mt19937_64 rng(seed);

    // The labelled frames are cut first, and so checked (each one read, its
    // spaces inside it, as many labels as the map has spaces), so that a
    // mistake in them is an error now, not after the guessing and a
    // training.
    const std::vector<std::string> taught(labelled.begin(), labelled.end() - 1);
    const std::vector<int> taught_labels(labels.begin(), labels.end() - spaces);
    write_lines((work / "taught.txt").string(), taught);
    std::string taught_truth;
    for (const int l : taught_labels) taught_truth += l ? "1\n" : "0\n";
    replace_file((work / "taught_truth.txt").string(), taught_truth, "labels");
    cut_crops(".", (work / "taught.txt").string(), (work / "taught_truth.txt").string(),
              (work / "crops").string());
    write_lines((work / "held.txt").string(), {labelled.back()});
    std::string held_truth;
    for (std::size_t i = labels.size() - spaces; i < labels.size(); ++i) {
      held_truth += labels[i] ? "1\n" : "0\n";
    }
    replace_file((work / "held_truth.txt").string(), held_truth, "labels");
    cut_crops(".", (work / "held.txt").string(), (work / "held_truth.txt").string(),
              (work / "held").string());

    stage(1, "the guessers label the spaces of every frame in " + frames);
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(frames)) {
      const std::string ext = lower_extension(entry.path().string());
      if (ext == ".jpg" || ext == ".jpeg" || ext == ".png") all.push_back(entry.path().string());
    }
    std::sort(all.begin(), all.end());
    write_lines((work / "all.txt").string(), all);
    cut_crops(".", (work / "all.txt").string(), "", (work / "patches").string());
    std::vector<occupancy_net> nets;
    for (const std::string& file : model_files_in(guessers, "guessers' folder")) {
      nets.emplace_back();
      read_model(nets.back(), file);
    }
    const guessed_crops guessed =
        guess_crops(nets, find_crops({(work / "patches").string()}), (work / "guessed").string(), 1,
                    std::min<std::size_t>(4, nets.size()));
    std::vector<std::string> unlabelled = guessed.paths;
    for (const std::string& varied :
         augment_crops(guessed.paths, (work / "guessed_varied").string(), 2, seed)) {
      unlabelled.push_back(varied);
    }

    stage(2, "training on the " + std::to_string(guessed.paths.size()) + " guessed spaces (" +
                 std::to_string(unlabelled_epochs) + " epochs)");
    const std::string first = (work / "unlabelled.dat").string();
    train_model(training_list(unlabelled, (work / "unlabelled.txt").string(), rng), first, model,
                false, unlabelled_epochs);

    stage(3, "training on " + std::to_string(labelled.size() - 1) + " labelled frames (" +
                 std::to_string(labelled_epochs) + " epochs)");
    std::vector<std::string> crops = find_crops({(work / "crops").string()});
    for (const std::string& varied : augment_crops(find_crops({(work / "crops").string()}),
                                                   (work / "varied").string(), 9, seed)) {
      crops.push_back(varied);
    }
    const std::string second = (work / "labelled.dat").string();
    train_model(training_list(crops, (work / "labelled.txt").string(), rng), second, first, false,
                labelled_epochs);

    stage(4, "scoring both models on the held-out frame " + labelled.back());
    const std::vector<std::string> held = find_crops({(work / "held").string()});
    const score before = score_model(model, held), after = score_model(second, held);

    std::ifstream made(second, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(made)),
                            std::istreambuf_iterator<char>());
    replace_file(out, bytes, "model file");
    fs::remove_all(work);
    std::cout << "score current " << score_text(before) << " new " << score_text(after)
              << std::endl;
    std::cout << "model " << out << std::endl;
    return 0;
  });
}
