/*
 * Runs the search page, where two full-width layers share one view: the results with the search
 * header, and the search history below that header. Editing the field brings the history forward,
 * and a search brings the results forward and posts the keyword as a notification. The child
 * controllers are found by position, the live list at 0, the anchor list at 1 and the history at
 * 2, so the order in which they are added matters. The lists report their counts back through the
 * delegate, and these become tab titles.
 */
#include "browse/KXSearchController.h"

#include "app/store/KXSearchHistoryTool.h"
#include "app/ui/CommonFunc.h"
#include "browse/KXBrowseHooks.h"
#include "browse/KXSearchAnthorController.h"
#include "browse/KXSearchLiveController.h"
#include "browse/KXSearchingController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

namespace {
const ui::Color kBackground = ui::Color::rgb(235, 239, 245);
const ui::Color kAccent = ui::Color::rgb(0, 159, 249);
constexpr double kTabBarHeight = 44;
}  // namespace

void KXSearchController::viewDidLoad() {
    KXBrowseController::viewDidLoad();
    auto& screen = ui::Screen::main();
    auto b = view()->bounds();
    // Takes the long side as width whatever the current orientation, so the page is laid out for
    // landscape. The build functions read these bounds and have to run afterwards.
    view()->setBounds({b.x(), b.y(), screen.longSide(), screen.shortSide()});
    view()->setBackgroundColor(kBackground);
    // The results go first: this gives their lists the child positions 0 and 1, and leaves the
    // history, added later, on top when the page opens.
    buildResultView();
    buildSearchingView();
}

void KXSearchController::buildResultView() {
    auto& screen = ui::Screen::main();
    const double width = view()->bounds().width();
    auto result = ui::View::create({0, 0, width, view()->bounds().height()});
    result->setIdentifier("resultView");
    view()->addSubview(result);
    resultView_ = result;

    auto header = ui::View::create({0, 0, width, kHeaderHeight});
    header->setBackgroundColor(kAccent);
    result->addSubview(header);
    auto cancel = ui::Button::create(ui::Rect{8, (kHeaderHeight - 44) / 2, 60, 44});
    cancel->setIdentifier("cancelButton");
    cancel->setTitle("取消");
    // The page holds the buttons through its view, so a strong capture in their actions would form
    // a cycle and keep the page alive.
    auto weak = weakSelf<KXSearchController>();
    cancel->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->backBtnClicked();
    });
    header->addSubview(cancel);
    cancelButton_ = cancel;

    auto field = ui::TextField::create({(width - 250) / 2, (kHeaderHeight - 44) / 2, 250, 44});
    field->setIdentifier("searchTF");
    field->setBackgroundColor(ui::Color::whiteColor());
    field->layer().cornerRadius = 22;
    field->placeholder = kEmptyKeyword;
    field->returnKeyType = ui::ReturnKeyType::Search;
    // shared_from_this needs the controller to be owned by a shared_ptr already, so the view must
    // not be loaded from the constructor.
    field->setDelegate(
        std::weak_ptr<ui::TextFieldDelegate>(std::static_pointer_cast<KXSearchController>(shared_from_this())));
    field->leftView = ui::ImageView::create({0, 0, 30, 44});  // an inner margin
    field->leftViewMode = ui::ViewMode::Always;
    auto searchButton = ui::Button::create(ui::Rect{0, 0, 44, 44});
    searchButton->setIdentifier("searchButton");
    searchButton->setImage(ui::Image::named("btn_search"));
    searchButton->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->searchFromBtn();
    });
    field->rightView = searchButton;
    field->rightViewMode = ui::ViewMode::Always;
    header->addSubview(field);
    searchTF_ = field;

    // The titles follow the order of the lists below, since a tab's index is used directly as a
    // child position.
    auto bar = KXVideoTabBar::create({0, kHeaderHeight, width, kTabBarHeight}, {"直播", "主播"});
    bar->setBackgroundColor(kBackground);
    bar->delegate =
        std::weak_ptr<KXVideoTabBarDelegate>(std::static_pointer_cast<KXSearchController>(shared_from_this()));
    result->addSubview(bar);
    tabbar_ = bar;

    auto container = ui::View::create({0, kHeaderHeight + kTabBarHeight, width, screen.shortSide() - 150});
    container->setIdentifier("containerView");
    container->setClipsToBounds(true);
    result->addSubview(container);
    containerView_ = container;

    const std::shared_ptr<KXBaseSearchController> lists[] = {std::make_shared<KXSearchLiveController>(),
                                                             std::make_shared<KXSearchAnthorController>()};
    auto self = std::static_pointer_cast<KXSearchController>(shared_from_this());
    for (const auto& list : lists) {
        list->delegate = std::weak_ptr<KXBaseSearchDelegate>(self);
        addChildViewController(list);
        container->addSubview(list->view());
    }
    // The list added last would otherwise cover the live list, which belongs to the first tab.
    container->bringSubviewToFront(lists[0]->view());
}

