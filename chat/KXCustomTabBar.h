#pragma once
// A bar of three picture buttons, one selected at a time: the size choice (type 0) or the
// position choice (type 1) of the barrage settings page. Every tap is reported, a tap on the
// selected button too.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

class KXCustomTabBar;

class KXCustomTabBarDelegate {
public:
    virtual ~KXCustomTabBarDelegate() = default;
    virtual void customTabBarSelectItemWithIndex(KXCustomTabBar& bar, int64_t index) = 0;
};

class KXCustomTabBar : public ui::View {
public:
    enum : int64_t { TypeSize = 0, TypePosition = 1 };
    static constexpr int kTagBase = 100;

    KXCustomTabBar(const ui::Rect& frame, int64_t type, int64_t initIndex);
    static std::shared_ptr<KXCustomTabBar> create(const ui::Rect& frame, int64_t type, int64_t initIndex);
    std::string className() const override { return "KXCustomTabBar"; }

    std::vector<std::string> images, selectedImages;    // size bar
    std::vector<std::string> images2, selectedImages2;  // position bar
    std::shared_ptr<ui::Button> lastBtn;
    std::weak_ptr<KXCustomTabBarDelegate> delegate;

    // The button of an index (tag 100 + index), or null.
    std::shared_ptr<ui::Button> buttonAt(int64_t index) const;
    void btnClicked(const std::shared_ptr<ui::Button>& button);

private:
    void initSubviewsWithType(int64_t type);
    void setUpItemWithType(int64_t type, const ui::Rect& frame, int64_t index);
};
