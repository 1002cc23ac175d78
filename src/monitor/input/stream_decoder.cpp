#include "monitor/input/stream_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <thread>

#include "common/log_line.h"
#include "common/number_text.h"
#include "parking/space_patches.h"

namespace {

using steady = std::chrono::steady_clock;

// Longer than the pictures the monitor wants are apart by this share, a
// keyframe interval is still taken as within them: a camera set to 2 s may
// send its keyframes 2.04 s apart.
constexpr double interval_slack = 1.05;

// The monitor wants pictures at least this far apart before a keyframe
// interval longer than that is worth a line on how to set the camera.
constexpr double worth_telling_s = 1.0;

// Between keyframes a read at the live edge waits for each packet the
// camera sends, and every wait is a wake-up, which costs a camera more than
// its demuxing. When only keyframes are wanted, a read that had to wait is
// followed by a nap, so that the next reads find the packets sent meanwhile
// already there: a wake-up or two a second instead of one a packet. A
// keyframe comes at most a nap late: under half the time between the
// frames taken, and never more than a second. What the sender holds for us
// meanwhile stays within a quarter megabyte, which the receiving socket's
// buffer grows to take (a quarter second of an 8 Mbit/s stream); before the
// stream's rate is known, a nap is a quarter second.
constexpr double nap_share = 0.4;
constexpr double longest_nap_s = 1.0;
constexpr double held_bytes = 256 * 1024;
constexpr double unknown_rate_nap_s = 0.25;
// What the opening of a stream may read to tell its format and tables.
constexpr int64_t header_probe_bytes = 1 << 20;
// A read that took longer than this waited on the network.
constexpr auto waited_on_network = std::chrono::milliseconds(2);

}  // namespace

bool naps_between_keyframes(const std::string& url, const std::string& rtsp_transport) {
  // On TCP the sender holds back what is not read yet; a UDP socket would
  // drop what overflows its buffer during a nap.
  for (const char* scheme : {"http://", "https://", "tcp://", "rtmp://"}) {
    if (url.rfind(scheme, 0) == 0) return true;
  }
  return url.rfind("rtsp://", 0) == 0 && rtsp_transport == "tcp";
}

double nap_between_keyframes_s(double wanted_every_s, std::optional<double> bytes_per_s) {
  const double by_rate =
      bytes_per_s && *bytes_per_s > 0 ? held_bytes / *bytes_per_s : unknown_rate_nap_s;
  return std::min({wanted_every_s * nap_share, by_rate, longest_nap_s});
}

