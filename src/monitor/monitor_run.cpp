#include "monitor/monitor_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <stdexcept>

#include "classifier/ensemble_classifier.h"
#include "classifier/model_file_checks.h"
#include "classifier/onednn_classifier.h"
#include "classifier/shipped_model.h"
#include "classifier/space_classifier.h"
#include "classifier/thread_policy.h"
#include "common/heap_settings.h"
#include "common/log_line.h"
#include "monitor/input/frame_checks.h"
#include "monitor/input/frame_source.h"
#include "monitor/input/source_name.h"
#include "monitor/output/json.h"
#include "monitor/output/outputs.h"
#include "monitor/output/service_notice.h"
#include "monitor/setup/map_setup.h"
#include "monitor/setup/self_teaching.h"
#include "monitor/setup/setup_routes.h"
#include "monitor/state/carried_spaces.h"
#include "monitor/state/condition_tracker.h"
#include "monitor/state/dwell.h"
#include "monitor/state/hold.h"
#include "monitor/state/space_reader.h"
#include "monitor/state/space_sight.h"
#include "parking/parking_map.h"
#include "parking/space_details.h"
#include "parking/space_patches.h"

namespace {

// Each --ensemble a model file, or a folder whose *.dat are, in name order;
// "shipped" the guessers installed beside the shipped model.
std::vector<std::string> ensemble_files(const std::vector<std::string>& given) {
  std::vector<std::string> files;
  for (std::string g : given) {
    if (g == "shipped" && !std::filesystem::exists(g)) {
      g = shipped_guessers();
      if (g.empty()) throw std::runtime_error("--ensemble shipped: no shipped models here");
    }
    if (!std::filesystem::is_directory(g)) {
      files.push_back(g);
      continue;
    }
    const std::vector<std::string> in_folder = model_files_in(g, "--ensemble folder");
    files.insert(files.end(), in_folder.begin(), in_folder.end());
  }
  return files;
}

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

class progress_line {
 public:
  progress_line(bool enabled, long total)
      : enabled_(enabled && isatty(STDERR_FILENO)), total_(total) {}
  void update(long done, long classified, double seconds) {
    if (!enabled_ || seconds - last_ < 0.5) return;
    last_ = seconds;
    const double fps = classified / std::max(seconds, 1e-9);
    if (total_ > 0) {
      const double left = done > 0 ? seconds * (total_ - done) / done : 0;
      std::fprintf(stderr, "\rframe %ld of %ld (%d%%), %.1f frames/s, %.0f s left   ", done, total_,
                   static_cast<int>(100 * done / total_), fps, left);
    } else {
      std::fprintf(stderr, "\rframe %ld, %.1f frames/s   ", done, fps);
    }
    shown_ = true;
  }
  ~progress_line() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", 70, "");
  }

 private:
  bool enabled_;
  long total_;
  double last_ = -1;
  bool shown_ = false;
};

double video_fps(const monitor_options& options, const frame_source& source) {
  if (source.live() || source.fps() <= 0) return options.rate;
  return source.fps() / options.every;
}

// On the source's clock: a recorded frame's own time, counted from the
// first frame's; a live frame's the moment it was taken in hand, not when
// its labels were done.
frame_stamp stamp_of(const source_frame& frame, steady::time_point start,
                     std::optional<double>& first_taken_s) {
  if (frame.taken_s) {
    if (!first_taken_s) first_taken_s = frame.taken_s;
    const auto taken = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(*frame.taken_s)));
    return {iso_time(taken), frame.index, frame.position_s, *frame.taken_s - *first_taken_s};
  }
  return {iso_time(std::chrono::system_clock::now()), frame.index, frame.position_s,
          seconds_since(start)};
}

// Said once at start, so that a details file that was missed, or one whose
// limits --overstay replaces, is noticed.
void tell_details(const std::vector<space_details>& details, const std::string& path,
                  bool overstay_given) {
  int named = 0, limited = 0, placed = 0;
  for (const space_details& d : details) {
    named += !d.name.empty();
    limited += d.limit_min.has_value();
    placed += d.latitude.has_value();
  }
  const std::vector<std::string> categories = categories_of(details);
  if (named + limited + placed == 0 && categories.empty()) return;
  std::string line = "parking_monitor: space details from " + path + ": " + std::to_string(named) +
                     " named, " + std::to_string(placed) + " placed, " + std::to_string(limited) +
                     " with a time limit";
  for (const std::string& c : categories) {
    const long n = std::count_if(details.begin(), details.end(),
                                 [&](const space_details& d) { return d.has(c); });
    line += ", " + std::to_string(n) + " " + c;
  }
  log_line(log_level::info, line);
  if (overstay_given && limited > 0) {
    log_line(log_level::info, "parking_monitor: --overstay replaces the time limits of " + path);
  }
}

