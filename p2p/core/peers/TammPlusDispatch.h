#pragma once
// The scrambled framing with a 1024-byte head window and the Ex scramblers (protocol 10).
#include "p2p/core/peers/TammDispatch.h"

class CTammPlusDispatch : public CTammDispatch {
public:
    explicit CTammPlusDispatch(CDataPool* pool);
};
