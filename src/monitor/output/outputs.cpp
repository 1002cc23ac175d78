/*
 * Opens the sinks the options ask for, hands each frame's report to them, moves them to a new map
 * and closes the run. A sink that was not asked for is a null pointer, tested at each use; the
 * event file alone is made without a condition. Event lines pass through event(), which also feeds
 * the board and the metrics and reports the gaps of files that take records again. Spaces are
 * matched by index throughout, so details_ must describe the same map as the states and changes
 * handed in.
 */
#include "monitor/output/outputs.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "common/image_file.h"
#include "common/log_line.h"
#include "monitor/output/annotated_output.h"
#include "monitor/output/records.h"

outputs::outputs(const output_options& options, const std::vector<space_details>& details,
                 double video_fps, const std::atomic<bool>& stop, service_notice& service,
                 const served_routes* more)
    : options_(options), details_(details), service_(service) {
  const int spaces = static_cast<int>(details.size());
  // The broker and the server before any file: a refused sign-in or a taken
  // port leaves no empty files behind.
  if (!options.mqtt.host.empty())
    mqtt_ = std::make_unique<mqtt_publisher>(options.mqtt, details, stop);
  // Either server needs the counters, so they are made before both: the metrics port takes them by
  // reference, and the status server would be given a null pointer if it came first.
  if (options.http.port > 0 || options.metrics.port > 0) {
    metrics_ = std::make_unique<monitor_metrics>(details, options.mqtt.lot, options.mqtt.camera);
  }
  if (options.metrics.port > 0) {
    metrics_server_ = std::make_unique<metrics_server>(options.metrics, *metrics_);
  }
  if (options.http.port > 0) {
    board_ = std::make_unique<status_board>(details);
    // A copy, as the options are const: lot "north" with camera "2" is served as "north:2", and
    // without a camera stays "north".
    http_options http = options.http;
    // One of a lot's cameras names its entities apart from the others'.
    http.lot = options.mqtt.camera.empty() ? options.mqtt.lot
                                           : options.mqtt.lot + ":" + options.mqtt.camera;
    server_ = std::make_unique<status_server>(http, *board_, more, metrics_.get());
  }
  events_ = std::make_unique<record_file>(options.events, options.append);
  if (!options.states.empty()) {
    // Only an empty file gets the header, so a file appended to does not get a second one among
    // its rows.
    states_ = std::make_unique<record_file>(options.states, options.append);
    // At the start a person is there: a file that takes nothing is an error.
    if (states_->was_empty() && !states_->write(states_header(spaces), "")) {
      throw std::runtime_error("cannot write the states file \"" + options.states + "\"");
    }
  }
  if (!options.video.empty()) video_ = loaded_opencv_module().write_video(options.video, video_fps);
  // Loaded now, so that a module that cannot be loaded is said at start.
  if (options.show) loaded_opencv_module();
  if (!options.keep_frames.empty()) {
    kept_ =
        std::make_unique<frame_store>(options.keep_frames, options.keep_every_s, options.keep_most);
  }
  if (mqtt_) mqtt_->go_online();
}

// A refused line still reaches the board, the metrics and the count of events; only the file lacks
// it. Gaps are told after the line that went in, so "records_lost" follows the record that ended
// the gap.
void outputs::event(const frame_stamp& stamp, const char* kind, const std::string& line) {
  const bool written = events_->write(line, stamp.time);
  if (!written && metrics_) metrics_->record_refused();
  if (board_) board_->event(stamp.time, line);
  if (metrics_) metrics_->event(kind);
  ++events_written_;
  if (written) tell_gaps(stamp);
}

// Calls event(), which calls this again when its line is written. That ends because take_gap gives
// each gap out once: three rows refused and a fourth written make one "records_lost" with 3
// records, and the next call finds nothing.
void outputs::tell_gaps(const frame_stamp& stamp) {
  for (record_file* file : {events_.get(), states_.get()}) {
    if (!file) continue;
    if (const std::optional<record_gap> gap = file->take_gap()) {
      event(stamp, "records_lost",
            event_head("records_lost", stamp)
                .text("file", gap->file)
                .whole("records", gap->records)
                .text("from", gap->from)
                .text("to", gap->to)
                .str());
    }
  }
}

void outputs::picture_refused(const std::runtime_error& e) {
  if (!pictures_refused_) {
    log_line(log_level::warning, std::string("warning: ") + e.what() +
                                     "; the monitor goes on without it until it can be written");
  }
  pictures_refused_ = true;
}

