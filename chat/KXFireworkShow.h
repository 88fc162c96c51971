#pragma once
// One firework's explosion effect over the chat list; tells its delegate when it has ended.
#include <memory>

#include "chat/KXFireworkInfo.h"
#include "chat/KXFireworkListener.h"
#include "platform/ui/View.h"

class KXFireworkShow : public ui::View {
public:
    using ui::View::View;
    std::weak_ptr<KXFireworkListener> delegate;
    virtual void startFirework(const KXFireworkInfo& firework) = 0;
};
