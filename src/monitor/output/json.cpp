/*
 * Builds JSON text by appending to a single string. The typed methods turn their value into JSON
 * and hand it to json(), the one place that writes keys and separators. The closing brace is added
 * only in the copy str() returns, so an object can be read and still take further fields.
 */
#include "monitor/output/json.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/number_text.h"

std::string iso_time(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms % 1000));
  return text;
}

json_object& json_object::json(const char* key, const std::string& value) {
  // The body starts as "{", so a size above 1 means a field is already there and a comma is due.
  if (body_.size() > 1) body_ += ", ";
  body_ += json_text(key) + ": " + value;
  return *this;
}

std::string json_text(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

json_object& json_object::text(const char* key, const std::string& value) {
  return json(key, json_text(value));
}

json_object& json_object::number(const char* key, double value, int decimals) {
  // JSON has no NaN or infinity: such a value becomes null, and the key stays.
  if (!std::isfinite(value)) return null(key);
  return json(key, fixed(value, decimals));
}

json_object& json_object::whole(const char* key, long value) {
  return json(key, std::to_string(value));
}

json_object& json_object::null(const char* key) { return json(key, "null"); }

std::string json_texts(const std::vector<std::string>& texts) {
  std::string list;
  for (const std::string& t : texts) list += (list.empty() ? "" : ", ") + json_text(t);
  return "[" + list + "]";
}
