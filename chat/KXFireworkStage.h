#pragma once
// The room's firework activity as the chat list sees it: it makes the queue and the show
// views and names the tiers. The activity's module installs it at start-up; without one the
// chat list keeps only its clock button and ignores firework packets.
#include <cstdint>
#include <memory>
#include <string>

#include "chat/KXFireworkQueue.h"
#include "chat/KXFireworkShow.h"

class KXFireworkStage {
public:
    virtual ~KXFireworkStage() = default;
    virtual std::shared_ptr<KXFireworkQueue> makeQueue(const ui::Rect& frame) = 0;
    virtual std::shared_ptr<KXFireworkShow> makeShow(const ui::Rect& frame) = 0;
    // The tier's name ("白银", "黄金", ...).
    virtual std::string fireworkName(int64_t pos) = 0;

    // Null uninstalls.
    static void install(std::shared_ptr<KXFireworkStage> stage);
    static std::shared_ptr<KXFireworkStage> installed();
};
