#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace olvaro {

// "Empty" JSON: null, false, a number equal to zero, "", [] and {}.
inline bool is_empty_json(const nlohmann::json& value) {
  if (value.is_null()) return true;
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value.get<double>() == 0.0;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return value.empty();
  return false;
}

// Deepest nesting of arrays and objects accepted in an answer of the web service: copying or
// writing a JSON value recurses once per level.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// Whether the JSON text nests arrays and objects deeper than MAX_JSON_DEPTH; brackets inside
// strings do not count.
inline bool nested_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The text read as JSON, or a discarded value when it is none. A text that holds a NUL byte is no
// JSON (the parser would take the NUL as the end of the text).
inline nlohmann::json parse_json(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace olvaro
