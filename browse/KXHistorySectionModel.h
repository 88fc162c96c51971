#pragma once
// One day group of the watch history: its title and its records in list order.
#include <string>
#include <vector>

#include "browse/KXHistoryRoom.h"

struct KXHistorySectionModel {
    std::string sectionTitle;
    std::vector<KXHistoryRoomPtr> rooms;
};
