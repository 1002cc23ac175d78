#include "monitor/monitor_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "classifier/frame_inputs.h"
#include "classifier/space_classifier.h"
#include "common/video_file.h"
#include "monitor/annotated_output.h"
#include "monitor/change_gate.h"
#include "monitor/frame_source.h"
#include "monitor/line_file.h"
#include "monitor/records.h"
#include "parking/parking_map.h"
#include "parking/space_patches.h"

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

// A map drawn on a frame of another size reads every space from the wrong
// pixels; that is refused rather than reported as states.
void check_spaces_inside(const std::vector<space>& spaces, cv::Size size, const std::string& map,
                         const std::string& source) {
  const std::string outside = spaces_outside(spaces.data(), static_cast<int>(spaces.size()), size);
  if (!outside.empty()) {
    throw std::runtime_error("parking map \"" + map + "\": " + outside + " \"" + source +
                             "\"; was the map drawn on a frame of another size?");
  }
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

}  // namespace

monitor_summary run_monitor(const monitor_options& options, const std::atomic<bool>& stop) {
  const steady::time_point start = steady::now();
  const int most_spaces = 10000;
  const std::vector<space> spaces = load_parking_spaces(options.map.c_str(), most_spaces);
  const int count = static_cast<int>(spaces.size());
  model_classifier classifier(options.model);
  classifier.prepare();
  const std::unique_ptr<frame_source> source =
      open_frame_source(options.source, options.every, options.rate, stop);

  // The broker and the outputs only once the source is open.
  std::unique_ptr<mqtt_publisher> mqtt;
  if (!options.mqtt.host.empty()) mqtt = std::make_unique<mqtt_publisher>(options.mqtt, count);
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
  change_gate gate(count, options.refresh);
  std::vector<unsigned long> labels(count, 0);
  space_warps warps;
  cv::Size frame_size;
  monitor_summary summary;
  double compute_total = 0;
  progress_line progress(!options.quiet && !source->live(), source->total());

  source_frame frame;
  while (!stop && source->next(frame)) {
    const steady::time_point began = steady::now();
    // The time the frame was taken in hand, not when its labels were done.
    const frame_stamp stamp{iso_time(std::chrono::system_clock::now()), frame.index,
                            frame.position_s};
    if (warps.empty()) {
      frame_size = frame.image.size();
      check_spaces_inside(spaces, frame_size, options.map, options.source);
      warps = fit_space_warps(spaces.data(), count);
    }
    if (frame.image.size() != frame_size) {
      cv::resize(frame.image, frame.image, frame_size);
    }
    const frame_inputs road = make_frame_inputs(frame.image, warps);
    const std::vector<int> selected = gate.select(road.inputs);
    std::vector<dlib::matrix<unsigned char>> chosen;
    chosen.reserve(selected.size());
    for (const int i : selected) chosen.push_back(road.inputs[i]);
    const std::vector<unsigned long> fresh = classifier.labels(chosen);
    for (std::size_t k = 0; k < selected.size(); ++k) labels[selected[k]] = fresh[k];
    gate.classified(selected, road.inputs);
    const double compute_ms = seconds_since(began) * 1e3;
    compute_total += compute_ms;
    summary.compute_worst_ms = std::max(summary.compute_worst_ms, compute_ms);
    summary.spaces_classified += static_cast<long>(selected.size());

    const std::vector<state_change> changes = held.update(labels);
    const int free = held.count(space_state::free);
    const int occupied = held.count(space_state::occupied);
    for (const state_change& change : changes) {
      events.write_line(event_line(stamp, change, free, occupied));
    }
    if (states) states->write_line(states_row(stamp, held));
    if (mqtt) mqtt->publish(held, changes, stamp.time);

    if (pictures) {
      const cv::Mat shown = annotate_frame(frame.image, spaces, held, stamp.time);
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

  const source_counts counts = source->counts();
  summary.read = counts.read;
  summary.unreadable = counts.unreadable;
  summary.skipped = counts.read - summary.classified;
  summary.seconds = seconds_since(start);
  summary.compute_mean_ms = summary.classified > 0 ? compute_total / summary.classified : 0;
  return summary;
}
