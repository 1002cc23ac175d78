// Every sink of the monitor behind one way in: the frame loop hands each
// frame's report here, and the event lines, the states CSV, MQTT, the status
// board, the annotated video, the snapshot, the kept frames and the live
// window take from it what they need.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/opencv_module.h"
#include "monitor/input/conditions.h"
#include "monitor/input/view_check.h"
#include "monitor/output/frame_store.h"
#include "monitor/output/metrics.h"
#include "monitor/output/metrics_server.h"
#include "monitor/output/mqtt_publisher.h"
#include "monitor/output/output_options.h"
#include "monitor/output/record_file.h"
#include "monitor/output/service_notice.h"
#include "monitor/output/status_board.h"
#include "monitor/output/status_server.h"
#include "monitor/state/condition_tracker.h"
#include "monitor/state/dwell.h"
#include "monitor/state/frame_stamp.h"
#include "monitor/state/hold.h"
#include "parking/space.h"
#include "parking/space_details.h"

// What one frame (or one tick of a lost source) came to.
struct frame_report {
  frame_stamp stamp;
  bool lost = false;                      // the source delivered no picture
  std::optional<view_offset> view_moved;  // the spaces were moved to follow the view
  std::optional<condition_change> condition;
  std::string condition_reason;       // why it started, when known
  view_offset view_checked;           // the view check's last finding
  std::vector<state_change> changes;  // of held state
  std::vector<dwell_note> notes;      // one per change
  std::vector<overstay> overstays;
  // How well the camera sees each space, on a frame that read any; empty
  // otherwise (the last told still holds).
  std::vector<std::optional<double>> unsure_shares;
  double compute_s = 0;  // checking the frame and reading its spaces
  long source_read = 0;  // frames the source has taken so far
};

class outputs {
 public:
  // Opens every sink the options ask for: the broker and the server first,
  // then the files. `video_fps`: the annotated video's frame rate.
  // `stop`: a stop request cuts short the wait for the broker.
  // `details`: what each space is, one per space of the map. `service`:
  // told of every frame; it was made before the source was opened, whose
  // waits it watches too.
  // `more`: another wing's routes (the map page's), served when there is
  // a server; may be null.
  outputs(const output_options& options, const std::vector<space_details>& details,
          double video_fps, const std::atomic<bool>& stop, service_notice& service,
          const served_routes* more = nullptr);

  // `frame`: the picture the report is about in colour, made when asked
  // (empty when lost); `spaces` where they are on it. Returns false when
  // the live window's viewer asked to stop.
  bool publish(const frame_report& report, const held_states& held, untrusted active,
               const std::function<cv::Mat()>& frame, const std::vector<space>& spaces);

  // A map saved while running, taken at `stamp`: every output follows the
  // new spaces. `held` and `dwell` are already the new map's; `kept` spaces
  // carried their state over. A states file of another column count (the
  // rows of a camera that had no map yet among them) is moved aside, its
  // name ending in ".before-" and the time, and begun anew; a file of no
  // row but its header is begun anew.
  void remap(const std::vector<space_details>& details, const held_states& held,
             const dwell_log& dwell, const frame_stamp& stamp, int kept);

  // Another model put in force at `stamp` (the file, and why): an event
  // and a journal line.
  void model_changed(const frame_stamp& stamp, const std::string& file, const std::string& why);

  // At the end of the run: the video finished, the utilisation written.
  void finish(const dwell_log& dwell);

  long events() const { return events_written_; }

 private:
  void event(const frame_stamp& stamp, const char* kind, const std::string& line);
  void tell_condition(const frame_report& report);
  // A `records_lost` event for each file written again after refusals.
  void tell_gaps(const frame_stamp& stamp);
  // A picture file (the snapshot, a kept frame) the disk refused: said once
  // until one is written again; the monitor goes on.
  void picture_refused(const std::runtime_error& e);
  void picture_written();

  output_options options_;
  std::vector<space_details> details_;
  std::unique_ptr<mqtt_publisher> mqtt_;
  std::unique_ptr<status_board> board_;
  std::unique_ptr<monitor_metrics> metrics_;  // with a server of either kind
  std::unique_ptr<metrics_server> metrics_server_;
  std::unique_ptr<status_server> server_;
  std::unique_ptr<record_file> events_;
  std::unique_ptr<record_file> states_;
  std::unique_ptr<video_writer> video_;
  std::unique_ptr<frame_store> kept_;
  service_notice& service_;
  long events_written_ = 0;
  bool pictures_refused_ = false;
};
