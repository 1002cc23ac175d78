/*
 * Trains a new model in a child process and puts model files in force or back. start forks the
 * program and hands its output pipe to a reader thread, which turns the lines into stage,
 * progress, score and check, waits for the child and settles how the run ended. A model is swapped
 * in by that thread, when the check advises it and the run may do so, or by a caller through use;
 * both go through use_locked, which leaves a change for take_model to collect. One mutex guards
 * this state.
 */
#include "monitor/setup/adaptation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "classifier/space_classifier.h"
#include "common/input_file.h"
#include "common/log_line.h"
#include "common/replace_file.h"

namespace fs = std::filesystem;

namespace {

// Throws rather than returning an empty text, so a file that cannot be read does not end up
// written over a model.
std::string file_bytes(const std::string& path) {
  std::optional<std::string> bytes = read_whole_file(path);
  if (!bytes) throw std::runtime_error("cannot read model file \"" + path + "\"");
  return std::move(*bytes);
}

}  // namespace

// `previous_` is built from the member `model_`, as the parameter has been moved from; `model_`
// must therefore stay declared before it.
adaptation::adaptation(std::vector<std::string> command, std::string model,
                       model_in_force& in_force, std::string new_model, bool swap_when_better,
                       int labelling_models, std::string work_dir)
    : command_(std::move(command)),
      model_(std::move(model)),
      in_force_(in_force),
      new_model_(std::move(new_model)),
      previous_(model_ + ".previous"),
      work_dir_(std::move(work_dir)),
      labelling_models_(labelling_models),
      swap_when_better_(swap_when_better) {}

// Scales the time spent in the stage by the epochs still to go. With "(30 epochs)", "epoch: 12"
// and 240 s in the stage, 240 * (30 - 12) / 12 gives 360 s. Nothing is returned when either text
// does not fit.
std::optional<double> adaptation::seconds_left(const std::string& stage,
                                               const std::string& progress, double stage_seconds) {
  const std::size_t open = stage.rfind('(');
  int epochs = 0, end = 0;
  // Only a stage of one training: "(E epochs each)" restarts its epochs.
  if (open == std::string::npos ||
      std::sscanf(stage.c_str() + open, "(%d epochs)%n", &epochs, &end) != 1 || end == 0 ||
      epochs <= 0) {
    return std::nullopt;
  }
  double done = 0;
  if (std::sscanf(progress.c_str(), "epoch: %lf", &done) != 1 &&
      std::sscanf(progress.c_str(), "Epoch: %lf", &done) != 1) {
    return std::nullopt;
  }
  // Guards the division before the first progress; written as a negation so that a NaN is turned
  // down too.
  if (!(done > 0)) return std::nullopt;
  // Progress past the announced number of epochs gives 0, not a negative time.
  return stage_seconds * std::max(0.0, epochs - done) / done;
}

// Cancels first, or the join would wait for the whole training. The join is needed because the
// reader uses the members, and destroying a joinable thread ends the process.
adaptation::~adaptation() {
  cancel();
  if (reader_.joinable()) reader_.join();
}

const char* adaptation::name_of(run_state state) {
  switch (state) {
    case run_state::idle:
      return "idle";
    case run_state::running:
      return "running";
    case run_state::done:
      return "done";
    case run_state::failed:
      return "failed";
    case run_state::cancelled:
      return "cancelled";
  }
  return "idle";
}

// Looks in the running program's own folder, then in "tools" next to that folder: from /opt/x/bin
// that is /opt/x/bin/NAME, then /opt/x/tools/NAME. The bare name is the fallback.
std::string adaptation::program_beside(const std::string& name) {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error).parent_path();
  for (const fs::path& candidate : {self / name, self.parent_path() / "tools" / name}) {
    if (fs::exists(candidate, error)) return candidate.string();
  }
  return name;
}

bool adaptation::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == run_state::running;
}

// Keeps the extension last: "lot.v2.onnx" becomes "lot.v2.new.onnx", and a name without one,
// "lot", becomes "lot.new".
std::string adaptation::new_model_for(const std::string& model) {
  const fs::path path(model);
  if (!path.has_extension()) return model + ".new";
  return (path.parent_path() / (path.stem().string() + ".new" + path.extension().string()))
      .string();
}

