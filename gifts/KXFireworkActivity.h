#pragma once
// The firework activity as the chat list reaches it: the waiting strip, the explosion show
// and the tier names of this module. The shell installs it once at start-up.
#include <memory>

#include "chat/KXFireworkStage.h"

class KXFireworkActivity : public KXFireworkStage {
public:
    std::shared_ptr<KXFireworkQueue> makeQueue(const ui::Rect& frame) override;
    std::shared_ptr<KXFireworkShow> makeShow(const ui::Rect& frame) override;
    std::string fireworkName(int64_t pos) override;
};

namespace gifts {
// Makes the chat list build this module's firework views (KXFireworkStage::install).
void installFireworkStage();
}  // namespace gifts
