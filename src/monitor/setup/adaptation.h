// A camera's model trained further while the monitor watches: parking_adapt
// run as a child at a low priority, its progress read from its output for
// the page, cancelled on request; then the new model put in force at the
// next frame, the one before kept beside it for a rollback.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "classifier/held_out_check.h"
#include "monitor/setup/model_in_force.h"

// A model put in force while the monitor runs, and why, for the frame loop
// to classify with from its next frame and to tell.
struct model_change {
  std::string file;
  std::string why;
};

// A second adaptation asked for while one runs.
class adaptation_busy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class adaptation {
 public:
  // `command`: parking_adapt and its arguments, run in the current folder,
  // writing `new_model`; "--model" and the model in force then are added at
  // each start, so a training starts from, and is scored against, the model
  // in force. `model`: the file a swap writes whole, which the monitor
  // classifies with from then on; `in_force`: the model it uses now
  // (`model`, or the shipped one while the folder has none), which a swap
  // updates. With `swap_when_better`, a new model that parking_adapt's
  // check advises (advise(): better on the held-out frames and no worse on
  // either state) is put in force as soon as the training ends.
  // `labelling_models`: how many models label as one now (--ensemble), 1
  // for one; a model put in force takes the place of them all.
  // `work_dir`: the folder the child runs in, the map's ("" for this
  // one): parking_adapt reads the map and the lists' frames from there.
  adaptation(std::vector<std::string> command, std::string model, model_in_force& in_force,
             std::string new_model, bool swap_when_better = false, int labelling_models = 1,
             std::string work_dir = "");
  // Stops a child still running.
  ~adaptation();
  adaptation(const adaptation&) = delete;
  adaptation& operator=(const adaptation&) = delete;

  // Throws adaptation_busy while one runs, std::runtime_error when the
  // child cannot be started. `by_itself`: why the monitor started it of its
  // own accord (the camera teaching itself), "" for a person's Train; such
  // a run's model goes in force whenever the check advises it.
  void start(const std::string& by_itself = "");
  bool running() const;
  void cancel();
  // {"state": "idle|running|done|failed|cancelled", "stage", "progress",
  //  "seconds", "seconds_left" (of the stage's training, null until an
  //  epoch is under way), "score", "error", "can_roll_back",
  //  "labelling_models" (above 1 while an ensemble labels: the score is
  //  then the one model's, not the ensemble's), "check" (null, or
  //  {"frames", "sets", "current" and "new": {"free_right", "free",
  //  "occupied_right", "occupied", "free_spread", "occupied_spread"},
  //  "advised", "why", "label_next"}: parking_adapt's check line),
  //  "last_use" (what the last use() did, in words, "" before any),
  //  "by_itself" (why the monitor started this run, "" for a person's)}
  std::string status_json() const;

  // The seconds a training stage has left, from parking_adapt's lines: its
  // stage line ("... (E epochs)"), a trainer's progress line ("epoch: X" or
  // "Epoch: X ...") and the seconds since the stage began. Empty when a
  // line says neither or no epoch is under way yet.
  static std::optional<double> seconds_left(const std::string& stage, const std::string& progress,
                                            double stage_seconds);

  // "new" puts the new model in force, "previous" the one before it: each
  // checked as the monitor checks a model at start, then written whole over
  // the model in force. Throws std::invalid_argument when there is none or
  // it cannot be read (the model in force stays). The loop then takes it.
  // Returns what was done, in words.
  std::string use(const std::string& which);
  // The model to classify with from the next frame, once after a swap.
  std::optional<model_change> take_model();

  // The program beside this one (or in the build tree's tools/).
  static std::string program_beside(const std::string& name);
  // Where a model trained for `model` waits to be used, as parking_adapt
  // names it by default: "LeNetTest.dat" -> "LeNetTest.new.dat".
  static std::string new_model_for(const std::string& model);

 private:
  void read_output(int fd, pid_t child);
  // `mutex_` held; `why` goes with the change to the frame loop.
  std::string use_locked(const std::string& which, const std::string& why);

  std::vector<std::string> command_;
  std::string model_;
  model_in_force& in_force_;
  std::string new_model_, previous_, work_dir_;
  mutable std::mutex mutex_;
  pid_t child_ = -1;
  std::thread reader_;
  // Where the training is; named in the status as the page reads it.
  enum class run_state { idle, running, done, failed, cancelled };
  static const char* name_of(run_state state);
  run_state state_ = run_state::idle;
  std::string stage_, progress_, score_, error_;
  int labelling_models_;
  bool cancelled_ = false;
  bool swap_when_better_;
  std::chrono::steady_clock::time_point began_{}, ended_{}, stage_began_{};
  std::optional<model_change> pending_;
  std::string by_itself_;  // why this run was started by the monitor, "" for a person
  std::optional<check_result> check_;
  std::string last_use_;  // what the last use() did, in words
};
