// Certificates as PEM text: read from a bundle, written one by one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace olvaro {

// The DER of each CERTIFICATE block in the text, in order; a block that is not valid base64 is left
// out, and so is everything between the blocks.
std::vector<std::string> pem_certificates(std::string_view text);

// The DER as one CERTIFICATE block, in lines of 64 characters.
std::string pem_block(std::string_view der);

}  // namespace olvaro
