// Requests for the HTTP client's tests: a GET with its limit, the transport failure a request ends
// with, a child process to run a request in, and the run's trust store.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/http.h"

namespace olvaro::test {

// GET path. The default limit lies far beyond any exchange with a server on this computer, however
// busy it is: for requests that must succeed, or fail for another reason than a silence.
HttpRequest get(const std::string& path,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

// The transport failure the request ends with; nothing when it succeeds.
std::optional<TransportError> failure_of(const HttpRequest& request);

// The transport failure the request ends with; a test failure when it succeeds.
TransportError transport_failure_of(const HttpRequest& request);

// Runs body in a child process and gives its exit status; nothing when it has not ended within
// bound (it is killed then).
std::optional<int> in_child(const std::function<int()>& body, std::chrono::seconds bound);

#if defined(__linux__)
// in_child with files of its own: each pair's first file is seen at the second's place (a private
// mount namespace). The status is 77 where no such namespace can be made (not root).
std::optional<int> in_child_with_files(
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& files,
    const std::function<int()>& body, std::chrono::seconds bound);

// The trust store that this run built from the system's settings, as the process holds it open
// ("/dev/fd/N" of its unlinked file); "" when there is none (yet: a request to this computer over
// plain http builds it and verifies no server).
std::string built_trust_store();
#endif

}  // namespace olvaro::test
