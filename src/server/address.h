// The request's address: parsing it, the rules for its scheme and host (https, and plain http to
// this computer only), the parts of a parsed address, and whether an address lies in a network.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "server/libcurl.h"

namespace olvaro {

// The text with its letters in lower case, as std::tolower gives them.
std::string ascii_lower(std::string text);

// Whether the address of the given bytes lies in the network of the given prefix length (0: the
// whole address).
bool in_network(const unsigned char* address, const unsigned char* network, std::size_t bytes,
                unsigned bits);

// A part of a parsed address ("" when it has none).
std::string url_part(CURLU* url, CURLUPart part);

// Parses the whole address and refuses what must not be sent: an address without scheme and host,
// a scheme other than http and https, and plain http to a host that is not this computer.
std::unique_ptr<CURLU, CurlDeleter> checked_url(const std::string& url, const std::string& address);

}  // namespace olvaro
