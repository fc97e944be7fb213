// Writes a C++ source file that defines one file's bytes as base64 text:
//   embed_base64 INPUT NAME HEADER OUTPUT
// defines `const char NAME[]` in namespace olvaro, declared in HEADER.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string base64(const std::string& bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(n >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += alphabet[(n >> 18) & 63];
    text += alphabet[(n >> 12) & 63];
    text += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: embed_base64 INPUT NAME HEADER OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "embed_base64: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  out << "// Generated from " << argv[1] << " by embed_base64; do not edit.\n"
      << "#include \"" << argv[3] << "\"\n\n"
      << "namespace olvaro {\n\n"
      << "const char " << argv[2] << "[] = \"" << base64(bytes) << "\";\n\n"
      << "}  // namespace olvaro\n";
  return out ? 0 : 1;
}