void outputs::picture_written() {
  if (pictures_refused_) log_line(log_level::info, "parking_monitor: pictures are written again");
  pictures_refused_ = false;
}

// Needs report.condition to be set. One change can end a condition and start another; the recovery
// is then told first, so the events read in order.
void outputs::tell_condition(const frame_report& report) {
  const condition_change& change = *report.condition;
  if (change.ended) {
    const untrusted ended = change.ended->condition;
    event(report.stamp, "recovered",
          event_head("recovered", report.stamp)
              .text("condition", untrusted_name(ended))
              .number("lasted_s", change.ended->lasted_s, 1)
              .str());
    // The source says itself when it is back.
    if (ended != untrusted::source_lost) {
      log_line(log_level::info,
               std::string("parking_monitor: ") + untrusted_name(ended) + " is over");
    }
  }
  if (change.started == untrusted::none) return;
  const char* kind = untrusted_name(change.started);
  // A lost view carries the figures of the last view check; the other conditions have at most a
  // reason.
  if (change.started == untrusted::view_lost) {
    event(report.stamp, kind,
          view_event(kind, report.stamp, report.view_checked, report.condition_reason));
  } else {
    json_object started = event_head(kind, report.stamp);
    if (!report.condition_reason.empty()) started.text("reason", report.condition_reason);
    event(report.stamp, kind, started.str());
  }
  // As at its end, a lost source gets an event here but no journal line.
  if (change.started != untrusted::source_lost) {
    std::string line = std::string("warning: ") + untrusted_text(change.started) +
                       "; every space is unknown until they can be read again";
    if (change.started == untrusted::view_lost && !report.condition_reason.empty()) {
      line += ": " + report.condition_reason;
    }
    log_line(log_level::warning, line);
  }
}

// Records come first and pictures last. A lost frame still goes through the events, MQTT, the
// board, the metrics and the service notice, then returns before anything asks for its picture.
bool outputs::publish(const frame_report& report, const held_states& held, untrusted active,
                      const std::function<cv::Mat()>& frame, const std::vector<space>& spaces) {
  const frame_stamp& stamp = report.stamp;
  if (report.view_moved)
    event(stamp, "view_adjusted", view_event("view_adjusted", stamp, *report.view_moved));
  if (report.condition) tell_condition(report);
  // notes[k] belongs to changes[k], so both lists must be equally long; neither index is checked.
  // change.space counts from 0, while the event line names spaces from 1.
  for (std::size_t k = 0; k < report.changes.size(); ++k) {
    const state_change& change = report.changes[k];
    event(stamp, "change",
          change_event(stamp, change, report.notes[k], held, details_[change.space]));
  }
  for (const overstay& over : report.overstays) {
    event(stamp, "overstay", overstay_event(stamp, over, details_[over.space]));
  }
  if (mqtt_) mqtt_->publish(held, report.changes, stamp.time);
  if (board_) {
    board_->frame(stamp, report.changes, report.notes, held, active);
    if (!report.unsure_shares.empty()) board_->sight(report.unsure_shares);
  }
  if (metrics_) {
    metrics_->frame({report.lost, stamp.clock_s, report.compute_s, report.source_read,
                     report.view_checked.largest_px},
                    report.changes, active);
  }
  // A lost tick gets no row. Rows do not pass through event(), so their refusals and ended gaps
  // are handled here in the same way.
  if (states_ && !report.lost) {
    if (states_->write(states_row(stamp, held), stamp.time)) {
      tell_gaps(stamp);
    } else if (metrics_) {
      metrics_->record_refused();
    }
  }
  // Summed after this frame's writes, so a record refused just now already shows in the service's
  // status.
  long not_written = 0;
  for (const record_file* file : {events_.get(), states_.get()}) {
    if (file) not_written += file->refused();
  }
  service_.frame_done(held, untrusted_name(active), not_written);
  if (report.lost) return true;

  // A dark or frozen frame is nothing to draw a map on.
  if (kept_ && active == untrusted::none) {
    // Caught here so that a disk that refuses a kept frame does not end the frame loop or cost the
    // other sinks their picture.
    try {
      kept_->offer(frame, stamp);
    } catch (const std::runtime_error& e) {
      picture_refused(e);
    }
  }
  const bool for_board = board_ && board_->wants_picture();
  // With no taker, frame() is not called, which saves making the colour picture and drawing the
  // spaces on it. Otherwise one drawn picture serves the board, the video, the snapshot and the
  // window.
  if (!video_ && options_.snapshot.empty() && !options_.show && !for_board) return true;
  const cv::Mat shown = annotate_frame(frame(), spaces, held, stamp.time);
  if (for_board) board_->picture(shown);
  if (video_) video_->write(shown);
  if (!options_.snapshot.empty()) {
    try {
      write_image(options_.snapshot, shown, "snapshot");
      picture_written();
    } catch (const std::runtime_error& e) {
      picture_refused(e);
    }
  }
  if (options_.show) {
    const int key = loaded_opencv_module().show("parking_monitor", shown, 1);
    // 27 is the Escape key in ASCII.
    if (key == 'q' || key == 27) return false;
  }
  return true;
}

