#pragma once
// The list pages' pull-to-refresh controls with the app's texts. KXRefreshHeader hides the
// last-update time; KXBBRefreshHeader shows it; KXRefreshFooter loads the next page.
#include <functional>
#include <memory>

#include "platform/ui/RefreshControl.h"

class KXRefreshHeader : public ui::RefreshHeader {
public:
    explicit KXRefreshHeader(Block block = {});
    static std::shared_ptr<KXRefreshHeader> create(Block block) { return std::make_shared<KXRefreshHeader>(std::move(block)); }
    // Target-action form: the action runs with the target while it is alive.
    template <class T>
    static std::shared_ptr<KXRefreshHeader> create(const std::shared_ptr<T>& target, void (T::*action)()) {
        std::weak_ptr<T> weak = target;
        return create([weak, action] {
            if (auto t = weak.lock()) (t.get()->*action)();
        });
    }
    std::string className() const override { return "KXRefreshHeader"; }
};

class KXBBRefreshHeader : public ui::RefreshHeader {
public:
    explicit KXBBRefreshHeader(Block block = {});
    static std::shared_ptr<KXBBRefreshHeader> create(Block block) {
        return std::make_shared<KXBBRefreshHeader>(std::move(block));
    }
    std::string className() const override { return "KXBBRefreshHeader"; }
};

class KXRefreshFooter : public ui::RefreshFooter {
public:
    explicit KXRefreshFooter(Block block = {});
    static std::shared_ptr<KXRefreshFooter> create(Block block) { return std::make_shared<KXRefreshFooter>(std::move(block)); }
    // The same control with every state's text blank.
    static std::shared_ptr<KXRefreshFooter> createWithoutTexts(Block block);
    std::string className() const override { return "KXRefreshFooter"; }
};
