// Why a stream cannot be opened, when FFmpeg can tell: OpenCV's capture
// only says that it failed. Asked only after a failure, with the same URL
// and options, so a working stream costs nothing.
#pragma once

#include <string>

struct stream_failure {
  std::string reason;  // "the camera refused the sign-in (401)", ...; "" when unknown
  bool refused_sign_in = false;
};

// What FFmpeg's `av_error` of an attempt on `url` means for people.
stream_failure failure_of(int av_error, const std::string& url);

// Opens `url` once more to learn why it stopped: for a read that failed,
// whose own error (the end of the stream) tells nothing. `url` with its
// credentials (never shown); `rtsp_transport` "tcp" or "udp"; gives up
// after `timeout_ms`.
stream_failure why_stream_fails(const std::string& url, const std::string& rtsp_transport,
                                int timeout_ms);
