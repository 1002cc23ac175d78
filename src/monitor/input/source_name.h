// A camera's address and its sign-in: read from a file rather than the
// command line, put into the URL only for the video library, and never
// shown: every message, event and page names a source through
// source_for_people.
#pragma once

#include <optional>
#include <string>

struct source_credentials {
  std::string user;
  std::string password;
};

// "rtsp://viewer:secret@cam/stream" as "rtsp://viewer:***@cam/stream"; a
// source without a password as it is.
std::string source_for_people(const std::string& source);

// Whether the URL carries a password of its own.
bool source_has_password(const std::string& source);

// The user on the first line and the password on the second, or one
// "user:password" line. Throws naming the file when it cannot be read or
// holds neither; warns on stderr when other users may read it.
source_credentials read_source_credentials(const std::string& path);

// The URL with the credentials in it (percent-encoded), replacing any it
// had: for the video library only, never for people.
std::string source_with_credentials(const std::string& url, const source_credentials& credentials);
