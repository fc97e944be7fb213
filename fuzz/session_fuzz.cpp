// Any bytes as session.json: reading never fails, and what it reads survives a write and a read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "state/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const olvaro::StoredSession stored = olvaro::parse_session_text(text);
  if (stored.present()) {
    const std::string written = olvaro::session_json_text(*stored.token, *stored.device_session);
    const olvaro::StoredSession again = olvaro::parse_session_text(written);
    if (again.token != stored.token || again.device_session != stored.device_session) std::abort();
    for (const char c : written) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
        std::abort();
    }
  }
  return 0;
}