// Makes decoded frames BGR or gray, on whichever thread takes them; shared
// by the pictures still waiting, which may outlive the stream.
//
// A frame only classified wants its gray picture alone. Made through a
// whole BGR image, that is 6 MB at 1080p written afresh for every frame
// taken, and a camera that takes a frame a second or slower gives its free
// pages back between frames, so each of those pages is faulted in and
// cleared again: a sixth of what such a camera costs. In strips of a few
// rows the BGR rows stay in the cache and in one small buffer. Each strip
// is converted as a picture of its own, which gives the same pixels as the
// whole where a BGR row depends on its own luma row and the chroma row of
// its pair alone: 4:2:0 planes of an even height, cut at even rows, and
// where the converter takes the same road for both (checked on a size's
// first frame).
class stream_decoder::converter {
 public:
  ~converter() {
    sws_freeContext(scale_);
    sws_freeContext(strip_scale_);
    sws_freeContext(last_strip_scale_);
  }
  cv::Mat bgr(const AVFrame& frame) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return whole(frame);
  }
  bool in_strips() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return in_strips_;
  }
  cv::Mat gray(const AVFrame& frame) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const cv::Size size(frame.width, frame.height);
    if ((format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) || size.height % 2 != 0) {
      checked_size_ = cv::Size();
      in_strips_ = false;
    } else if (size != checked_size_) {
      // The converter picks its code by a picture's size and where its
      // rows lie as well as by its format: strips are trusted for a size
      // once its first frame showed them the same as the whole.
      checked_size_ = size;
      const cv::Mat by_strips = strips(frame), at_once = gray_frame(whole(frame));
      in_strips_ = cv::norm(by_strips, at_once, cv::NORM_INF) == 0;
      return in_strips_ ? by_strips : at_once;
    }
    return in_strips_ ? strips(frame) : gray_frame(whole(frame));
  }

 private:
  cv::Mat whole(const AVFrame& frame) {
    cv::Mat image = padded(frame.height, frame.width);
    convert(scale_, frame, frame.data, frame.height, image);
    return image;
  }
  cv::Mat strips(const AVFrame& frame) {
    const int w = frame.width, h = frame.height;
    cv::Mat gray(h, w, CV_8UC1);
    if (strip_.cols != w) strip_ = padded(strip_rows, w);
    for (int top = 0; top < h; top += strip_rows) {
      const int rows = std::min(strip_rows, h - top);
      const uint8_t* const planes[4] = {frame.data[0] + top * frame.linesize[0],
                                        frame.data[1] + top / 2 * frame.linesize[1],
                                        frame.data[2] + top / 2 * frame.linesize[2], nullptr};
      cv::Mat bgr_rows = strip_.rowRange(0, rows);
      convert(rows == strip_rows ? strip_scale_ : last_strip_scale_, frame, planes, rows, bgr_rows);
      cv::Mat gray_rows = gray.rowRange(top, top + rows);
      cv::cvtColor(bgr_rows, gray_rows, cv::COLOR_BGR2GRAY);
    }
    return gray;
  }
  // A BGR image whose memory runs on past its last row: the converter's
  // vector code writes whole blocks of pixels, a few bytes past the end of
  // a row.
  static cv::Mat padded(int rows, int cols) {
    const int spare_rows = 1 + 64 / (3 * cols);
    return cv::Mat(rows + spare_rows, cols, CV_8UC3).rowRange(0, rows);
  }
  // Rows of a frame, from `planes` on, into `bgr`.
  static void convert(SwsContext*& scale, const AVFrame& frame, const uint8_t* const planes[4],
                      int rows, cv::Mat& bgr) {
    const int w = frame.width;
    scale = sws_getCachedContext(scale, w, rows, static_cast<AVPixelFormat>(frame.format), w, rows,
                                 AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scale) throw std::runtime_error("cannot convert a decoded frame to BGR");
    uint8_t* out[4] = {bgr.data, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(bgr.step[0]), 0, 0, 0};
    sws_scale(scale, planes, frame.linesize, 0, rows, out, strides);
  }

  static constexpr int strip_rows = 32;
  std::mutex mutex_;
  cv::Size checked_size_;  // and whether its gray pictures are made in strips
  bool in_strips_ = false;
  SwsContext* scale_ = nullptr;
  SwsContext* strip_scale_ = nullptr;
  SwsContext* last_strip_scale_ = nullptr;
  cv::Mat strip_;
};

struct stream_decoder::av {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  const AVCodec* decoder = nullptr;
  int stream = -1;
  double time_base = 0;
  double fps = 0;
  // Every network wait ends by this time, or when cancelled.
  steady::time_point deadline;
  std::function<bool()> cancelled;

  static int interrupt(void* self) {
    const av& a = *static_cast<const av*>(self);
    return steady::now() > a.deadline || (a.cancelled && a.cancelled()) ? 1 : 0;
  }
  void wait_at_most(int ms) { deadline = steady::now() + std::chrono::milliseconds(ms); }

  // A fresh decoder for the stream, in place of any before it; for
  // keyframes alone, or for every frame.
  bool open_codec(bool keyframes_only, int threads) {
    avcodec_free_context(&codec);
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0)
      return false;
    codec->thread_count = threads;
    codec->skip_frame = keyframes_only ? AVDISCARD_NONKEY : AVDISCARD_DEFAULT;
    // With no frame decoded from a keyframe's pixels, its deblocking only
    // smooths block edges that the network does not mind (PKLot's frames
    // through H.264 at CRF 28 and 35 were labelled as well without it), and
    // it was about a tenth of a camera's CPU.
    codec->skip_loop_filter = keyframes_only ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
    return avcodec_open2(codec, decoder, nullptr) >= 0;
  }

  ~av() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

stream_decoder::stream_decoder(std::string url, std::string name, std::string rtsp_transport,
                               double wanted_every_s, std::function<bool()> cancelled, int threads,
                               bool decoder_per_keyframe)
    : url_(std::move(url)),
      name_(std::move(name)),
      rtsp_transport_(std::move(rtsp_transport)),
      wanted_every_s_(wanted_every_s),
      cancelled_(std::move(cancelled)),
      threads_(threads),
      decoder_per_keyframe_(decoder_per_keyframe),
      naps_(naps_between_keyframes(url_, rtsp_transport_)),
      converter_(std::make_shared<converter>()) {}

stream_decoder::~stream_decoder() = default;

