#pragma once
// A view frame checked against its four numbers, to a millionth of a point.
#include <gtest/gtest.h>

#define EXPECT_RECT(r, X, Y, W, H)                \
    do {                                          \
        ui::Rect _r = (r);                        \
        EXPECT_NEAR(_r.x(), X, 1e-6);             \
        EXPECT_NEAR(_r.y(), Y, 1e-6);             \
        EXPECT_NEAR(_r.width(), W, 1e-6);         \
        EXPECT_NEAR(_r.height(), H, 1e-6);        \
    } while (0)