void KXSearchController::buildSearchingView() {
    // Starts below the header, so the field and the cancel button stay visible and usable while
    // the history is in front.
    auto searching = ui::View::create({0, kHeaderHeight, view()->bounds().width(), view()->bounds().height()});
    searching->setIdentifier("searchingView");
    searching->setBackgroundColor(kBackground);
    view()->addSubview(searching);
    searchingView_ = searching;
    auto history = std::make_shared<KXSearchingController>();
    history->fatherVC = std::static_pointer_cast<KXSearchController>(shared_from_this());
    addChildViewController(history);
    searching->addSubview(history->view());
}

std::shared_ptr<KXBaseSearchController> KXSearchController::resultList(int index) const {
    const auto& children = childViewControllers();
    if (index < 0 || index >= (int)children.size()) return nullptr;
    return std::dynamic_pointer_cast<KXBaseSearchController>(children[index]);
}

std::shared_ptr<KXSearchingController> KXSearchController::searchingController() const {
    const auto& children = childViewControllers();
    // Gives null until buildSearchingView has added the third child.
    return children.size() > 2 ? std::dynamic_pointer_cast<KXSearchingController>(children[2]) : nullptr;
}

// Common path for the search button and the keyboard's return key. The keyboard is dismissed
// first, even when the text turns out to be empty; an empty text then only shows the message and
// is neither tracked, saved nor searched.
void KXSearchController::searchWithText(const std::string& text) {
    view()->endEditing(true);
    if (text.empty()) {  // only the empty text: spaces are searched
        CommonFunc::showMessage(kEmptyKeyword, view());
        return;
    }
    if (auto& track = KXBrowseHooks::shared().trackEvent) track("user_search_keywords", text);
    // Saved before the history is refreshed below, so the refreshed list can already include this
    // word.
    KXSearchHistoryTool::sharedKXSearchHistoryTool().saveHistoryWithWord(text);
    if (auto result = resultView()) view()->bringSubviewToFront(result);
    if (auto history = searchingController()) history->refreshData();
    Json::Value object(Json::objectValue);
    object["keyword"] = text;
    // Posted rather than passed to each list, so this page needs no call per list; the text
    // travels under "keyword".
    base::NotificationCenter::defaultCenter().post(KXBaseSearchController::kBeginSearch, Json::Value(), object);
}

void KXSearchController::searchFromBtn() {
    if (auto field = searchTF()) searchWithText(field->text());
}

void KXSearchController::backBtnClicked() { dismissViewController(true); }

bool KXSearchController::textFieldShouldBeginEditing(ui::TextField& field) {
    // Each new edit starts from an empty field, so the previous keyword is not kept for
    // correction.
    field.setText("");
    if (auto searching = searchingView()) view()->bringSubviewToFront(searching);
    return true;
}

bool KXSearchController::textFieldShouldReturn(ui::TextField& field) {
    searchWithText(field.text());
    return true;
}

void KXSearchController::videoTabBarItemClickedWithIndex(KXVideoTabBar&, int64_t index) {
    auto list = resultList((int)index);
    auto container = containerView();
    // Both lists stay in the container, so switching tabs changes only which one is in front and
    // keeps their contents.
    if (list && container) container->bringSubviewToFront(list->view());
}

void KXSearchController::searchControllerDataCount(KXBaseSearchController& list, int64_t count) {
    const auto& children = childViewControllers();
    for (size_t i = 0; i < children.size(); ++i) {
        // The list is recognised by address, and its child position is the tab to update: 12
        // results from the anchor list pass "12" with index 1. A list that is not a child changes
        // nothing.
        if (children[i].get() != &list) continue;
        if (auto bar = tabbar()) bar->updateTitle(std::to_string(count), (int64_t)i);
        return;
    }
}
