#pragma once
// The chat list as the firework queue's and the firework show's delegate.
#include "chat/KXFireworkInfo.h"

class KXFireworkListener {
public:
    virtual ~KXFireworkListener() = default;
    // The queue's countdown (or the server) says this firework goes off now.
    virtual void didFireworkExploded(const KXFireworkInfo& firework) { (void)firework; }
    // A show has ended.
    virtual void didFireworkFinishExplode(const KXFireworkInfo& firework) { (void)firework; }
};
