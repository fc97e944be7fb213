#include "server/pem.h"

#include <algorithm>
#include <optional>

namespace olvaro {
namespace {

constexpr std::string_view BEGIN = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view END = "-----END CERTIFICATE-----";
constexpr std::string_view ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 with white space anywhere and '=' padding at the end only.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  unsigned int bits = 0;
  int count = 0;
  int padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const std::size_t value = ALPHABET.find(c);
    if (value == std::string_view::npos || padding > 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned int>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  if (padding > 2 || (count + padding * 6) % 8 != 0) return std::nullopt;
  return out;
}

}  // namespace

std::vector<std::string> pem_certificates(std::string_view text) {
  std::vector<std::string> certificates;
  std::size_t at = 0;
  for (;;) {
    const std::size_t begin = text.find(BEGIN, at);
    if (begin == std::string_view::npos) break;
    const std::size_t body = begin + BEGIN.size();
    const std::size_t end = text.find(END, body);
    if (end == std::string_view::npos) break;
    if (auto der = base64_decode(text.substr(body, end - body)); der && !der->empty()) {
      certificates.push_back(std::move(*der));
    }
    at = end + END.size();
  }
  return certificates;
}

std::string pem_block(std::string_view der) {
  std::string encoded;
  for (std::size_t i = 0; i < der.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, der.size() - i);
    unsigned int group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<unsigned char>(der[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      encoded += k <= n ? ALPHABET[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  std::string block(BEGIN);
  block += '\n';
  for (std::size_t i = 0; i < encoded.size(); i += 64) {
    block.append(encoded, i, 64);
    block += '\n';
  }
  block += END;
  block += '\n';
  return block;
}

}  // namespace olvaro
