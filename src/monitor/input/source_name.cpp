#include "monitor/input/source_name.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "common/secret_file.h"

namespace {

struct url_parts {
  std::string scheme;    // "rtsp://"
  std::string userinfo;  // "viewer:secret", without the "@"
  std::string rest;      // "cam/stream"
  bool has_userinfo = false;
};

// A URL in three parts; none when `source` is not one (a file, a folder, a
// camera number).
std::optional<url_parts> split_url(const std::string& source) {
  const auto scheme_end = source.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  url_parts parts;
  parts.scheme = source.substr(0, scheme_end + 3);
  const std::string after = source.substr(scheme_end + 3);
  // The sign-in ends at the last "@" before the path: a password may hold
  // "@" (though it should be percent-encoded), a path may too.
  const auto path = after.find_first_of("/?#");
  const auto at = after.rfind('@', path == std::string::npos ? std::string::npos : path);
  if (at != std::string::npos && (path == std::string::npos || at < path)) {
    parts.has_userinfo = true;
    parts.userinfo = after.substr(0, at);
    parts.rest = after.substr(at + 1);
  } else {
    parts.rest = after;
  }
  return parts;
}

std::string percent_encoded(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      out += code;
    }
  }
  return out;
}

}  // namespace

std::string source_for_people(const std::string& source) {
  const auto parts = split_url(source);
  if (!parts || !parts->has_userinfo) return source;
  const auto colon = parts->userinfo.find(':');
  if (colon == std::string::npos) return source;  // a user name alone is no secret
  return parts->scheme + parts->userinfo.substr(0, colon) + ":***@" + parts->rest;
}

bool source_has_password(const std::string& source) {
  const auto parts = split_url(source);
  return parts && parts->has_userinfo && parts->userinfo.find(':') != std::string::npos;
}

source_credentials read_source_credentials(const std::string& path) {
  const std::vector<std::string> lines = read_secret_lines(path, "--source-credentials file");
  source_credentials c;
  if (lines.size() >= 2 && !lines[1].empty()) {
    c = {lines[0], lines[1]};
  } else if (lines[0].find(':') != std::string::npos) {
    c = {lines[0].substr(0, lines[0].find(':')), lines[0].substr(lines[0].find(':') + 1)};
  }
  if (c.user.empty() || c.password.empty()) {
    throw std::runtime_error("--source-credentials file \"" + path +
                             "\" holds no sign-in: the user on the first line and the password "
                             "on the second, or one \"user:password\" line");
  }
  return c;
}

std::string source_with_credentials(const std::string& url, const source_credentials& credentials) {
  const auto parts = split_url(url);
  if (!parts) return url;
  return parts->scheme + percent_encoded(credentials.user) + ":" +
         percent_encoded(credentials.password) + "@" + parts->rest;
}
