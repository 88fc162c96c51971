#pragma once
// The moderator's notice dialog: a title, a multi-line text view with a placeholder, and the
// buttons "取消" (0) and "发送" (1). Its owner reads the text and closes it.
#include <memory>

#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"

class KXSendNoticeView : public ui::CustomAlertView {
public:
    static constexpr int kCancelIndex = 0;
    static constexpr int kSendIndex = 1;

    static std::shared_ptr<KXSendNoticeView> create();

    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::TextView> msgTextView;

private:
    void addAllSubViews();
};
