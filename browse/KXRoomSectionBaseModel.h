#pragma once
// One titled group of a grouped room list.
#include <string>
#include <vector>

#include "browse/KXRoomItem.h"

struct KXRoomSectionBaseModel {
    std::string sectionTitle;
    std::vector<KXRoomItemPtr> rooms;
};
