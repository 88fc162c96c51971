#pragma once
// Tab bar of the mine page: "我的订阅" and "观看历史", and on the history tab the edit and
// clear-all buttons.
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

class KXMineMiddleDelegate {
public:
    virtual ~KXMineMiddleDelegate() = default;
    virtual void middleViewFrom(int /*from*/, int /*to*/) {}
    virtual void middleViewEdit(bool /*editing*/) {}
    virtual void middleViewClear() {}
};

class KXMineMiddleView : public ui::View {
public:
    static std::shared_ptr<KXMineMiddleView> create(const ui::Rect& frame);
    explicit KXMineMiddleView(const ui::Rect& frame) : ui::View(frame) {}

    int selectedType() const { return selectedType_; }
    // Selects a tab (0 subscriptions, else history) and leaves edit mode; tells nobody.
    void setSelectedType(int type);
    bool editSelected() const { return editSelected_; }
    void setEditSelected(bool editing);
    void hideEditView(bool hide);

    void itemClick(ui::Button& button);
    void editBtnClick();
    void clearBtnClick();

    std::weak_ptr<KXMineMiddleDelegate> delegate;
    std::shared_ptr<ui::Button> subscribeBtn, historyBtn;
    std::weak_ptr<ui::Button> selectedBtn;
    std::shared_ptr<ui::View> editView;
    std::shared_ptr<ui::Button> editBtn, clearBtn;

private:
    void setupUI();
    std::shared_ptr<ui::Button> makeTab(int tag, const char* title, const char* image, double x);
    int selectedType_ = 0;
    bool editSelected_ = false;
};
