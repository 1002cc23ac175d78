// parking_adapt: a camera's model in one run, in the lot's folder: the
// shipped model trained further on what the shipped guessers make of the
// camera's frames, then on its labelled frames and their variations with
// what it knew rehearsed beside them. The labelled frames are dealt into
// sets, each held out in turn from a training of its own and scored with
// the model in force and the new one, state by state; the model kept is
// trained on them all. With no labelled frame, the unlabelled step alone.
// The road of a new camera, for the map page to run in the background and
// for people who script it. With --ensemble K, K models are trained so,
// from the K guessers that agree most, for parking_monitor --ensemble.
//   parking_adapt [options]     (parking_adapt --help lists them)

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "classifier/ensemble_classifier.h"
#include "classifier/frame_pick.h"
#include "classifier/held_out_check.h"
#include "classifier/model_file.h"
#include "classifier/network.h"
#include "classifier/onednn_trainer.h"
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

// The crops labelled by the models as one, as parking_monitor --ensemble
// labels them (one model labels as classify does).
std::vector<unsigned long> labels_of(const std::vector<std::string>& models,
                                     const std::vector<std::string>& crops) {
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
  return labeller.labels(inputs);
}

// Tallied by state against the crops' labels.
state_tally score_models(const std::vector<std::string>& models,
                         const std::vector<std::string>& crops) {
  const std::vector<unsigned long> said = labels_of(models, crops);
  state_tally t;
  for (std::size_t i = 0; i < crops.size(); ++i) {
    t.add(label_for_path(crops[i]) == label_occupied, said[i] == label_occupied);
  }
  return t;
}

// Which of the frames a crop cut from one of them comes from (its name
// holds the frame's stem and "_s" and the space's number), -1 for none;
// `stems` the frames' crop_stem()s, made once.
int frame_of(const std::string& crop, const std::vector<std::string>& stems) {
  const std::string name = fs::path(crop).filename().string();
  for (std::size_t f = 0; f < stems.size(); ++f) {
    if (name.find("_" + stems[f] + "_s") != std::string::npos) return static_cast<int>(f);
  }
  return -1;
}

std::vector<std::string> stems_of(const std::vector<std::string>& frames) {
  std::vector<std::string> stems;
  for (const std::string& f : frames) stems.push_back(crop_stem(f));
  return stems;
}

// The check without a label on the guessed crops of frames held out
// (their labels the guessers'), `frame` and `space` of each.
unlabelled_check check_unlabelled(const std::string& current, const std::string& trained,
                                  const std::vector<std::string>& crops,
                                  const std::vector<int>& frame,
                                  const std::vector<std::string>& space) {
  unlabelled_check c;
  c.crops = static_cast<int>(crops.size());
  // Each space's crops in the frames' time order.
  std::vector<std::size_t> order(crops.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(space[a], frame[a]) < std::tie(space[b], frame[b]);
  });
  for (const bool is_new : {false, true}) {
    const std::vector<unsigned long> said = labels_of({is_new ? trained : current}, crops);
    int agree = 0, flips = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::size_t i = order[k];
      agree += said[i] == label_for_path(crops[i]);
      if (k > 0 && space[order[k - 1]] == space[i]) flips += said[order[k - 1]] != said[i];
    }
    (is_new ? c.agree_new : c.agree_current) = agree;
    (is_new ? c.flips_new : c.flips_current) = flips;
  }
  return c;
}

std::string score_text(const state_tally& t) {
  return std::to_string(t.right()) + "/" + std::to_string(t.total()) + " (" +
         std::to_string(t.occupied - t.occupied_right) + " occupied called free, " +
         std::to_string(t.free - t.free_right) + " free called occupied)";
}

