#include "monitor/input/frame_source.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/heap_settings.h"
#include "common/image_file.h"
#include "common/log_line.h"
#include "common/opencv_module.h"
#include "monitor/input/followed_folder.h"
#include "monitor/input/frame_times.h"
#include "monitor/input/library_logs.h"
#include "monitor/input/live_reader.h"
#include "monitor/input/snapshot_link.h"
#include "monitor/input/stream_decoder.h"

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

bool is_camera_number(const std::string& source) {
  return !source.empty() && source.find_first_not_of("0123456789") == std::string::npos;
}

// A file or folder replayed at a pace when asked (a demo, a test of a
// setup); read as fast as it can be otherwise.
class replay_pace {
 public:
  replay_pace(double rate, const std::atomic<bool>& stop, heartbeat alive)
      : rate_(rate), stop_(stop), alive_(std::move(alive)) {}
  // Waits for the next frame's turn; false once a stop is asked for.
  bool wait() {
    if (rate_ > 0) {
      // In short steps, so a stop is not held up by a slow pace.
      while (!stop_ && steady::now() < due_) {
        alive_();
        const steady::time_point step =
            std::min(due_, steady::now() + std::chrono::milliseconds(100));
        std::this_thread::sleep_until(alive_.slice_end(step));
      }
      due_ = std::max(due_, steady::now() - std::chrono::seconds(1)) +
             std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(1 / rate_));
    }
    return !stop_;
  }

 private:
  double rate_;
  const std::atomic<bool>& stop_;
  heartbeat alive_;
  steady::time_point due_ = steady::now();
};

// A recorded video, through the same decoder as a stream, as fast as it
// decodes (all of FFmpeg's threads) or at the replay's pace; frames between
// the ones classified are decoded and passed over, never made BGR. A file
// FFmpeg cannot open is tried with OpenCV's reader of pictures, as before.
class video_file_source : public frame_source {
 public:
  // A file's reads end soon on their own: no cancelling needed.
  video_file_source(const std::string& path, int every, replay_pace pace)
      : decoder_(path, path, "", 0, nullptr, 0), path_(path), every_(every), pace_(pace) {
    std::optional<double> created;
    if (decoder_.open(link_open_timeout_ms)) {
      fps_ = decoder_.fps();
      total_ = decoder_.frame_count();
      if (const auto recorded = decoder_.recorded_creation_time())
        created = creation_time_of(*recorded);
    } else {
      const quiet_opencv_log quiet;
      pictures_ = loaded_opencv_module().open_pictures(path);
      if (!pictures_) throw std::runtime_error("cannot open source \"" + path + "\" as a video");
      fps_ = pictures_->fps();
      total_ = static_cast<long>(pictures_->frame_count());
    }
    if (created) {
      start_s_ = *created;
      note_ = "parking_monitor: the times of \"" + path +
              "\" are its recorded creation time plus the position in it";
    } else {
      start_s_ = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                     .count();
      note_ = "parking_monitor: \"" + path +
              "\" records no creation time; its times are this run's start plus the position in "
              "it";
    }
  }

  bool next(source_frame& frame) override {
    if (!pace_.wait()) return false;
    picture read;
    while (counts_.read % every_ != 0) {
      if (!read_one(read)) return false;
      ++counts_.read;
    }
    if (!read_one(read) || read.empty()) {
      // An end before any frame is a file that is no video, not a short one.
      if (counts_.read == 0) {
        throw std::runtime_error("source \"" + path_ + "\" holds no frame that can be read");
      }
      return false;
    }
    frame.image = std::move(read);
    frame.lost = false;
    frame.index = counts_.read++;
    frame.position_s = fps_ > 0 ? std::optional<double>(frame.index / fps_) : std::nullopt;
    // A file without a frame rate still knows where it is.
    frame.taken_s = start_s_ + (frame.position_s ? *frame.position_s : position_s());
    return true;
  }
  bool live() const override { return false; }
  long total() const override { return std::max(total_, 0L); }
  double fps() const override { return fps_; }
  double spacing_s() const override { return fps_ > 0 ? every_ / fps_ : 0; }
  source_counts counts() const override { return counts_; }
  std::string time_note() const override { return note_; }

 private:
  bool read_one(picture& read) {
    if (decoder_.is_open()) return decoder_.read(read, link_read_timeout_ms);
    cv::Mat image;
    if (!pictures_->read(image)) return false;
    read = picture(image);
    return true;
  }
  double position_s() const {
    if (decoder_.is_open()) return decoder_.position_s().value_or(0);
    return pictures_->position_ms() / 1e3;
  }

