// The alert and overlay half of CommonFunc. Each call is queued on the main loop so that it
// returns at once, as callers on any thread expect; the view is held weakly meanwhile, so a
// page that went away gets no overlay.
#include "app/ui/CommonFunc.h"

#include "platform/base/Dispatch.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ProgressHUD.h"

void CommonFunc::showAlert(const std::string& message) {
    base::dispatchMain([message] { ui::AlertView::create("", message, "确定")->show(); });
}

void CommonFunc::showMessage(const std::string& text, const std::shared_ptr<ui::View>& view) {
    std::weak_ptr<ui::View> weak = view;
    base::dispatchMain([weak, text] {
        if (auto v = weak.lock()) ui::ProgressHUD::showMessage(v.get(), text, 2.0);
    });
}

void CommonFunc::showLoadingMessage(const std::string& text, const std::shared_ptr<ui::View>& view) {
    std::weak_ptr<ui::View> weak = view;
    base::dispatchMain([weak, text] {
        if (auto v = weak.lock()) ui::ProgressHUD::showLoading(v.get(), text);
    });
}

void CommonFunc::clearAllMessages(const std::shared_ptr<ui::View>& view) {
    std::weak_ptr<ui::View> weak = view;
    base::dispatchMain([weak] {
        if (auto v = weak.lock()) ui::ProgressHUD::hideAll(v.get());
    });
}