// A new map's time limits: its details', or --overstay's where it was given
// and fits the new map.
std::vector<double> limits_for_new_map(const std::string& overstay,
                                       const std::vector<space_details>& details) {
  if (overstay.empty()) return overstay_limits(details);
  try {
    return overstay_limits(overstay, static_cast<int>(details.size()));
  } catch (const std::exception& e) {
    log_line(log_level::warning,
             std::string("warning: --overstay does not fit the map saved from the setup page (") +
                 e.what() + "); the spaces' own limits hold until the monitor is restarted");
    return overstay_limits(details);
  }
}

}  // namespace

std::string summary_line(const monitor_summary& s) {
  char line[512];
  std::snprintf(line, sizeof line,
                "parking_monitor: %ld frames read, %ld classified (%ld with every space "
                "unknown), %ld skipped (%ld unreadable), %.1f s, %.1f frames/s; compute per "
                "frame %.2f ms mean, %.2f ms worst; %ld events; spaces occupied %.0f%% of the "
                "time they were known, %ld stays of %.1f s on average",
                s.read, s.classified, s.untrusted_frames, s.skipped, s.unreadable, s.seconds,
                s.classified / std::max(s.seconds, 1e-9), s.compute_mean_ms, s.compute_worst_ms,
                s.events, 100 * s.lot.occupied_share, s.lot.stays, s.lot.mean_stay_s);
  return line;
}

