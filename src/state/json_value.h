#pragma once

#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace olvaro
