#pragma once
// The search page: a blue header with the cancel button and the keyword field, the tabs
// "直播" and "主播" over the two result lists, and the keyword history lying over the results
// until a search. A search saves the keyword in the history store and posts "beginSearch";
// each list starts its own request and reports its total, which goes into its tab's title.
#include <memory>
#include <string>

#include "browse/KXBaseSearchController.h"
#include "browse/KXBrowseController.h"
#include "browse/KXVideoTabBar.h"
#include "platform/ui/TextField.h"

class KXSearchingController;

class KXSearchController : public KXBrowseController,
                           public KXVideoTabBarDelegate,
                           public ui::TextFieldDelegate,
                           public KXBaseSearchDelegate {
public:
    static constexpr double kHeaderHeight = 106;
    static constexpr const char* kEmptyKeyword = "请输入关键字";

    static std::shared_ptr<KXSearchController> create() { return std::make_shared<KXSearchController>(); }
    void viewDidLoad() override;

    // Runs a search for the text (the empty text is refused with a message).
    void searchWithText(const std::string& text);
    void searchFromBtn();
    void backBtnClicked();

    bool textFieldShouldBeginEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;
    void videoTabBarItemClickedWithIndex(KXVideoTabBar& bar, int64_t index) override;
    void searchControllerDataCount(KXBaseSearchController& list, int64_t count) override;

    std::shared_ptr<ui::View> containerView() const { return containerView_.lock(); }
    std::shared_ptr<ui::View> searchingView() const { return searchingView_.lock(); }
    std::shared_ptr<ui::View> resultView() const { return resultView_.lock(); }
    std::shared_ptr<ui::TextField> searchTF() const { return searchTF_.lock(); }
    std::shared_ptr<KXVideoTabBar> tabbar() const { return tabbar_.lock(); }
    std::shared_ptr<ui::Button> cancelButton() const { return cancelButton_.lock(); }
    // Child 0 the live rooms, 1 the anchors, 2 the keyword history.
    std::shared_ptr<KXBaseSearchController> resultList(int index) const;
    std::shared_ptr<KXSearchingController> searchingController() const;

private:
    void buildResultView();
    void buildSearchingView();

    std::weak_ptr<ui::View> containerView_, searchingView_, resultView_;
    std::weak_ptr<ui::TextField> searchTF_;
    std::weak_ptr<KXVideoTabBar> tabbar_;
    std::weak_ptr<ui::Button> cancelButton_;
};