// `by_itself` is the reason when the monitor started the run, and empty when a person did; a
// reason lets read_output put a model the check advises in force unasked.
void adaptation::start(const std::string& by_itself) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == run_state::running) {
    throw adaptation_busy("an adaptation is running (" + stage_ + "); wait for it, or cancel it");
  }
  // The last run's reader may be finished but not joined, and assigning over a joinable thread
  // ends the process. Joining under the lock does not deadlock: the reader leaves the running
  // state in its final hold of the mutex.
  if (reader_.joinable()) reader_.join();
  std::vector<std::string> words = command_;
  words.push_back("--model");
  // Absolute: the child runs in `work_dir_`.
  words.push_back(fs::absolute(in_force_.now().first).string());
  // Built before the fork, since the child of a process with many threads must not allocate:
  // another thread may have held the heap's lock. The pointers go into `words`, which must not
  // change after this.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  // Close-on-exec keeps both ends out of other programs the monitor starts; a stray copy of the
  // write end would keep the reader from seeing the end of output. The child's dup2 copies do not
  // carry the flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("cannot start parking_adapt: ") + std::strerror(errno));
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    // Kept before the closes, which may overwrite errno.
    const int reason = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw std::runtime_error(std::string("cannot start parking_adapt: ") + std::strerror(reason));
  }
  if (pid == 0) {
    // Only what is safe between fork and exec in a process of many threads.
    // The monitor's threads leave its signals to one of them, and it ignores
    // some; the child takes them as a program does, so a cancel stops it.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    // exec resets handlers but leaves ignored signals ignored, so these are set back to their
    // defaults by hand.
    for (const int signal : {SIGPIPE, SIGXFSZ, SIGTERM, SIGINT})
      ::sigaction(signal, &plain, nullptr);
    // The signal mask survives exec as well; a SIGTERM still blocked would leave a cancel without
    // effect.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A group of its own, so that a cancel stops whatever it started too:
    // a shell's child would keep the output pipe, and the run, alive.
    ::setpgid(0, 0);
    // Below the frame loop: the monitor keeps its pace while this trains.
    ::setpriority(PRIO_PROCESS, 0, 15);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    // 126 and 127 reach read_output as a failed run. _exit skips the exit handlers and stdio
    // buffers copied from the monitor, which are not the child's to run or flush.
    if (!work_dir_.empty() && ::chdir(work_dir_.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The child does it too; whichever comes first makes the group, so a
  // cancel at once still reaches it. Refused once the child has run its
  // program, when the group is already made.
  ::setpgid(pid, pid);
  child_ = pid;
  state_ = run_state::running;
  stage_ = "starting";
  progress_ = score_ = error_ = "";
  by_itself_ = by_itself;
  // A verdict left from an earlier run could otherwise put this run's model in force.
  check_.reset();
  cancelled_ = false;
  began_ = std::chrono::steady_clock::now();
  // The reader gets the read end to close. It may start at once, but waits for the mutex before it
  // touches the state set above.
  reader_ = std::thread(under_log_tag([this, fd = pipe_fds[0], pid] { read_output(fd, pid); }));
}

// Reads until every holder of the write end has closed it, and collects the child after that.
void adaptation::read_output(int fd, pid_t child) {
  std::string pending, last;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    // A read may stop in the middle of a line or bring several, so text waits in `pending` until
    // its newline comes.
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.empty()) continue;
      // Kept whatever its kind, as the error to show if the run fails.
      last = line;
      std::lock_guard<std::mutex> lock(mutex_);
      if (line.rfind("stage ", 0) == 0) {
        stage_ = line;
        stage_began_ = std::chrono::steady_clock::now();
        // An epoch count from the stage before, set against the new stage's short time, would give
        // a false estimate.
        progress_.clear();
      } else if (line.rfind("Epoch:", 0) == 0 || line.rfind("epoch:", 0) == 0) {
        progress_ = line;
      } else if (line.rfind("score ", 0) == 0) {
        score_ = line.substr(6);
      } else if (line.rfind("check ", 0) == 0) {
        try {
          check_ = parse_check_json(line.substr(6));
        } catch (const std::runtime_error& e) {
          // The run goes on; the page says the check could not be read and
          // nothing is put in force by itself.
          error_ = e.what();
        }
      }
    }
  }
  ::close(fd);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // From here on cancel finds nothing to stop.
  child_ = -1;
  ended_ = std::chrono::steady_clock::now();
  std::error_code error;
  // Tested first, so a child that still exits with 0 after a cancel counts as cancelled and its
  // model is not put in force. Other endings stay `running` until the block at the end makes them
  // failed.
  if (cancelled_) {
    state_ = run_state::cancelled;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    state_ = run_state::done;
  }
  if (state_ != run_state::done) {
    // parking_adapt's working folder, which it leaves when stopped.
    fs::remove_all(fs::path(work_dir_) / ".adapt", error);
  }
  if (state_ == run_state::done && (swap_when_better_ || !by_itself_.empty()) && check_ &&
      check_->verdict.use) {
    try {
      // use_locked and not use: the mutex is already held here, and it cannot be locked twice by
      // one thread.
      use_locked("new", "put in force by itself: " + check_->verdict.why);
      error_ = "put in force by itself: " + check_->verdict.why;
      log_line(log_level::info, "parking_monitor: the trained model was " + error_);
    } catch (const std::exception& e) {
      // Said on the page and in the journal; the model in force stays.
      error_ = std::string("not put in force: ") + e.what();
      log_line(log_level::warning, "warning: the trained model was " + error_);
    }
  }
  if (state_ == run_state::done && !by_itself_.empty() && !(check_ && check_->verdict.use)) {
    // Said in the journal too: nobody may be looking at the page.
    log_line(log_level::info, "parking_monitor: the camera's model trained by itself (" +
                                  by_itself_ + ") is not put in force: " +
                                  (check_ ? check_->verdict.why : "parking_adapt said no check"));
  }
  if (state_ == run_state::running) {
    state_ = run_state::failed;
    error_ = WIFSIGNALED(status) ? "parking_adapt was killed (signal " +
                                       std::to_string(WTERMSIG(status)) + "); no model was replaced"
                                 : last;
    if (!by_itself_.empty()) {
      log_line(log_level::warning, "warning: the camera's training of itself (" + by_itself_ +
                                       ") failed: " + error_ + "; the model in force stays");
    }
  }
}

