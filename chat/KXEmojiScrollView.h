#pragma once
// The bottom bar's strip of pack buttons. Its content is always a little wider than itself
// and 60 points longer than asked, so the buttons can be scrolled clear of the send area.
#include "platform/ui/ScrollView.h"

class KXEmojiScrollView : public ui::ScrollView {
public:
    explicit KXEmojiScrollView(const ui::Rect& frame);
    static std::shared_ptr<KXEmojiScrollView> create(const ui::Rect& frame);
    std::string className() const override { return "KXEmojiScrollView"; }

    static constexpr double kSendAreaWidth = 60;
    void setContentSize(ui::Size size) override;
};