// The order matters: the states file is dealt with while details_ still holds the old map, whose
// size gives the old header. The event comes last, when the board, MQTT and the metrics already
// know the new spaces.
void outputs::remap(const std::vector<space_details>& details, const held_states& held,
                    const dwell_log& dwell, const frame_stamp& stamp, int kept) {
  const int spaces = static_cast<int>(details.size());
  // An equal count means equal columns, so going from 12 spaces to 12 others continues the same
  // file, while 12 to 14 begins a new one. After an empty map it is begun anew whatever the count.
  if (states_ && (details_.empty() || details.size() != details_.size())) {
    // The rows of the map before keep their columns in a file of their
    // own; a file of no row but its header is simply begun anew.
    states_.reset();
    const std::string old_header = states_header(static_cast<int>(details_.size()));
    std::error_code error;
    const auto size = std::filesystem::file_size(options_.states, error);
    // The 1 is for the header's line end. With two spaces the header has 47 characters, so a file
    // of up to 48 bytes holds no row and is not worth keeping. A size that cannot be read, as of a
    // missing file, also leaves nothing to move.
    if (!error && size > old_header.size() + 1) {
      std::string time = stamp.time;
      // Some file systems do not allow colons in names, so 12:30:05 becomes 12-30-05.
      std::replace(time.begin(), time.end(), ':', '-');
      const std::string aside = options_.states + ".before-" + time;
      std::filesystem::rename(options_.states, aside, error);
      // Going on would begin the new file over the old rows, so a failed move stops here.
      if (error) {
        throw std::runtime_error("cannot move the states file \"" + options_.states +
                                 "\" aside to \"" + aside +
                                 "\" for the new map: " + error.message());
      }
      log_line(log_level::info,
               "parking_monitor: the states " +
                   (details_.empty()
                        ? std::string("from before the first map")
                        : "of the old map's " + std::to_string(details_.size()) + " spaces") +
                   " are in " + aside);
    }
    states_ = std::make_unique<record_file>(options_.states, false);
    states_->write(states_header(spaces), stamp.time);
  }
  // From here on publish() looks up changes and overstays by the new map's indexes.
  details_ = details;
  if (board_) {
    std::vector<std::string> since(details.size());
    for (int i = 0; i < spaces; ++i) since[i] = dwell.since(i);
    board_->remap(details, held, since);
  }
  if (mqtt_) mqtt_->remap(details, held, stamp.time);
  if (metrics_) metrics_->remap(details, held);
  // With 14 spaces of which 12 kept their state, "new" is 2.
  event(stamp, "map_changed",
        event_head("map_changed", stamp)
            .whole("spaces", spaces)
            .whole("kept", kept)
            .whole("new", spaces - kept)
            .str());
  log_line(log_level::info,
           "parking_monitor: took the map saved from the setup page: " + std::to_string(spaces) +
               " spaces, " + std::to_string(kept) + " as they were, " +
               std::to_string(spaces - kept) + " new or moved (unknown until read)");
}

void outputs::model_changed(const frame_stamp& stamp, const std::string& file,
                            const std::string& why) {
  event(stamp, "model_changed",
        event_head("model_changed", stamp).text("model", file).text("why", why).str());
  log_line(log_level::info,
           "parking_monitor: classifying with the model put in force, \"" + file + "\": " + why);
}

void outputs::finish(const dwell_log& dwell) {
  // Said before the video is closed and the utilisation written, so the service manager knows the
  // run is ending while these still take time.
  service_.stopping();
  if (video_) video_->close();
  if (!options_.utilisation.empty()) write_utilisation(options_.utilisation, dwell);
}