void adaptation::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without a child the negated number below would name another target: kill with 0 signals the
  // monitor's own group.
  if (child_ <= 0) return;
  // Just asks the child to stop and returns; the state becomes cancelled when read_output sees the
  // run end.
  cancelled_ = true;
  ::kill(-child_, SIGTERM);
}

std::string adaptation::status_json() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto until = state_ == run_state::running ? std::chrono::steady_clock::now() : ended_;
  // Before a first run `began_` holds no start, so idle reports 0.
  const double seconds =
      state_ == run_state::idle ? 0 : std::chrono::duration<double>(until - began_).count();
  std::error_code error;
  nlohmann::json left = nullptr;
  if (state_ == run_state::running) {
    const auto in_stage =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stage_began_).count();
    if (const auto s = seconds_left(stage_, progress_, in_stage)) left = *s;
  }
  nlohmann::json check = nullptr;
  if (check_) {
    const auto side = [](const model_check& m) {
      return nlohmann::json{{"free_right", m.pooled.free_right},
                            {"free", m.pooled.free},
                            {"occupied_right", m.pooled.occupied_right},
                            {"occupied", m.pooled.occupied},
                            {"free_spread", share_spread(m.sets, false)},
                            {"occupied_spread", share_spread(m.sets, true)}};
    };
    check = {{"frames", check_->frames},         {"sets", check_->next.sets.size()},
             {"current", side(check_->current)}, {"new", side(check_->next)},
             {"advised", check_->verdict.use},   {"why", check_->verdict.why},
             {"label_next", check_->label_next}};
  }
  // The child's output may hold bytes that are not UTF-8; the replace handler swaps them for a
  // substitute character, where the default would throw and lose the whole status.
  return nlohmann::json{{"state", name_of(state_)},
                        {"stage", stage_},
                        {"progress", progress_},
                        {"seconds", seconds},
                        {"seconds_left", left},
                        {"score", score_},
                        {"error", error_},
                        {"can_use_new", state_ == run_state::done && fs::exists(new_model_, error)},
                        {"can_roll_back", fs::exists(previous_, error)},
                        {"labelling_models", labelling_models_},
                        {"check", check},
                        {"last_use", last_use_},
                        {"by_itself", by_itself_}}
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Names other than "new" and "previous" are refused in use_locked, so the roll-back wording for
// them goes nowhere.
std::string adaptation::use(const std::string& which) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == run_state::running)
    throw std::invalid_argument("an adaptation is running; wait for it");
  return use_locked(which, which == "new" ? "put in force from the setup page"
                                          : "rolled back from the setup page");
}

// The caller holds `mutex_`. What fails up to the commit throws before `in_force_` and `pending_`
// are touched.
std::string adaptation::use_locked(const std::string& which, const std::string& why) {
  const std::string from = which == "new" ? new_model_ : which == "previous" ? previous_ : "";
  if (from.empty()) throw std::invalid_argument("use takes \"new\" or \"previous\"");
  std::error_code error;
  if (!fs::exists(from, error)) throw std::invalid_argument("there is no " + which + " model");
  try {
    // A model that does not read never replaces one that works: read as
    // the monitor reads its model at start, checks and all.
    model_classifier(from).prepare();
  } catch (const std::exception& e) {
    throw std::invalid_argument(std::string("the ") + which + " model is not used: " + e.what());
  }
  // Both files are in memory before either is written, because a roll back swaps them: with A in
  // force and B previous, B goes in force and A becomes previous, so rolling back again returns to
  // A.
  const std::string chosen = file_bytes(from);
  const std::string in_force = file_bytes(in_force_.now().first);
  replacement_set files;
  files.add(model_, chosen, "model file");
  files.add(previous_, in_force, "previous model");
  files.commit();
  // Left in place, the new model could be used a second time and would then overwrite the previous
  // one with itself, losing the model to roll back to.
  if (which == "new") fs::remove(new_model_, error);
  in_force_.put(model_);
  // Replaces a change not yet collected, so the latest choice wins.
  pending_ = model_change{model_, why};
  labelling_models_ = 1;
  const std::string done =
      (which == "new" ? "the new model is in force from the next frame, written over \""
                      : "the model before is in force again from the next frame, written over \"") +
      model_ + "\"; the one it replaced is kept in \"" + previous_ + "\" for Roll back";
  log_line(log_level::info, "parking_monitor: " + done);
  last_use_ = done;
  return done;
}

// The swap empties `pending_`, so each change is handed out once; nothing is returned when there
// is none.
std::optional<model_change> adaptation::take_model() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<model_change> model;
  model.swap(pending_);
  return model;
}
