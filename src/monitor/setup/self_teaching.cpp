/*
 * Counts the kept frames whose names sort after the last one trained on, and starts an adaptation
 * once enough have gathered. The constructors differ in whose adaptation is driven, one passed in
 * or one owned here, and both resume from the record file. The frame loop calls poll(), which
 * starts the training and then moves the mark, in memory and in the record.
 */
#include "monitor/setup/self_teaching.h"

#include <algorithm>
#include <filesystem>

#include "common/input_file.h"
#include "common/log_line.h"
#include "common/replace_file.h"
#include "monitor/output/frame_store.h"

self_teaching::self_teaching(adaptation& adapt, std::string kept_folder, int every,
                             std::string record)
    : adapt_(adapt),
      kept_folder_(std::move(kept_folder)),
      every_(every),
      record_(std::move(record)) {
  // With no record newest_taught_ stays empty, and every kept name sorts after it, so all of them
  // count as new.
  if (const std::optional<std::string> newest = read_whole_file(record_)) {
    newest_taught_ = newest->substr(0, newest->find('\n'));
  }
}

// Members are built in declared order: own_in_force_ before the adaptation that uses it, and
// kept_folder is moved from only after its path is in the command.
self_teaching::self_teaching(std::string kept_folder, int every, const std::string& model_file,
                             const std::string& in_force, const std::string& map)
    : own_in_force_(std::make_unique<model_in_force>(in_force)),
      own_adapt_(std::make_unique<adaptation>(
          std::vector<std::string>{
              adaptation::program_beside("parking_adapt"), "--frames",
              std::filesystem::absolute(kept_folder).string(), "--out",
              std::filesystem::absolute(adaptation::new_model_for(model_file)).string()},
          model_file, *own_in_force_, adaptation::new_model_for(model_file), false, 1,
          std::filesystem::path(map).parent_path().string())),
      adapt_(*own_adapt_),
      kept_folder_(std::move(kept_folder)),
      every_(every),
      record_(model_file + ".taught") {
  if (const std::optional<std::string> newest = read_whole_file(record_)) {
    newest_taught_ = newest->substr(0, newest->find('\n'));
  }
}

void self_teaching::poll() {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_look_) return;
  // Set before the early returns below, so a busy or failed look also waits its minute.
  next_look_ = now + std::chrono::minutes(1);
  if (adapt_.running()) return;
  // Named by their times, the kept frames list in time order; the folder
  // keeps only the newest, so what is new is counted past the last one seen.
  const std::vector<std::string> kept = frame_store::kept_in(kept_folder_);
  const long fresh = std::count_if(kept.begin(), kept.end(),
                                   [&](const std::string& name) { return name > newest_taught_; });
  if (fresh < every_) return;
  const std::string why = std::to_string(fresh) + " new kept frames";
  try {
    adapt_.start(why);
  } catch (const adaptation_busy&) {
    return;  // a person's Train came first; this one waits for the next look
  } catch (const std::runtime_error& e) {
    log_line(log_level::warning,
             std::string("warning: the camera cannot train itself: ") + e.what());
    return;
  }
  // Moved only once a training has started, so a failed start is tried again at the next look. A
  // frame kept since the listing above still counts as new.
  newest_taught_ = kept.back();
  try {
    replace_file(record_, newest_taught_ + "\n", "record of the frames taught on");
  } catch (const std::runtime_error& e) {
    log_line(log_level::warning,
             std::string("warning: ") + e.what() + "; a restart will train on these frames again");
  }
  log_line(log_level::info,
           "parking_monitor: the camera trains its own model on its kept frames (" + why +
               "), at a low priority; it is put in force only if its "
               "check advises it");
}
