#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace olvaro {

struct UpdateOffer {
  std::string version;
  std::string changelog;  // "" when absent
};

// The announcement object exactly as the service sent it.
using Announcement = nlohmann::json;

// A newer setup version than LOCAL_VERSION, or nothing. Never fails.
std::optional<UpdateOffer> check_for_update() noexcept;

// An announcement not shown yet, or nothing. Never fails.
std::optional<Announcement> check_announcement() noexcept;

// Remembers ann_id as the announcement shown last. Never fails.
void _mark_announcement_seen(const nlohmann::json& ann_id) noexcept;

}  // namespace olvaro
