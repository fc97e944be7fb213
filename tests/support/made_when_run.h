// A table row's value given as is, or as the function that makes it when the row runs. GoogleTest
// builds every row in each process of its program, also in the one that only lists the tests, so
// bodies of megabytes and nesting hundreds of thousands deep are better made late.
#pragma once

#include <variant>

namespace olvaro::test {

template <typename Value>
using MadeWhenRun = std::variant<Value, Value (*)()>;

template <typename Value>
Value made(const MadeWhenRun<Value>& value) {
  if (const auto* make = std::get_if<Value (*)()>(&value)) return (*make)();
  return std::get<Value>(value);
}

}  // namespace olvaro::test