// The spaces (1 = the map's first) no labelled frame shows occupied, and
// those none shows free, in words: what to label next.
std::string missing_states(const std::vector<int>& labels, std::size_t spaces) {
  std::vector<int> never_full, never_empty;
  for (std::size_t s = 0; s < spaces; ++s) {
    bool full = false, empty = false;
    for (std::size_t i = s; i < labels.size(); i += spaces) (labels[i] ? full : empty) = true;
    if (!full) never_full.push_back(static_cast<int>(s + 1));
    if (!empty) never_empty.push_back(static_cast<int>(s + 1));
  }
  std::string text;
  if (!never_full.empty()) {
    text = "label frames where space " + space_numbers(never_full) +
           " is occupied: no labelled frame shows it so";
  }
  if (!never_empty.empty()) {
    text += std::string(text.empty() ? "label" : "; and") + " frames where space " +
            space_numbers(never_empty) + " is free: no labelled frame shows it so";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string frames = "kept", model, out, guessers;
  std::vector<std::string> labels;
  std::uint64_t seed = 1;
  int members = 1, folds = 3;
  double rehearse = 0.5;
  bool balance = true;
  network_training train = train_network_onednn;
  options_table options(
      "parking_adapt [options]",
      "in the lot's folder (its parking_map.txt): the model trained further on the\n"
      "kept frames as the shipped guessers label them, then on the labelled frames;\n"
      "the labelled frames dealt into sets, each held out in turn from a training\n"
      "of its own, on which both models are scored. One line a stage on stdout\n"
      "(\"stage N of 4: ...\", a training's ending \"(E epochs)\"), the training's epochs\n"
      "between them, and last \"score current RIGHT/N ... new RIGHT/N ...\", the\n"
      "check as one JSON line (\"check {...}\") and the advice in words. With no\n"
      "labelled frame (no LIST, or an empty one), the unlabelled step alone.");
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
  options.value("--check-sets", "K",
                "the labelled frames dealt into K sets (default 3, at most one a\n"
                "frame), busy and quiet frames in each; each held out in turn from a\n"
                "training of its own. K more trainings",
                [&](const std::string& v) {
                  folds = static_cast<int>(whole_number("--check-sets", v, 2, 1000));
                });
  options.value("--rehearse", "SHARE",
                "beside the labelled crops, SHARE as many of the guessed ones, half\n"
                "of each state, so that what the few frames do not show is not\n"
                "forgotten (default 0.5; 0 for none)",
                [&](const std::string& v) {
                  rehearse = v == "0" ? 0 : positive_number("--rehearse", v, 10);
                });
  options.value("--balance", "yes|no",
                "each state as often as the other in the labelled crops (default yes)",
                [&](const std::string& v) {
                  if (v != "yes" && v != "no") {
                    throw usage_error("--balance takes yes or no, not \"" + v + "\"");
                  }
                  balance = v == "yes";
                });
  options.value("--engine", "NAME",
                "the trainer: onednn (default) or dlib, the slower one it\n"
                "replaced, for comparison",
                [&](const std::string& v) { train = training_engine(v); });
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

    // A camera the page has not labelled yet has no list: it learns from its
    // frames alone. Lists named on the command line must be there.
    const bool none_saved = labels.empty() && !fs::exists(list) && !fs::exists(truth);
    const std::vector<std::string> labelled =
        none_saved ? std::vector<std::string>{} : read_path_list(list, "frame list");
    const std::vector<int> truths =
        none_saved ? std::vector<int>{} : read_ground_truth(truth, "labels");
    if (labelled.size() == 1) {
      throw std::runtime_error("\"" + list +
                               "\" lists one labelled frame; label at least two (they are held "
                               "out in turn to check the new model on), or none to train on the "
                               "unlabelled frames alone");
    }
    if (labelled.empty() ? !truths.empty() : truths.size() % labelled.size() != 0) {
      throw std::runtime_error("\"" + truth + "\" holds " + std::to_string(truths.size()) +
                               " labels, not the same number for each frame of \"" + list + "\"");
    }
    const std::size_t spaces = labelled.empty() ? 0 : truths.size() / labelled.size();

    // Everything made on the way lives in one folder, gone at the end.
    const fs::path work = ".adapt";
    fs::remove_all(work);
    fs::create_directories(work);
    std::mt19937_64 rng(seed);

    // The labelled frames are cut first, each into a folder of its own, and
    // so checked (each one read, its spaces inside it, as many labels as the
    // map has spaces), so that a mistake in them is an error now, not after
    // the guessing and a training.
    std::vector<std::vector<std::string>> crops_of, varied_of;
    std::vector<int> occupied_in;
    for (std::size_t f = 0; f < labelled.size(); ++f) {
      const fs::path folder = work / "labelled" / std::to_string(f + 1);
      fs::create_directories(folder);
      write_lines((folder / "frame.txt").string(), {labelled[f]});
      std::string frame_truth;
      int occupied = 0;
      for (std::size_t i = f * spaces; i < (f + 1) * spaces; ++i) {
        frame_truth += truths[i] ? "1\n" : "0\n";
        occupied += truths[i] != 0;
      }
      replace_file((folder / "truth.txt").string(), frame_truth, "labels");
      cut_crops(".", (folder / "frame.txt").string(), (folder / "truth.txt").string(),
                (folder / "crops").string());
      crops_of.push_back(find_crops({(folder / "crops").string()}));
      occupied_in.push_back(occupied);
    }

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
    // With no label to check on, a quarter of the kept frames (every fourth
    // in time) is held out from the training to check it without a label.
    std::vector<std::string> learned, held_out;
    std::vector<int> held_frame;
    std::vector<std::string> held_space;
    const bool hold_some = labelled.empty() && all.size() >= 8;
    const std::vector<std::string> all_stems =
        hold_some ? stems_of(all) : std::vector<std::string>{};
    for (const std::string& crop : guessed.paths) {
      const int f = hold_some ? frame_of(crop, all_stems) : -1;
      if (f >= 0 && f % 4 == 3) {
        held_out.push_back(crop);
        held_frame.push_back(f);
        const std::string stem = fs::path(crop).stem().string();
        held_space.push_back(stem.substr(stem.rfind("_s") + 2));
      } else {
        learned.push_back(crop);
      }
    }
    std::vector<std::string> unlabelled = learned;
    for (const std::string& varied :
         augment_crops(learned, (work / "guessed_varied").string(), 2, seed)) {
      unlabelled.push_back(varied);
    }
    // What is rehearsed: the guesses of the frames nobody labelled, whose
    // labels would otherwise speak twice, once against the person's.
    std::vector<std::string> rehearsal_pool;
    const std::vector<std::string> labelled_stems = stems_of(labelled);
    for (const std::string& crop : guessed.paths) {
      if (frame_of(crop, labelled_stems) < 0) rehearsal_pool.push_back(crop);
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
    const auto last_step = [&](int k) {
      return ensemble ? (partial / ("model_" + std::to_string(k + 1) + ".dat")).string()
                      : (work / "labelled.dat").string();
    };
    const std::string each = ensemble ? " each)" : ")";
    stage(2, "training " + (ensemble ? std::to_string(members) + " models " : std::string()) +
                 "on the " + std::to_string(learned.size()) + " guessed spaces (" +
                 std::to_string(unlabelled_epochs) + " epochs" + each);
    for (int k = 0; k < members; ++k) {
      train_model(training_list(unlabelled, (work / "unlabelled.txt").string(), orders[k]),
                  first_step(k), starts[k], false, unlabelled_epochs, 1, train);
    }

    // The labelled step's list from some of the labelled frames: their
    // crops and nine variations of each, balanced, with what is rehearsed.
    for (std::size_t f = 0; f < labelled.size(); ++f) {
      varied_of.push_back(augment_crops(
          crops_of[f], (work / "labelled" / std::to_string(f + 1) / "varied").string(), 9,
          seed + f));
    }
    const auto labelled_list = [&](const std::vector<int>& frames_in, std::mt19937_64& order) {
      std::vector<std::string> crops;
      for (const int f : frames_in) {
        crops.insert(crops.end(), crops_of[f].begin(), crops_of[f].end());
        crops.insert(crops.end(), varied_of[f].begin(), varied_of[f].end());
      }
      if (balance) crops = balanced_crops(crops);
      const auto rehearsed = rehearsal_crops(
          rehearsal_pool, static_cast<std::size_t>(rehearse * static_cast<double>(crops.size())),
          order);
      crops.insert(crops.end(), rehearsed.begin(), rehearsed.end());
      return training_list(crops, (work / "labelled.txt").string(), order);
    };

    check_result check;
    check.frames = static_cast<int>(labelled.size());
    std::vector<std::string> trained;
    if (labelled.empty()) {
      std::cout << "no labelled frames: the unlabelled step alone, checked without a label on "
                << held_out.size() << " guessed spaces of the " << (hold_some ? all.size() / 4 : 0)
                << " kept frames it did not learn from; label frames of the camera on the map "
                   "page for a check on labels"
                << std::endl;
      check.unlabelled = check_unlabelled(model, first_step(0), held_out, held_frame, held_space);
      check.verdict = advise(check.unlabelled);
      check.label_next = "label frames that show each space both occupied and free";
      for (int k = 0; k < members; ++k) {
        trained.push_back(last_step(k));
        fs::copy_file(first_step(k), trained.back(), fs::copy_options::overwrite_existing);
      }
    } else {
      const std::vector<std::vector<int>> sets = deal_frames(occupied_in, folds);
      stage(3, "checking: " + std::to_string(sets.size()) + " trainings" +
                   (ensemble ? " of " + std::to_string(members) + " models" : std::string()) +
                   ", each on the labelled frames but one set, scored on that set with the " +
                   "model in force and the new (" + std::to_string(labelled_epochs) + " epochs" +
                   each);
      for (std::size_t s = 0; s < sets.size(); ++s) {
        std::vector<int> taught;
        std::vector<std::string> held;
        for (int f = 0; f < static_cast<int>(labelled.size()); ++f) {
          if (std::find(sets[s].begin(), sets[s].end(), f) == sets[s].end()) {
            taught.push_back(f);
          } else {
            held.insert(held.end(), crops_of[f].begin(), crops_of[f].end());
          }
        }
        std::vector<std::string> fold_models;
        for (int k = 0; k < members; ++k) {
          fold_models.push_back(
              (work / ("set_" + std::to_string(s + 1) + "_" + std::to_string(k + 1) + ".dat"))
                  .string());
          train_model(labelled_list(taught, orders[k]), fold_models.back(), first_step(k), false,
                      labelled_epochs, 1, train);
        }
        check.current.sets.push_back(score_models({model}, held));
        check.next.sets.push_back(score_models(fold_models, held));
        check.current.pooled.add(check.current.sets.back());
        check.next.pooled.add(check.next.sets.back());
        for (const std::string& m : fold_models) fs::remove(m);
      }
      check.verdict = advise(check.current.pooled, check.next.pooled);
      check.label_next = missing_states(truths, spaces);

      stage(4, "training " + (ensemble ? "them " : std::string("it ")) + "on all " +
                   std::to_string(labelled.size()) + " labelled frames (" +
                   std::to_string(labelled_epochs) + " epochs" + each);
      std::vector<int> every(labelled.size());
      std::iota(every.begin(), every.end(), 0);
      for (int k = 0; k < members; ++k) {
        trained.push_back(last_step(k));
        train_model(labelled_list(every, orders[k]), trained.back(), first_step(k), false,
                    labelled_epochs, 1, train);
      }
    }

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
    if (check.frames > 0) {
      std::cout << "score current " << score_text(check.current.pooled) << " new "
                << score_text(check.next.pooled) << std::endl;
    }
    std::cout << "check " << check_json(check) << std::endl;
    std::cout << check.verdict.why
              << (check.label_next.empty() || check.verdict.use ? "" : "; " + check.label_next)
              << std::endl;
    std::cout << (ensemble ? "ensemble " : "model ") << out << std::endl;
    return 0;
  });
}
