// One JSON builder for every output: events, MQTT payloads and the status
// API are all built a field at a time, in the order given.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// "2026-12-16T01:23:45.678Z"
std::string iso_time(std::chrono::system_clock::time_point time);

// Builds one JSON object a field at a time, in the order given.
class json_object {
 public:
  json_object& text(const char* key, const std::string& value);
  json_object& number(const char* key, double value, int decimals = 3);
  json_object& whole(const char* key, long value);
  json_object& null(const char* key);
  // A value already in JSON: a nested object, a list.
  json_object& json(const char* key, const std::string& value);
  json_object& object(const char* key, const json_object& value) { return json(key, value.str()); }
  std::string str() const { return body_ + "}"; }

 private:
  std::string body_ = "{";
};

// `text` as a JSON string, quoted and escaped.
std::string json_text(const std::string& text);

// The texts as a JSON list of strings: ["a", "b"].
std::string json_texts(const std::vector<std::string>& texts);