monitor_summary run_monitor(const monitor_options& options, stop_request& stop_asked,
                            service_notice& service, camera_company* company) {
  const std::atomic<bool>& stop = stop_asked.flag();
  const steady::time_point start = steady::now();
  // A new camera may start with no map, to be drawn on the setup page.
  const bool map_to_draw = options.out.http.port > 0 && !std::filesystem::exists(options.map);
  std::vector<space> spaces = map_to_draw
                                  ? std::vector<space>{}
                                  : load_parking_spaces(options.map.c_str(), most_map_spaces);
  const int count = static_cast<int>(spaces.size());
  const std::vector<space_details> details = load_space_details(options.map, count);
  tell_details(details, space_details_for(options.map), !options.overstay.empty());
  const std::vector<double> allowed_s = options.overstay.empty()
                                            ? overstay_limits(details)
                                            : overstay_limits(options.overstay, count);
  if (map_to_draw) {
    log_line(log_level::info, "parking_monitor: no parking map \"" + options.map +
                                  "\" yet: draw it on the setup page (/setup); until it is "
                                  "saved, frames are read and no space is watched");
  }
  const std::string model = [&options]() -> std::string {
    if (options.model_given) return options.model;
    if (options.ensemble.empty()) return default_model("parking_monitor", options.model);
    // With an ensemble the one model is only what the setup page trains
    // from and rolls back to; the ensemble labels, so nothing is said of it.
    return std::filesystem::exists(options.model) ? options.model : shipped_model();
  }();
  if (model.empty()) {
    throw std::runtime_error("no model: \"" + options.model +
                             "\" is not here and the shipped model is not installed; train one "
                             "(parking_train) or name one with --model");
  }
  check_model_readable(model);
  const std::vector<std::string> ensemble =
      options.ensemble.empty() ? std::vector<std::string>{} : ensemble_files(options.ensemble);
  // The map page edits the map while the loop runs; only with a server.
  std::unique_ptr<map_setup> setup;
  if (options.out.http.port > 0) {
    setup = std::make_unique<map_setup>(options.map, options.out.keep_frames, spaces, details,
                                        model, options.model, options.adapt_swap_auto,
                                        ensemble.empty() ? 1 : static_cast<int>(ensemble.size()));
  }
  // The camera teaching itself: through the page's adaptation when there
  // is a page (one training at a time, the page shows it), else its own.
  std::unique_ptr<self_teaching> teacher;
  if (options.learn_every > 0) {
    teacher = setup
                  ? std::make_unique<self_teaching>(setup->adapt, options.out.keep_frames,
                                                    options.learn_every, options.model + ".taught")
                  : std::make_unique<self_teaching>(options.out.keep_frames, options.learn_every,
                                                    options.model, model, options.map);
  }
  adaptation* const adapt = setup ? &setup->adapt : teacher ? &teacher->adapt() : nullptr;
  const auto make_classifier = [&options](const std::string& file) {
    std::unique_ptr<space_classifier> made;
    if (options.engine == "dlib") {
      made = std::make_unique<model_classifier>(file);
    } else {
      made = std::make_unique<onednn_classifier>(file);
    }
    made->prepare();
    return made;
  };
  const auto make_ensemble = [&]() -> std::unique_ptr<space_classifier> {
    std::vector<std::unique_ptr<space_classifier>> members;
    for (const std::string& file : ensemble) {
      check_model_readable(file);
      members.push_back(make_classifier(file));
    }
    log_line(log_level::info, "parking_monitor: labelling with the mean of " +
                                  std::to_string(members.size()) + " models (--ensemble)");
    return std::make_unique<ensemble_classifier>(std::move(members));
  };
  std::unique_ptr<space_classifier> classifier =
      !options.ensemble.empty() ? make_ensemble()
      : company                 ? company->networks.get(options.engine, model, make_classifier)
                                : make_classifier(model);
  // Before the source: its first open may take a while, and is watched.
  source_settings from{options.source,
                       options.every,
                       options.rate,
                       options.rate_given ? options.rate : 0,
                       std::nullopt,
                       options.rtsp_transport,
                       !options.exit_if_unavailable,
                       options.poll,
                       !options.decode_every_frame,
                       company != nullptr,
                       service.while_waiting()};
  from.follow = options.follow;
  if (!options.source_credentials_file.empty()) {
    from.credentials = read_source_credentials(options.source_credentials_file);
  }
  if (source_has_password(options.source)) {
    log_line(log_level::warning,
             "warning: the source URL carries a password, which every user of this machine "
             "can read in the process list; put the sign-in in a --source-credentials file");
  }
  const std::unique_ptr<frame_source> source = open_frame_source(from, stop);
  const stop_request::registration waking = stop_asked.on_request([&source] { source->wake(); });
  if (source->live()) use_one_image_thread();
  // The broker and the outputs only once the source is open.
  // The map page's routes on the status server, as long as it serves.
  const std::optional<served_routes> setup_served =
      setup ? std::optional<served_routes>(setup_routes(*setup)) : std::nullopt;
  outputs out(options.out, details, video_fps(options, *source), stop, service,
              setup_served ? &*setup_served : nullptr);

  const frame_check_settings check_settings{options.frozen_after, options.view_check,
                                            options.view_follow, source->live()};
  // None while a new camera waits for its first map from the setup page.
  std::unique_ptr<frame_checks> checks;
  std::unique_ptr<space_reader> reader;
  // The one way the map and the model in force become the frame's checks
  // and the spaces' reader: at the start, for a new map (both anew) and a
  // new model (the reader anew; the checks keep where the view has gone).
  const auto read_spaces_with = [&](bool new_map) {
    if (spaces.empty()) {
      checks.reset();
      reader.reset();
      return;
    }
    if (new_map) {
      checks = std::make_unique<frame_checks>(spaces, options.map,
                                              source_for_people(options.source), check_settings);
    }
    reader = std::make_unique<space_reader>(*classifier, static_cast<int>(spaces.size()),
                                            options.refresh);
    reader->fit(checks->spaces());
  };
  read_spaces_with(true);
  // OpenCV starts its worker threads (if any) on its first parallel call,
  // which cost the first frame 7 ms: made here instead.
  gray_frame(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)));
  const hold_rule hold =
      choose_hold(options.hold_given ? options.hold : 0, options.hold_for, source->spacing_s());
  held_states held(count, hold.frames, hold.seconds);
  dwell_log dwell(count, allowed_s);
  space_sight sight(count);
  condition_tracker conditions;
  monitor_summary summary;
  double compute_total = 0;
  progress_line progress(!options.quiet && !source->live(), source->total());

  // A live camera read a frame a second or slower spends nearly all its
  // time waiting: the heap's free pages (the start's view search, a frame
  // decoded meanwhile) are given back after each frame rather than kept.
  // Where CPU is what the machine runs out of first (--keep-memory), what
  // one frame used is kept for the next, and only a view search's far
  // larger working memory is given back, once it is done.
  const bool slow_live = source->live() && source->spacing_s() >= 1;
  long view_searches_done = 0;
  source_frame frame;
  std::optional<double> first_taken_s;
  while (!stop && source->next(frame)) {
    const steady::time_point began = steady::now();
    frame_report report;
    report.stamp = stamp_of(frame, start, first_taken_s);
    report.lost = frame.lost;
    if (teacher) teacher->poll();
    if (adapt) {
      if (std::optional<model_change> change = adapt->take_model()) {
        // The model put in force from the page or by the camera's own
        // training: every space read with it from this frame on; the
        // states hold as ever.
        classifier = make_classifier(change->file);
        read_spaces_with(false);
        out.model_changed(report.stamp, change->file, change->why);
      }
    }
    if (setup) {
      if (std::optional<map_change> change = setup->take_change()) {
        // A new map, from the next frame on: spaces as they were keep
        // their state and stay, the others are read afresh.
        const std::vector<std::optional<int>> from = carried_spaces(spaces, change->spaces);
        const int kept = static_cast<int>(std::count_if(
            from.begin(), from.end(), [](const std::optional<int>& f) { return f.has_value(); }));
        spaces = change->spaces;
        read_spaces_with(true);
        held = held.remapped(from);
        dwell = dwell.remapped(from, limits_for_new_map(options.overstay, change->details));
        sight = sight.remapped(from);
        out.remap(change->details, held, dwell, report.stamp, kept);
      }
    }

    // Check it, and read the spaces, once there are any.
    if (checks) {
      const bool was_untrusted = conditions.active() != untrusted::none;
      const frame_check checked = checks->check(frame, report.stamp.clock_s, was_untrusted);
      report.view_moved = checked.moved;
      if (checked.moved) reader->spaces_moved();
      report.view_checked = checks->last_view_check();
      report.condition_reason = checked.why;

      report.condition = conditions.update(checked.seen, report.stamp.clock_s);
      if (report.condition) {
        reader->forget();
        if (checked.seen != untrusted::none) report.changes = held.mark_unknown();
      }
      if (checked.seen == untrusted::none) {
        summary.spaces_classified += reader->read(checked.gray, checks->spaces());
        report.changes = held.update(reader->labels(), report.stamp.clock_s);
        // The shares change only where spaces are read: told then, and the
        // outputs keep the last.
        if (!reader->read_now().empty()) {
          sight.read(reader->read_now(), reader->margins_now(), report.stamp.clock_s);
          report.unsure_shares = sight.unsure_shares();
        }
      } else if (!frame.lost) {
        ++summary.untrusted_frames;
      }
    }
    const double compute_ms = seconds_since(began) * 1e3;
    report.compute_s = compute_ms / 1e3;
    report.source_read = source->counts().read;
    report.notes = dwell.record(report.changes, held, report.stamp);
    report.overstays = dwell.overstays(held, report.stamp);

    // Publish.
    const auto colour = [&frame] { return frame.image.bgr(); };
    const bool go_on =
        out.publish(report, held, conditions.active(), colour, checks ? checks->spaces() : spaces);
    // Said once the first frame has gone through, after any error at start.
    if (summary.classified == 0 && !frame.lost) {
      // The note's lines are notes, but for a warning among them.
      std::istringstream lines(source->time_note());
      for (std::string line; std::getline(lines, line);) {
        log_line(line.rfind("warning: ", 0) == 0 ? log_level::warning : log_level::info, line);
      }
      log_line(log_level::info, "parking_monitor: hold: " + hold.why);
    }
    if (frame.lost) continue;
    if (setup) setup->offer(colour);
    const long searches_now = checks ? checks->view_searches_done() : 0;
    if (slow_live) {
      // The picture is done with: held until the next one, it would be a
      // third frame in memory beside the reader's two.
      frame.image.release();
      if (!options.keep_memory || searches_now != view_searches_done) give_back_free_pages();
    }
    view_searches_done = searches_now;
    compute_total += compute_ms;
    summary.compute_worst_ms = std::max(summary.compute_worst_ms, compute_ms);
    ++summary.classified;
    progress.update(frame.index + 1, summary.classified, seconds_since(start));
    if (!go_on) break;
  }
  out.finish(dwell);

  const source_counts counts = source->counts();
  summary.read = counts.read;
  summary.unreadable = counts.unreadable;
  summary.skipped = counts.read - summary.classified;
  summary.seconds = seconds_since(start);
  summary.compute_mean_ms = summary.classified > 0 ? compute_total / summary.classified : 0;
  summary.events = out.events();
  summary.lot = dwell.lot_use();
  return summary;
}
