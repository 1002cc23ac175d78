/*
 * Turns an FFmpeg error code into words for people. A fixed table is tried first, and only a code
 * it has no words for leads to a lookup of the URL's host, so the errors it knows cost no wait on
 * the resolver.
 */
#include "monitor/input/stream_failure.h"

#include <netdb.h>

#include <cerrno>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace {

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
  // A URL without a host, such as a plain file path, leaves the buffer empty and counts as
  // resolving.
  if (host[0] == '\0') return true;  // nothing to look up: not that
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int error = getaddrinfo(host, nullptr, &hints, &found);
  if (found) freeaddrinfo(found);
  // Only a definite "no such name" counts: a passing resolver failure such as EAI_AGAIN still
  // returns true, so the name is not blamed for it.
  return error != EAI_NONAME && error != EAI_FAIL
#ifdef EAI_NODATA
         && error != EAI_NODATA
#endif
      ;
}

}  // namespace

stream_failure failure_of(int av_error, const std::string& url) {
  stream_failure failure;
  if (av_error >= 0) return failure;
  failure.reason = reason_of(av_error);
  // The lookup blocks for as long as the resolver takes.
  if (failure.reason.empty() && !name_resolves(url)) failure.reason = "name not resolved";
  failure.refused_sign_in = av_error == AVERROR_HTTP_UNAUTHORIZED;
  return failure;
}
