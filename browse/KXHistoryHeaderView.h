#pragma once
// Section header of the watch history: the grouped lists' header, its bar 15 points below the top.
#include "browse/KXRoomBaseReusableView.h"

class KXHistoryHeaderView : public KXRoomBaseReusableView {
public:
    static constexpr const char* kReuseIdentifier = "historyHeaderID";
    explicit KXHistoryHeaderView(const ui::Rect& frame = {}) : KXRoomBaseReusableView(frame) {
        containerInsets = {15, 0, 0, 0};
    }
    std::string className() const override { return "KXHistoryHeaderView"; }
};