  stream_decoder decoder_;
  std::unique_ptr<video_reader> pictures_;
  std::string path_;
  std::string note_;
  int every_;
  replay_pace pace_;
  double fps_ = 0;
  long total_ = 0;
  double start_s_ = 0;  // since the epoch
  source_counts counts_;
};

class folder_source : public frame_source {
 public:
  folder_source(const std::string& folder, int every, replay_pace pace)
      : folder_(folder), every_(every), pace_(pace) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file(error)) files_.push_back(it->path().string());
    }
    if (error) {
      throw std::runtime_error("cannot read source folder \"" + folder + "\": " + error.message());
    }
    if (files_.empty()) throw std::runtime_error("source folder \"" + folder + "\" holds no files");
    std::sort(files_.begin(), files_.end());
    take_times(folder);
  }

  bool next(source_frame& frame) override {
    if (!pace_.wait()) return false;
    for (; counts_.read < static_cast<long>(files_.size()); ++counts_.read) {
      if (counts_.read % every_ != 0) continue;
      const std::string& file = files_[counts_.read];
      bool cut_short = false;
      frame.image = picture(read_whole_image(file, cv::IMREAD_COLOR, &cut_short));
      if (frame.image.empty()) {
        ++counts_.unreadable;
        // What the failed read took (a decoder's working memory) goes back
        // now rather than stay with a camera that misbehaved once.
        give_back_free_pages();
        // Held back until a picture is found: a folder of nothing but
        // such files is one error, not a screenful of warnings.
        skipped_.push_back("warning: skipped \"" + file + "\": " +
                           (cut_short ? "a JPEG cut short, never read as a frame"
                                      : "not an image that can be read"));
        if (handed_ > 0) tell_skipped();
        continue;
      }
      tell_skipped();
      frame.index = counts_.read++;
      frame.position_s.reset();
      frame.taken_s = times_[frame.index];
      frame.lost = false;
      ++handed_;
      return true;
    }
    if (handed_ == 0) {
      throw std::runtime_error("source folder \"" + folder_ +
                               "\" holds no picture that can be read (" +
                               std::to_string(counts_.unreadable) + " files tried)");
    }
    return false;
  }
  bool live() const override { return false; }
  long total() const override { return static_cast<long>(files_.size()); }
  double spacing_s() const override { return spacing_s_; }
  source_counts counts() const override { return counts_; }
  std::string time_note() const override { return note_; }

 private:
  // Each frame's own time, and how, said once. Times the frames record
  // (names, capture times) set their order; modification times, which a
  // copy changes, do not: the names' order stands, and a time that runs
  // back against it is taken as the time of the frame before.
  void take_times(const std::string& folder) {
    std::vector<std::pair<frame_time, std::string>> timed;
    int origins[3] = {0, 0, 0};
    for (const std::string& file : files_) {
      timed.emplace_back(time_of_frame_file(file), file);
      ++origins[static_cast<int>(timed.back().first.origin)];
    }
    const bool recorded = origins[static_cast<int>(time_origin::modified)] == 0;
    if (recorded) {
      std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
        return a.first.seconds < b.first.seconds;
      });
    }
    bool reordered = false;
    int backwards = 0;
    for (std::size_t k = 0; k < timed.size(); ++k) {
      reordered |= timed[k].second != files_[k];
      files_[k] = timed[k].second;
      double at = timed[k].first.seconds;
      if (k > 0 && at < times_.back()) {
        ++backwards;
        at = times_.back();
      }
      times_.push_back(at);
    }
    note_ = "parking_monitor: the times of the frames in \"" + folder + "\" are ";
    const char* separator = "";
    for (const time_origin origin :
         {time_origin::name, time_origin::capture, time_origin::modified}) {
      const int n = origins[static_cast<int>(origin)];
      if (n == 0) continue;
      note_ += separator;
      note_ += time_origin_text(origin);
      if (n < static_cast<int>(files_.size())) note_ += " (" + std::to_string(n) + ")";
      separator = ", ";
    }
    if (reordered) note_ += "; they are taken in the order of those times, not their names'";
    if (backwards > 0) {
      note_ += "\nwarning: " + std::to_string(backwards) + " of the frames in \"" + folder +
               "\" were modified before the frame named before them; each is taken at the time "
               "of that frame";
    }
    spacing_s_ = median_spacing();
    if (files_.size() > 1 && !recorded && times_.back() - times_.front() < 1) {
      spacing_s_ = 0;
      note_ += "\nwarning: the frames in \"" + folder +
               "\" were all modified within a second (copied?), so every stay and hold between "
               "them is about 0 s; put the time each was taken in its name "
               "(2024-05-01_12_00_00.jpg)";
    }
  }

  void tell_skipped() {
    for (const std::string& line : skipped_) log_line(log_level::warning, line);
    skipped_.clear();
  }

  // Between the frames taken (every `every_`th), readable or not.
  double median_spacing() const {
    std::vector<double> gaps;
    for (std::size_t k = every_; k < times_.size(); k += every_) {
      gaps.push_back(times_[k] - times_[k - every_]);
    }
    if (gaps.empty()) return std::numeric_limits<double>::infinity();
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
  }

  std::string folder_;
  std::string note_;
  std::vector<std::string> files_;
  std::vector<double> times_;  // since the epoch, in the order of `files_`
  double spacing_s_ = 0;
  int every_;
  replay_pace pace_;
  source_counts counts_;
  long handed_ = 0;
  std::vector<std::string> skipped_;  // not said yet
};

