#pragma once
// The firework tiers' names, as the chat line and the gift side both show them.
#include <cstdint>
#include <string>

namespace KXFireworkTier {
// "未知" for 0, "白银" … "创世神" for 2 … 9, "" for anything else.
std::string name(int64_t pos);
}  // namespace KXFireworkTier
