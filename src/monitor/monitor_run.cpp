#include "monitor/monitor_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "classifier/space_classifier.h"
#include "common/video_file.h"
#include "monitor/annotated_output.h"
#include "monitor/conditions.h"
#include "monitor/dwell.h"
#include "monitor/frame_source.h"
#include "monitor/frame_watch.h"
#include "monitor/line_file.h"
#include "monitor/records.h"
#include "monitor/space_reader.h"
#include "monitor/status_board.h"
#include "monitor/status_server.h"
#include "monitor/view_follower.h"
#include "parking/parking_map.h"
#include "parking/space_patches.h"

namespace {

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

std::string view_event(const char* kind, const frame_stamp& stamp, const view_offset& offset) {
  json_object event = event_head(kind, stamp);
  describe_view(event, offset);
  return event.str();
}

}  // namespace

monitor_summary run_monitor(const monitor_options& options, const std::atomic<bool>& stop) {
  const steady::time_point start = steady::now();
  const int most_spaces = 10000;
  const std::vector<space> spaces = load_parking_spaces(options.map.c_str(), most_spaces);
  const int count = static_cast<int>(spaces.size());
  std::vector<double> allowed_s;
  if (!options.overstay.empty()) allowed_s = overstay_limits(options.overstay, count);
  model_classifier classifier(options.model);
  classifier.prepare();
  const std::unique_ptr<frame_source> source =
      open_frame_source(options.source, options.every, options.rate, stop);

  // The broker and the outputs only once the source is open.
  std::unique_ptr<mqtt_publisher> mqtt;
  if (!options.mqtt.host.empty()) mqtt = std::make_unique<mqtt_publisher>(options.mqtt, count);
  std::unique_ptr<status_board> board;
  std::unique_ptr<status_server> server;
  if (options.http.port > 0) {
    board = std::make_unique<status_board>(count);
    server = std::make_unique<status_server>(options.http, *board);
  }
  line_file events(options.events);
  std::unique_ptr<line_file> states;
  if (!options.states.empty()) {
    states = std::make_unique<line_file>(options.states);
    states->write_line(states_header(count));
  }
  std::unique_ptr<video_file> video;
  if (!options.video.empty()) {
    const double fps = source->live()      ? options.rate
                       : source->fps() > 0 ? source->fps() / options.every
                                           : options.rate;
    video = std::make_unique<video_file>(options.video, fps);
  }
  const bool pictures = video || !options.snapshot.empty() || options.show;

  held_states held(count, options.hold);
  dwell_log dwell(count, allowed_s);
  frame_watch watch(options.frozen_after);
  view_follower view(spaces, options.map, options.view_check, options.view_follow);
  space_reader reader(classifier, count, options.refresh);
  cv::Size frame_size;
  untrusted active = untrusted::none;
  double active_since_s = 0;
  monitor_summary summary;
  double compute_total = 0;
  progress_line progress(!options.quiet && !source->live(), source->total());

  source_frame frame;
  while (!stop && source->next(frame)) {
    const steady::time_point began = steady::now();
    // The time the frame was taken in hand, not when its labels were done.
    const frame_stamp stamp{iso_time(std::chrono::system_clock::now()), frame.index,
                            frame.position_s,
                            frame.position_s ? *frame.position_s : seconds_since(start)};
    const auto emit = [&](const std::string& line) {
      events.write_line(line);
      if (board) board->event(stamp.time, line);
      ++summary.events;
    };

    untrusted seen = untrusted::none;
    cv::Mat gray;
    if (frame.lost) {
      seen = untrusted::source_lost;
    } else {
      if (frame_size.empty()) {
        frame_size = frame.image.size();
        check_spaces_inside(spaces, frame_size, options.map, options.source);
      }
      if (frame.image.size() != frame_size) cv::resize(frame.image, frame.image, frame_size);
      gray = gray_frame(frame.image);
      seen = watch.check(gray, stamp.clock_s);
      if (seen == untrusted::none) {
        const view_follower::result looked =
            view.look(gray, stamp.clock_s, active != untrusted::none);
        if (looked.lost) seen = untrusted::view_lost;
        if (looked.adjusted) {
          emit(view_event("view_adjusted", stamp, *looked.adjusted));
          reader.spaces_moved();
        }
      }
    }

    std::vector<state_change> changes;
    if (seen != active) {
      if (active != untrusted::none) {
        emit(event_head("recovered", stamp)
                 .text("condition", untrusted_name(active))
                 .number("lasted_s", stamp.clock_s - active_since_s, 1)
                 .str());
        if (active != untrusted::source_lost) {
          std::cerr << "parking_monitor: " << untrusted_name(active) << " is over" << std::endl;
        }
      }
      if (seen != untrusted::none) {
        json_object event = event_head(untrusted_name(seen), stamp);
        if (seen == untrusted::view_lost) view.describe(event);
        emit(event.str());
        if (seen != untrusted::source_lost) {
          std::cerr << "warning: " << untrusted_text(seen)
                    << "; every space is unknown until they can be read again" << std::endl;
        }
        changes = held.mark_unknown();
      }
      active = seen;
      active_since_s = stamp.clock_s;
      reader.forget();
    }

    if (seen == untrusted::none) {
      summary.spaces_classified += reader.read(gray, view.spaces());
      changes = held.update(reader.labels());
    } else if (!frame.lost) {
      ++summary.untrusted_frames;
    }
    const double compute_ms = seconds_since(began) * 1e3;

    const std::vector<dwell_note> notes = dwell.record(changes, held, stamp);
    for (std::size_t k = 0; k < changes.size(); ++k) {
      emit(change_event(stamp, changes[k], notes[k], held));
    }
    for (const overstay& over : dwell.overstays(held, stamp)) emit(overstay_event(stamp, over));
    if (mqtt) mqtt->publish(held, changes, stamp.time);
    if (board) board->frame(stamp, changes, dwell, held, active);
    if (frame.lost) continue;

    compute_total += compute_ms;
    summary.compute_worst_ms = std::max(summary.compute_worst_ms, compute_ms);
    if (states) states->write_line(states_row(stamp, held));
    const bool for_board = board && board->wants_picture();
    if (pictures || for_board) {
      const cv::Mat shown = annotate_frame(frame.image, view.spaces(), held, stamp.time);
      if (for_board) board->picture(shown);
      if (video) video->write(shown);
      if (!options.snapshot.empty()) write_snapshot(options.snapshot, shown);
      if (options.show) {
        cv::imshow("parking_monitor", shown);
        const int key = cv::waitKey(1);
        if (key == 'q' || key == 27) break;
      }
    }
    ++summary.classified;
    progress.update(frame.index + 1, summary.classified, seconds_since(start));
  }
  if (video) video->close();
  if (!options.utilisation.empty()) write_utilisation(options.utilisation, dwell);

  const source_counts counts = source->counts();
  summary.read = counts.read;
  summary.unreadable = counts.unreadable;
  summary.skipped = counts.read - summary.classified;
  summary.seconds = seconds_since(start);
  summary.compute_mean_ms = summary.classified > 0 ? compute_total / summary.classified : 0;
  summary.lot = dwell.lot_use();
  return summary;
}
