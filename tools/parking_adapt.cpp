// parking_adapt: a camera's model in one run, in the lot's folder: the
// shipped model trained further on what the shipped guessers make of the
// camera's frames, then on its labelled frames and their variations, one
// labelled frame held out and scored with the model in force and the new
// one. The road of a new camera, for the map page to run in the background
// and for people who script it. With --ensemble K, K models are trained so,
// from the K guessers that agree most, for parking_monitor --ensemble.
//   parking_adapt [options]     (parking_adapt --help lists them)

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <string>
#include <vector>

#include "classifier/ensemble_classifier.h"
#include "classifier/model_file.h"
#include "classifier/network.h"
#include "classifier/shipped_model.h"
#include "classifier/space_classifier.h"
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

// The crops labelled by the models as one, as parking_monitor --ensemble
// labels them (one model labels as classify does).
score score_models(const std::vector<std::string>& models, const std::vector<std::string>& crops) {
  std::vector<dlib::matrix<unsigned char>> inputs;
  for (const std::string& path : crops) {
    const cv::Mat crop = read_image(path, cv::IMREAD_GRAYSCALE);
    if (crop.empty()) throw std::runtime_error("cannot read crop \"" + path + "\"");
    inputs.push_back(patch_input(crop));
  }
  std::vector<std::unique_ptr<space_classifier>> members;
  for (const std::string& model : models)
    members.push_back(std::make_unique<model_classifier>(model));
  ensemble_classifier labeller(std::move(members));
  labeller.prepare();
  const std::vector<unsigned long> said = labeller.labels(inputs);
  score s;
  for (std::size_t i = 0; i < crops.size(); ++i) {
    const unsigned long truth = label_for_path(crops[i]);
    ++s.total;
    s.right += said[i] == truth;
    s.missed_occupied += truth == label_occupied && said[i] == label_free;
    s.missed_free += truth == label_free && said[i] == label_occupied;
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
  std::string frames = "kept", model, out, guessers;
  std::vector<std::string> labels;
  std::uint64_t seed = 1;
  int members = 1;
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
                "LeNetTest.dat, else the shipped model; with --ensemble, only\n"
                "scored against)",
                model);
  options.value("--out", "FILE",
                "where the new model goes, written whole (default\nLeNetTest.new.dat; with "
                "--ensemble, a folder)",
                out);
  options.value("--guessers", "DIR", "the guessers' models (default the shipped ones)", guessers);
  options.value("--ensemble", "K",
                "train K models as one (2 up to the guessers that guess, four of\n"
                "the shipped eight): K of those guessers, each trained as the one\n"
                "model is, into the folder --out (default LeNetTest.new.ensemble)\n"
                "for parking_monitor --ensemble; scored with their margins averaged.\n"
                "K times the training",
                [&](const std::string& v) {
                  members = static_cast<int>(whole_number("--ensemble", v, 2, 64));
                });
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
    const std::vector<std::string> guesser_files = model_files_in(guessers, "guessers' folder");
    const std::size_t agreeing = std::min<std::size_t>(4, guesser_files.size());
    if (static_cast<std::size_t>(members) > agreeing) {
      throw usage_error("--ensemble " + std::to_string(members) + ": " + std::to_string(agreeing) +
                        " of the guessers in \"" + guessers + "\" guess, so at most " +
                        std::to_string(agreeing) + " models");
    }
    check_model_readable(model);
    const bool ensemble = members > 1;
    if (out.empty()) out = ensemble ? "LeNetTest.new.ensemble" : "LeNetTest.new.dat";
    // An ensemble is written into a folder beside its place, then put there.
    const fs::path partial = out + ".partial";
    // Gone at the end, put in place or not.
    struct removed_at_end {
      fs::path path;
      ~removed_at_end() {
        std::error_code ignored;  // nothing there, or nothing to be done
        fs::remove_all(path, ignored);
      }
    } const partial_removed{ensemble ? partial : fs::path()};
    if (ensemble) {
      if (fs::exists(out) && !fs::is_directory(out)) {
        throw std::runtime_error("cannot write the models into \"" + out +
                                 "\": a file of that name stands there; move it away");
      }
      std::error_code failed;
      fs::remove_all(partial, failed);
      if (!fs::create_directories(partial, failed) || failed) {
        throw std::runtime_error("cannot write the models into \"" + out + "\": cannot make \"" +
                                 partial.string() + "\"" +
                                 (failed ? ": " + failed.message() : std::string()));
      }
      check_model_writable((partial / "model_1.dat").string());
    } else {
      check_model_writable(out);
    }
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
    for (const std::string& file : guesser_files) {
      nets.emplace_back();
      read_model(nets.back(), file);
    }
    const guessed_crops guessed = guess_crops(nets, find_crops({(work / "patches").string()}),
                                              (work / "guessed").string(), 1, agreeing);
    nets.clear();
    std::vector<std::string> unlabelled = guessed.paths;
    for (const std::string& varied :
         augment_crops(guessed.paths, (work / "guessed_varied").string(), 2, seed)) {
      unlabelled.push_back(varied);
    }

    // One model from the model in force; an ensemble from the guessers that
    // guessed, each with crops in an order of its own.
    std::vector<std::string> starts;
    std::vector<std::mt19937_64> orders;
    for (int k = 0; k < members; ++k) {
      starts.push_back(ensemble ? guesser_files[guessed.guessers[k]] : model);
      orders.emplace_back(seed + k);
    }
    const auto first_step = [&](int k) {
      return (work / ("unlabelled_" + std::to_string(k + 1) + ".dat")).string();
    };
    // An ensemble's members are trained where they go, into the folder put
    // in place at the end; the one model is copied over the model in force.
    const auto second_step = [&](int k) {
      return ensemble ? (partial / ("model_" + std::to_string(k + 1) + ".dat")).string()
                      : (work / "labelled.dat").string();
    };
    const std::string each = ensemble ? " each)" : ")";
    stage(2, "training " + (ensemble ? std::to_string(members) + " models " : std::string()) +
                 "on the " + std::to_string(guessed.paths.size()) + " guessed spaces (" +
                 std::to_string(unlabelled_epochs) + " epochs" + each);
    for (int k = 0; k < members; ++k) {
      train_model(training_list(unlabelled, (work / "unlabelled.txt").string(), orders[k]),
                  first_step(k), starts[k], false, unlabelled_epochs);
    }

    stage(3, "training " + (ensemble ? "them " : std::string()) + "on " +
                 std::to_string(labelled.size() - 1) + " labelled frames (" +
                 std::to_string(labelled_epochs) + " epochs" + each);
    std::vector<std::string> crops = find_crops({(work / "crops").string()});
    for (const std::string& varied : augment_crops(find_crops({(work / "crops").string()}),
                                                   (work / "varied").string(), 9, seed)) {
      crops.push_back(varied);
    }
    std::vector<std::string> trained;
    for (int k = 0; k < members; ++k) {
      trained.push_back(second_step(k));
      train_model(training_list(crops, (work / "labelled.txt").string(), orders[k]), trained.back(),
                  first_step(k), false, labelled_epochs);
    }

    stage(4, std::string(ensemble ? "scoring the model in force and the new ones as one"
                                  : "scoring both models") +
                 " on the held-out frame " + labelled.back());
    const std::vector<std::string> held = find_crops({(work / "held").string()});
    const score before = score_models({model}, held), after = score_models(trained, held);

    if (ensemble) {
      fs::remove_all(out);
      fs::rename(partial, out);
    } else {
      // A trained model that cannot be read back must not replace the
      // camera's model with what little was read.
      const std::optional<std::string> model_bytes = read_whole_file(trained.front());
      if (!model_bytes) {
        throw std::runtime_error("cannot read the trained model \"" + trained.front() + "\"");
      }
      replace_file(out, *model_bytes, "model file");
    }
    fs::remove_all(work);
    std::cout << "score current " << score_text(before) << " new " << score_text(after)
              << std::endl;
    std::cout << (ensemble ? "ensemble " : "model ") << out << std::endl;
    return 0;
  });
}
