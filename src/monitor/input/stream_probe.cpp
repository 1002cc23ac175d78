/*
 * Opens a stream afresh to learn which step fails: the open, the reading of its stream details, or
 * the search for a video stream. The steps run in that order under one deadline, and the error of
 * the first to fail is put into words, with a name lookup when the code alone says nothing.
 */
#include "monitor/input/stream_probe.h"

#include <netdb.h>

#include <cerrno>
#include <chrono>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
}

namespace {

using steady = std::chrono::steady_clock;

// Ends a blocking open at its deadline.
int past_deadline(void* deadline) {
  // FFmpeg polls this while it blocks; a 1 makes it give up with AVERROR_EXIT, which reason_of
  // words as "timed out".
  return steady::now() > *static_cast<steady::time_point*>(deadline) ? 1 : 0;
}

std::string reason_of(int error) {
  switch (error) {
    case AVERROR_HTTP_UNAUTHORIZED:
      return "the camera refused the sign-in (401)";
    case AVERROR_HTTP_FORBIDDEN:
      return "the camera forbids this user the stream (403)";
    case AVERROR_HTTP_NOT_FOUND:
      return "no such stream on the camera (404)";
    case AVERROR(ECONNREFUSED):
      return "connection refused";
    case AVERROR(ETIMEDOUT):
    case AVERROR_EXIT:
      return "timed out";
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
      return "no route to the camera";
    case AVERROR_STREAM_NOT_FOUND:
      return "no video in the stream";
    default:
      return "";
  }
}

// FFmpeg says only "input/output error" when the camera's name does not
// resolve; the name is looked up again to tell that apart.
bool name_resolves(const std::string& url) {
  char host[256] = "";
  av_url_split(nullptr, 0, nullptr, 0, host, sizeof host, nullptr, nullptr, 0, url.c_str());
  if (host[0] == '\0') return true;  // nothing to look up: not that
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(host, nullptr, &hints, &found);
  if (found) freeaddrinfo(found);
  return error != EAI_NONAME && error != EAI_FAIL
#ifdef EAI_NODATA
         && error != EAI_NODATA
#endif
      ;
}

}  // namespace

stream_failure why_stream_fails(const std::string& url, const std::string& rtsp_transport,
                                int timeout_ms) {
  // Shared by the open and the stream details: with 5000 ms, an open that takes 3000 leaves 2000
  // for the rest. FFmpeg holds its address, so it must outlive the context.
  steady::time_point deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
  AVFormatContext* context = avformat_alloc_context();
  if (!context) return {};
  // Set before the open, since the open itself can block.
  context->interrupt_callback = {past_deadline, &deadline};
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rtsp_transport", rtsp_transport.c_str(), 0);
  // In microseconds: 5000 ms is passed as 5000000.
  av_dict_set(&options, "timeout", std::to_string(timeout_ms * 1000L).c_str(), 0);
  // On failure the context is freed by the open itself.
  int error = avformat_open_input(&context, url.c_str(), nullptr, &options);
  // The open leaves the options it did not use in the dictionary, so it is freed on success and
  // failure alike.
  av_dict_free(&options);
  stream_failure failure;
  if (error == 0) {
    error = avformat_find_stream_info(context, nullptr);
    if (error >= 0) {
      // Gives the index of the video stream, which may be above 0, or a negative error; hence
      // success is tested below as >= 0.
      error = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    }
    avformat_close_input(&context);
  }
  if (error >= 0) return failure;  // it opens now: a passing fault
  return failure_of(error, url);
}

stream_failure failure_of(int av_error, const std::string& url) {
  stream_failure failure;
  if (av_error >= 0) return failure;
  failure.reason = reason_of(av_error);
  if (failure.reason.empty() && !name_resolves(url)) failure.reason = "name not resolved";
  failure.refused_sign_in = av_error == AVERROR_HTTP_UNAUTHORIZED;
  return failure;
}