bool stream_decoder::open(int timeout_ms) {
  release();
  // Any failure below that FFmpeg does not name is a generic one.
  error_ = AVERROR_UNKNOWN;
  auto a = std::make_unique<av>();
  a->cancelled = cancelled_;
  a->format = avformat_alloc_context();
  if (!a->format) return false;
  a->format->interrupt_callback = {&av::interrupt, a.get()};
  a->wait_at_most(timeout_ms);
  AVDictionary* options = nullptr;
  if (url_.rfind("rtsp", 0) == 0)
    av_dict_set(&options, "rtsp_transport", rtsp_transport_.c_str(), 0);
  // An MPEG-TS header read keeps room to go back over all it may look at,
  // and the input keeps that buffer for good: 5 MB a camera by default.
  // Finding the stream's tables takes far less, and the format's own guess
  // never looks past 1 MB; the stream's parameters are then looked for as
  // far as before.
  const int64_t searched = a->format->probesize;
  av_dict_set_int(&options, "probesize", header_probe_bytes, 0);
  const int opened = avformat_open_input(&a->format, url_.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    a->format = nullptr;  // freed by the failed open
    error_ = opened;
    return false;
  }
  a->format->probesize = searched;
  if (const int found = avformat_find_stream_info(a->format, nullptr); found < 0) {
    error_ = found;
    return false;
  }
  a->stream = av_find_best_stream(a->format, AVMEDIA_TYPE_VIDEO, -1, -1, &a->decoder, 0);
  if (a->stream < 0 || !a->decoder) {
    error_ = a->stream < 0 ? a->stream : AVERROR_DECODER_NOT_FOUND;
    return false;
  }
  const AVStream* video = a->format->streams[a->stream];
  // Opened again after a loss, a stream is decoded as it was before it.
  if (!a->open_codec(keyframes_only_, threads_)) return false;
  a->packet = av_packet_alloc();
  a->frame = av_frame_alloc();
  if (!a->packet || !a->frame) return false;
  a->time_base = av_q2d(video->time_base);
  const AVRational rate =
      video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
  a->fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
  av_ = std::move(a);
  error_ = 0;
  wait_for_key_ = true;
  draining_ = false;
  position_s_.reset();
  last_key_s_.reset();
  bytes_since_key_ = 0;
  return true;
}

bool stream_decoder::is_open() const { return av_ != nullptr; }

void stream_decoder::release() { av_.reset(); }

double stream_decoder::fps() const { return av_ ? av_->fps : 0; }

long stream_decoder::frame_count() const {
  if (!av_) return 0;
  const AVStream* video = av_->format->streams[av_->stream];
  if (video->nb_frames > 0) return static_cast<long>(video->nb_frames);
  double seconds = 0;
  if (av_->format->duration != AV_NOPTS_VALUE) {
    seconds = static_cast<double>(av_->format->duration) / AV_TIME_BASE;
  } else if (video->duration != AV_NOPTS_VALUE) {
    seconds = static_cast<double>(video->duration) * av_q2d(video->time_base);
  }
  return static_cast<long>(std::floor(seconds * av_->fps + 0.5));
}

std::optional<std::string> stream_decoder::recorded_creation_time() const {
  if (!av_) return std::nullopt;
  const AVDictionaryEntry* entry = av_dict_get(av_->format->metadata, "creation_time", nullptr, 0);
  if (!entry) return std::nullopt;
  return std::string(entry->value);
}

bool stream_decoder::keyframe_seen(double at_s) {
  if (last_key_s_ && at_s > *last_key_s_) {
    keyframe_interval_s_ = at_s - *last_key_s_;
    bytes_per_s_ = bytes_since_key_ / *keyframe_interval_s_;
  }
  bytes_since_key_ = 0;
  last_key_s_ = at_s;
  if (!keyframe_interval_s_) return true;
  const bool only = *keyframe_interval_s_ <= wanted_every_s_ * interval_slack;
  if (only != keyframes_only_) {
    keyframes_only_ = only;
    // The frames a decoder keeps for references and reordering stay in its
    // pool once made (five at 1080p, 21 MB with their tables), while a
    // keyframe decoded alone needs one: a fresh decoder at the switch keeps
    // only that. (A decoder made for each keyframe and let go kept 3 MB
    // less, and took a tenth more of a camera's CPU in first touches.)
    if (!av_->open_codec(only, threads_)) return false;
    if (only) {
      log_line(log_level::info, "parking_monitor: source \"" + name_ +
                                    "\" sends a keyframe every " + fixed(*keyframe_interval_s_, 1) +
                                    " s, no more than the " + fixed(wanted_every_s_, 1) +
                                    " s between the frames taken: only keyframes are decoded");
      told_ = true;
    }
  }
  if (!only && !told_ && wanted_every_s_ >= worth_telling_s) {
    log_line(log_level::info,
             "parking_monitor: source \"" + name_ + "\" sends a keyframe every " +
                 fixed(*keyframe_interval_s_, 1) + " s, more than the " +
                 fixed(wanted_every_s_, 1) +
                 " s between the frames taken: every frame is decoded; set the camera's keyframe "
                 "(I-frame, GOP) interval to " +
                 fixed(wanted_every_s_, 0) + " s or less to spend less");
    told_ = true;
  }
  return true;
}

