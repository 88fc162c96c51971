/*
 * Maps a firework tier number to its display name through one switch; 1 has no case and yields the
 * empty string.
 */
#include "Network/Barrage/KXFireworkTier.h"

namespace KXFireworkTier {

std::string name(int64_t pos) {
    switch (pos) {
        case 0: return "未知";
        case 2: return "白银";
        case 3: return "黄金";
        case 4: return "白金";
        case 5: return "钻石";
        case 6: return "大师";
        case 7: return "王者";
        case 8: return "神";
        case 9: return "创世神";
        default: return "";
    }
}

}  // namespace KXFireworkTier
