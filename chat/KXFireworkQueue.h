#pragma once
// The waiting-firework queue shown over the chat list, as the chat list uses it. The room
// activity's queue view derives from it (the gifts module, which is built on this one).
#include <memory>
#include <optional>
#include <string>

#include "chat/KXFireworkInfo.h"
#include "chat/KXFireworkListener.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

class KXFireworkQueue : public ui::View {
public:
    using ui::View::View;
    std::weak_ptr<KXFireworkListener> delegate;

    // The clock button the queue shows, counts on and hides as fireworks come and go.
    virtual void setFireworkClock(const std::shared_ptr<ui::Button>& clock) = 0;
    // Adds it unless one with the same uid waits; shows the queue and starts its countdown.
    virtual void addFirework(const KXFireworkInfo& firework) = 0;
    // The waiting one with this uid, else the exploded one, else none.
    virtual std::optional<KXFireworkInfo> getFireworkModelByUid(const std::string& uid) = 0;
    // Moves it from the waiting to the exploded list.
    virtual void removeFireworkByUid(const std::string& uid) = 0;
    virtual void startRolling() = 0;
    virtual void stopTimer() = 0;
};
