#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace olvaro {

// The UTF-8 sequence at the start of bytes (not empty).
struct Utf8Sequence {
  std::size_t length;                  // an invalid one covers its longest valid beginning, >= 1
  std::optional<char32_t> code_point;  // nothing when the bytes are no valid character
};
Utf8Sequence utf8_sequence(std::string_view bytes);

}  // namespace olvaro
