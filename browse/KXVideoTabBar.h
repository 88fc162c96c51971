#pragma once
// A bar of text tabs with an underline that slides to the chosen tab. It draws the tabs and
// says which was chosen (after the underline arrives); showing the matching list is the
// page's job.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace ui {
class Button;
}
class KXVideoTabBar;

class KXVideoTabBarDelegate {
public:
    virtual ~KXVideoTabBarDelegate() = default;
    virtual void videoTabBarItemClickedWithIndex(KXVideoTabBar&, int64_t /*index*/) {}
};

class KXVideoTabBar : public ui::View {
public:
    static constexpr int kTagBase = 1000;
    static constexpr double kTabWidth = 150;

    KXVideoTabBar(const ui::Rect& frame, std::vector<std::string> titles);
    static std::shared_ptr<KXVideoTabBar> create(const ui::Rect& frame, std::vector<std::string> titles);
    std::string className() const override { return "KXVideoTabBar"; }

    std::weak_ptr<KXVideoTabBarDelegate> delegate;
    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return buttons_; }
    const std::vector<std::string>& titles() const { return titles_; }
    std::shared_ptr<ui::View> moveLine() const { return moveLine_.lock(); }
    const std::shared_ptr<ui::Button>& lastSelectedBtn() const { return lastSelectedBtn_; }

    // The tab's title becomes "<base title>(<text>)"; an index out of range is ignored.
    void updateTitle(const std::string& text, int64_t index);
    void btnClicked(ui::Button& button);

private:
    void setupSubviews();
    std::vector<std::shared_ptr<ui::Button>> buttons_;
    std::vector<std::string> titles_;
    std::weak_ptr<ui::View> moveLine_;
    std::shared_ptr<ui::Button> lastSelectedBtn_;
};
