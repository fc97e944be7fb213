#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace olvaro {

// Where the resource directory of a program file lies: X.app/Contents/Resources for a program
// in X.app/Contents/MacOS, else the program's own folder.
struct ResourceLocation {
  bool packaged;
  std::filesystem::path directory;
};
ResourceLocation resource_location_for(const std::filesystem::path& program_file);

// The running program's resource location, found once.
const ResourceLocation& resource_location();

// The file name joined to the resource directory with one separator; the name is not changed.
std::string _resource_path(std::string_view filename);

}  // namespace olvaro
