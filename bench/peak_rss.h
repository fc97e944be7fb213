#pragma once

#include <sys/resource.h>

#include <fstream>
#include <stdexcept>
#include <string>

// This process's peak resident memory in bytes. On Linux ru_maxrss of a spawned process also
// counts its parent's peak before the exec, so the memory map's own high-water mark is read.
inline double peak_rss() {
#if defined(__linux__)
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) * 1024.0;
  }
  throw std::runtime_error("no VmHWM in /proc/self/status");
#else
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);  // bytes on macOS
#endif
}