// What a source address names, decided here once.
enum class source_kind { camera, stream, still, folder, file };

source_kind kind_of(const source_settings& settings) {
  const std::string& source = settings.source;
  if (is_camera_number(source)) return source_kind::camera;
  if (is_polled_source(source, settings.poll)) return source_kind::still;
  if (!is_local_source(source)) return source_kind::stream;
  std::error_code error;
  return fs::is_directory(source, error) ? source_kind::folder : source_kind::file;
}

// The link of a live source, made on the reader's thread.
live_link_factory links_for(const source_settings& settings, source_kind kind) {
  const bool polled = kind == source_kind::still;
  // A polled camera is given its sign-in apart from the URL.
  const std::string url = settings.credentials && !polled
                              ? source_with_credentials(settings.source, *settings.credentials)
                              : settings.source;
  const std::string name = source_for_people(settings.source);
  const double every_s = 1.0 / settings.rate;
  const std::optional<source_credentials> credentials = settings.credentials;
  const std::string transport = settings.rtsp_transport;
  const bool keyframes_only = settings.keyframes_only;
  const bool decoder_per_keyframe = settings.decoder_per_keyframe;
  return [=](std::function<bool()> cancelled) {
    if (kind == source_kind::still)
      return still_link(url, credentials, every_s, std::move(cancelled));
    if (kind == source_kind::camera) return camera_link(url);
    return stream_link(url, name, transport, keyframes_only ? every_s : 0, std::move(cancelled),
                       decoder_per_keyframe);
  };
}

}  // namespace

std::unique_ptr<frame_source> open_frame_source(const source_settings& settings,
                                                const std::atomic<bool>& stop) {
  // Once for FFmpeg's one road here, the decoder of streams and files: a
  // damaged packet is skipped and the next decoded, not a line on stderr
  // naming the URL, password and all, for each one.
  drop_ffmpeg_log();
  const std::string& source = settings.source;
  const int every = settings.every;
  if (settings.poll && !is_polled_source(source, true)) {
    throw std::runtime_error("--poll fetches pictures from an http or https URL; \"" +
                             source_for_people(source) + "\" is not one");
  }
  const source_kind kind = kind_of(settings);
  // Loaded here, where a module that cannot be loaded is an error of the
  // program's, not in the reader's thread.
  if (kind == source_kind::camera) loaded_opencv_module();
  if (kind == source_kind::camera || kind == source_kind::stream || kind == source_kind::still) {
    live_reader_settings reader;
    reader.name = source_for_people(source);
    reader.rate = settings.rate;
    reader.retry_at_start = settings.retry_at_start;
    reader.alive = settings.alive;
    return open_live_reader(reader, links_for(settings, kind), stop);
  }
  std::error_code error;
  const replay_pace pace(settings.replay_rate, stop, settings.alive);
  if (settings.follow) {
    if (kind != source_kind::folder) {
      throw std::runtime_error("cannot follow \"" + source + "\": --follow takes a folder");
    }
    return follow_folder(source, stop, settings.alive);
  }
  if (kind == source_kind::folder) return std::make_unique<folder_source>(source, every, pace);
  if (!fs::exists(source, error)) {
    throw std::runtime_error("cannot open source \"" + source + "\": no such file or folder");
  }
  return std::make_unique<video_file_source>(source, every, pace);
}

bool is_local_source(const std::string& source) {
  return !is_camera_number(source) && source.find("://") == std::string::npos;
}
