#pragma once
// The barrage settings live with the chat views, which read them; the shell stores them
// inside the player settings.
#include "chat/KXBarrageConfig.h"