bool stream_decoder::read(picture& image, int timeout_ms) {
  if (!av_) return false;
  av& a = *av_;
  for (;;) {
    a.wait_at_most(timeout_ms);
    const steady::time_point asked = steady::now();
    if (draining_) return a.codec && decode(image);
    if (const int read = av_read_frame(a.format, a.packet); read < 0) {
      error_ = read;
      // What the decoder still holds, frames it reorders or decodes on
      // other threads, is the input's last frames; one let go holds none.
      draining_ = true;
      if (!a.codec) return false;
      avcodec_send_packet(a.codec, nullptr);
      return decode(image);
    }
    const bool at_live_edge = steady::now() - asked > waited_on_network;
    bytes_since_key_ += a.packet->size;
    if (a.packet->stream_index != a.stream) {
      av_packet_unref(a.packet);
      continue;
    }
    const bool key = (a.packet->flags & AV_PKT_FLAG_KEY) != 0;
    if (key) {
      const int64_t at = a.packet->pts != AV_NOPTS_VALUE ? a.packet->pts : a.packet->dts;
      if (at != AV_NOPTS_VALUE && !keyframe_seen(static_cast<double>(at) * a.time_base)) {
        error_ = AVERROR_UNKNOWN;
        av_packet_unref(a.packet);
        return false;
      }
      wait_for_key_ = false;
    }
    // Frames before the first keyframe cannot be decoded whole, and those
    // between keyframes are not wanted when keyframes come often enough:
    // not even handed to the decoder.
    if (!key && (wait_for_key_ || keyframes_only_)) {
      av_packet_unref(a.packet);
      if (keyframes_only_ && naps_ && at_live_edge) {
        std::this_thread::sleep_for(
            std::chrono::duration<double>(nap_between_keyframes_s(wanted_every_s_, bytes_per_s_)));
      }
      continue;
    }
    if (!a.codec && !a.open_codec(keyframes_only_, threads_)) {
      av_packet_unref(a.packet);
      return false;
    }
    const int sent = avcodec_send_packet(a.codec, a.packet);
    av_packet_unref(a.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) continue;  // a damaged packet: the next
    // A decoder that reorders frames holds each back until the next comes:
    // a keyframe alone is drained out at once, not a keyframe interval later.
    if (keyframes_only_) avcodec_send_packet(a.codec, nullptr);
    const bool got = decode(image);
    if (keyframes_only_) {
      while (avcodec_receive_frame(a.codec, a.frame) >= 0) av_frame_unref(a.frame);
      // A decoder kept between keyframes keeps its frame pool and tables
      // (5 MB at 1080p) for the next. Where several cameras share a heap,
      // what one lets go is the next one's keyframe, and the first touches
      // that made this dear for a camera alone are mostly not paid.
      if (decoder_per_keyframe_) {
        avcodec_free_context(&a.codec);
      } else {
        avcodec_flush_buffers(a.codec);
      }
    }
    if (got) return true;
  }
}

bool stream_decoder::gray_in_strips() const { return converter_->in_strips(); }

bool stream_decoder::decode(picture& image) {
  av& a = *av_;
  if (avcodec_receive_frame(a.codec, a.frame) < 0) return false;
  if (!sws_isSupportedInput(static_cast<AVPixelFormat>(a.frame->format))) {
    av_frame_unref(a.frame);
    return false;
  }
  // The frame's planes, held by reference: the decoder's pool keeps them
  // for as long as the picture waits.
  std::shared_ptr<AVFrame> planes(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  if (!planes) throw std::bad_alloc();
  if (a.frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    const AVStream* video = a.format->streams[a.stream];
    const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
    position_s_ = static_cast<double>(a.frame->best_effort_timestamp - start) * a.time_base;
  }
  av_frame_move_ref(planes.get(), a.frame);
  picture::development development;
  development.bgr = [planes, to = converter_] { return to->bgr(*planes); };
  development.gray = [planes, to = converter_] { return to->gray(*planes); };
  development.size = cv::Size(planes->width, planes->height);
  image = picture(std::move(development));
  return true;
}
