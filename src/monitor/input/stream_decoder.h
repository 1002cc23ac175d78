// A stream or a recorded video read through FFmpeg's own libraries
// (libavformat, libavcodec), so that when the monitor wants pictures less
// often than a stream sends keyframes, only the keyframes are decoded:
// decoding, not classifying, is what a camera costs, and a 1080p stream
// decoded in full to keep one frame in fifty is almost all waste. Pictures
// are made gray or BGR only when wanted, so frames passed over cost their
// decoding alone.
#pragma once

#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

#include "monitor/input/picture.h"

// Whether reads between keyframes may nap to wake less often: only where
// what arrives meanwhile is held for them (over TCP), never over UDP.
bool naps_between_keyframes(const std::string& url, const std::string& rtsp_transport);

// How long such a nap is, for pictures taken `wanted_every_s` apart from a
// stream that sends `bytes_per_s` (not known yet before two keyframes).
double nap_between_keyframes_s(double wanted_every_s, std::optional<double> bytes_per_s);

class stream_decoder {
 public:
  // `wanted_every_s`: how far apart the pictures the monitor takes are (0:
  // every frame decoded); `name`: the stream for people, in messages;
  // `cancelled`: asked while waiting on the network, so a stop does not
  // wait for a timeout; `threads`: the decoder's own, 0 for as many as
  // FFmpeg finds useful (a recorded file read as fast as it can be);
  // `decoder_per_keyframe`: with keyframes alone, the decoder is let go
  // after each and made afresh for the next (see stream_decoder.cpp).
  stream_decoder(std::string url, std::string name, std::string rtsp_transport,
                 double wanted_every_s, std::function<bool()> cancelled, int threads = 1,
                 bool decoder_per_keyframe = false);
  ~stream_decoder();
  stream_decoder(const stream_decoder&) = delete;
  stream_decoder& operator=(const stream_decoder&) = delete;

  // Opens the stream and its video decoder, waiting at most `timeout_ms`.
  bool open(int timeout_ms);
  // FFmpeg's own error of the last open or read that failed, from that
  // attempt: AVERROR_EOF for an input that simply ended.
  int error() const { return error_; }
  bool is_open() const;
  // The next decoded picture, made gray or BGR when wanted, each network wait
  // bounded by `timeout_ms`; false at the end of the stream or on an error.
  bool read(picture& image, int timeout_ms);
  void release();
  double fps() const;
  // Of an open input: its frames, as its container counts them or else as
  // its length at its frame rate; where the last picture read is in it;
  // the creation time it records, as it records it.
  long frame_count() const;
  std::optional<double> position_s() const { return position_s_; }
  std::optional<std::string> recorded_creation_time() const;

  // Whether only keyframes are decoded now, and how far apart they come
  // (known once two have been seen).
  bool keyframes_only() const { return keyframes_only_; }
  // Whether the last gray picture was made in strips, without a whole BGR
  // image (see stream_decoder.cpp).
  bool gray_in_strips() const;
  std::optional<double> keyframe_interval_s() const { return keyframe_interval_s_; }

 private:
  struct av;
  class converter;
  bool decode(picture& image);
  // False when the decoder could not be made afresh for a change between
  // keyframes alone and every frame.
  bool keyframe_seen(double at_s);

  std::string url_, name_, rtsp_transport_;
  double wanted_every_s_;
  std::function<bool()> cancelled_;
  int threads_;
  bool decoder_per_keyframe_;
  // See naps_between_keyframes.
  bool naps_;
  std::unique_ptr<av> av_;
  std::shared_ptr<converter> converter_;
  bool keyframes_only_ = false;
  bool told_ = false;
  bool wait_for_key_ = true;
  bool draining_ = false;  // the input has ended: what the decoder holds comes out
  std::optional<double> position_s_;
  int error_ = 0;  // an AVERROR; 0 since an open that did not fail
  std::optional<double> last_key_s_;
  std::optional<double> keyframe_interval_s_;
  // What the stream sends, every stream of it counted, since the last
  // keyframe; and per second over the last keyframe interval.
  double bytes_since_key_ = 0;
  std::optional<double> bytes_per_s_;
};
