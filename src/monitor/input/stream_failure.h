// Why a live source failed, for people: from the library's own error of
// the attempt that failed, never from another attempt.
#pragma once

#include <string>

struct stream_failure {
  std::string reason;  // "the camera refused the sign-in (401)", ...; "" when unknown
  bool refused_sign_in = false;
};

// What FFmpeg's `av_error` of an attempt on `url` means for people.
stream_failure failure_of(int av_error, const std::string& url);
