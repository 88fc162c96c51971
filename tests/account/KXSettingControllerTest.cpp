// The settings popup, the feedback page and the about page: the picture cache's size and
// clearing, the pages the list pushes, feedback sent with the device line, the store link.
#include "account/KXSettingController.h"

#include <fstream>

#include "AccountPagesFixture.h"
#include "account/KXAboutUsVC.h"
#include "account/KXAdviceVC.h"
#include "account/KXMainSettingsController.h"
#include "account/KXMineHooks.h"
#include "app/net/HttpTool.h"
#include "app/ui/DeviceTool.h"
#include "platform/base/Files.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/TableView.h"

namespace {

constexpr const char* kSuggest = "api/public/suggest.save";

class KXSettingControllerTest : public AccountPagesTest {
protected:
    // The layout pass builds the rows; without it there would be no cells for row() to find.
    void openList() {
        list = KXSettingController::create();
        open(list);
        list->mainTbv->layoutIfNeeded();
    }
    std::shared_ptr<ui::TableViewCell> row(int section, int r) { return list->mainTbv->cellForRow({section, r}); }
    void tapRow(int section, int r) {
        ASSERT_TRUE(ui::test::tap(row(section, r)));
        ui::test::runUntilIdle();
    }
    // Writes one file of the given size where HttpTool keeps its disk store. The directory is made
    // first, as an output stream does not create one and clearing may have removed it.
    static void fillCache(size_t bytes) {
        base::makeDirs(HttpTool::cacheDir());
        std::ofstream(HttpTool::cacheDir() + "/picture", std::ios::binary) << std::string(bytes, 'x');
    }
    // The label is held weakly. When its row is gone this gives "", so a comparison fails instead
    // of reading through a null pointer.
    std::string cacheText() { return list->cacheLabel.lock() ? list->cacheLabel.lock()->text() : ""; }

    std::shared_ptr<KXSettingController> list;
};

TEST_F(KXSettingControllerTest, CacheRowShowsTheDiskStoreSizeAndClearsIt) {
    struct Case {
        size_t bytes;
        std::string shown;
    };
    // The unit goes up only above 1024: 1024 bytes are still "1024.0B", while 1025 / 1024 rounds
    // to "1.0KB". The last case is 3 * 1048576 bytes.
    const Case cases[] = {{0, "0.0B"}, {1024, "1024.0B"}, {1025, "1.0KB"}, {3 << 20, "3.0MB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        HttpTool::clearCache(nullptr);
        if (c.bytes) fillCache(c.bytes);
        list = KXSettingController::create();
        // Not opened through openList(), so the loop has not run yet and the row must still show
        // "--". The size arrives once the loop runs.
        list->view();  // loaded, the size not answered yet
        list->mainTbv->layoutIfNeeded();
        EXPECT_EQ(cacheText(), "--");
        ui::test::runUntilIdle();
        // Laid out again before reading, so that a row rebuilt for the new size is in place.
        list->mainTbv->layoutIfNeeded();
        EXPECT_EQ(cacheText(), c.shown);
    }

    fillCache(2048);
    openList();
    ui::test::runUntilIdle();
    list->mainTbv->layoutIfNeeded();
    EXPECT_EQ(cacheText(), "2.0KB");
    EXPECT_EQ(row(0, 1)->textLabel()->text(), "清除系统缓存");
    ASSERT_TRUE(ui::test::tap(row(0, 1)));
    base::RunLoop::main().runUntilIdle();
    list->mainTbv->layoutIfNeeded();
    EXPECT_EQ(cacheText(), "0.0B");
    // The overlay has already left the page, but the fixture still remembers it as the last one,
    // so its text can be checked afterwards.
    EXPECT_TRUE(overlaysOn(list->view().get()).empty());
    EXPECT_EQ(ui::test::lastOverlay()->text(), "正在清理缓存..");
    EXPECT_FALSE(base::fileExists(HttpTool::cacheDir() + "/picture"));
}

TEST_F(KXSettingControllerTest, RowsPushTheirPagesAndThePopupGrowsForThem) {
    // The factory hands out this one object, so the pushed page can be recognised by comparing
    // pointers.
    auto barrage = KXMineHooks::placeholder("弹幕设置");
    KXAccountEnvironment::setBarrageSettingsFactory([&] { return barrage; });
    openList();
    EXPECT_EQ(list->title(), "设置");
    EXPECT_EQ(list->landscapeContentSizeInPopup, (ui::Size{450, 350}));
    // The popup is as high as the page's content size plus its bar: 350 for the list here, 450 for
    // the pages pushed further down.
    EXPECT_DOUBLE_EQ(popup_->containerView()->frame().height(), 350 + ui::PopupController::kBarHeight);
    EXPECT_EQ(row(0, 0)->accessoryType, ui::CellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(row(0, 1)->accessoryType, ui::CellAccessoryType::None);

    // The first page is known by identity, the others by type, hence a predicate for each row.
    struct Case {
        int section, row;
        std::function<bool(const std::shared_ptr<ui::ViewController>&)> isPage;
        std::string title;
    };
    const Case cases[] = {
        {0, 0, [&](const auto& top) { return top == barrage; }, "弹幕设置"},
        {1, 0, [](const auto& top) { return bool(std::dynamic_pointer_cast<KXAboutUsVC>(top)); }, "关于我们"},
        {1, 1, [](const auto& top) { return bool(std::dynamic_pointer_cast<KXAdviceVC>(top)); }, "问题反馈"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        tapRow(c.section, c.row);
        ASSERT_EQ(popup_->viewControllers().size(), 2u);
        EXPECT_TRUE(c.isPage(popup_->topViewController()));
        EXPECT_EQ(popup_->titleLabel()->text(), c.title);
        EXPECT_DOUBLE_EQ(popup_->containerView()->frame().height(), 450 + ui::PopupController::kBarHeight);
        EXPECT_FALSE(popup_->backButton()->isHidden());
        // Each round goes back to the list and checks that the popup has shrunk again, so the next
        // one starts from the same place.
        ASSERT_TRUE(ui::test::tap(popup_->backButton()));
        ASSERT_EQ(popup_->viewControllers().size(), 1u);
        EXPECT_DOUBLE_EQ(popup_->containerView()->frame().height(), 350 + ui::PopupController::kBarHeight);
        list->mainTbv->layoutIfNeeded();
    }
}

TEST_F(KXSettingControllerTest, FeedbackNeedsBothTextsAndGoesWithTheDeviceLine) {
    openList();
    auto advice = KXAdviceVC::create();
    // Pushed above the list and not opened alone, because a sent feedback pops the page: two
    // controllers must become one.
    popup_->pushViewController(advice, true);
    EXPECT_EQ(advice->title(), "问题反馈");
    EXPECT_EQ(advice->inputView->placeHolderLabel->text(),
              "请尽量描述问题或者建议，为尽快解决问题请提供设备和网络信息，紧急情况可加群100000000咨询");

    struct Check {
        std::string description, contact, message;
    };
    // The description is checked first, then the contact, and text of spaces counts as empty in
    // both. In each row the other field is good, so the message can be tied to the bad one.
    const Check checks[] = {
        {"   ", "123", "请输入建议"},
        {"卡顿", "", "请输入联系方式"},
        {"卡顿", "  ", "请输入联系方式"},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.message);
        advice->inputView->setText(c.description);
        advice->emailTextField->setText(c.contact);
        ASSERT_TRUE(ui::test::tap(advice->commitBtn));
        ui::test::runUntilIdle();
        EXPECT_EQ(lastMessage(), c.message);
    }
    settle();
    EXPECT_EQ(api().requestCount(kSuggest), 0u);

    // A refused send says nothing and keeps the texts; the return key sends like the button.
    api().setError(kSuggest, 8, "提交失败");
    advice->inputView->setText("\n");  // a line break is text
    advice->emailTextField->setText("123");
    // The return key reaches a field only while it is the first responder.
    ASSERT_TRUE(advice->emailTextField->becomeFirstResponder());
    advice->emailTextField->pressReturn();
    ASSERT_TRUE(waitForRequests(kSuggest, 1));
    EXPECT_EQ(advice->inputView->text(), "\n");
    EXPECT_EQ(popup_->viewControllers().size(), 2u);

    // Puts the replies back but does not start the count again, so the next request is waited for
    // as the second.
    resetApi();
    advice->inputView->setText("卡顿");
    ASSERT_TRUE(ui::test::tap(advice->commitBtn));
    ASSERT_TRUE(waitForRequests(kSuggest, 2));
    auto sent = api().lastRequest(kSuggest).form();
    // The typed text is followed by a space and the device line in brackets: model, system version
    // and app version, taken from DeviceTool as the page does.
    EXPECT_EQ(sent["content"], "卡顿 【设备号：" + DeviceTool::deviceModel() + ",系统：" + DeviceTool::systemVersion() +
                                   " 版本：" + DeviceTool::appVersion() + "】");
    EXPECT_EQ(sent["contact"], "123");
    ui::test::runUntilIdle();
    EXPECT_EQ(lastMessage(), "提交成功，感谢您的反馈");
    // After a success the page stays long enough for the thanks to be read: it is still there at
    // 900 and gone at 1000.
    base::RunLoop::main().advance(900);
    EXPECT_EQ(popup_->viewControllers().size(), 2u);
    base::RunLoop::main().advance(100);
    EXPECT_EQ(popup_->viewControllers().size(), 1u);
}

TEST_F(KXSettingControllerTest, PlaceholderShowsExactlyWhileTheDescriptionIsEmpty) {
    auto advice = KXAdviceVC::create();
    open(advice);
    auto& input = *advice->inputView;
    EXPECT_FALSE(input.placeHolderLabel->isHidden());
    ASSERT_TRUE(input.becomeFirstResponder());
    input.insertText("ab");
    EXPECT_TRUE(input.placeHolderLabel->isHidden());
    // Deleting the first character of a longer text leaves text: the placeholder stays away.
    input.replace({0, 1}, "");
    EXPECT_EQ(input.text(), "b");
    EXPECT_TRUE(input.placeHolderLabel->isHidden());
    input.deleteBackward();
    EXPECT_EQ(input.text(), "");
    EXPECT_FALSE(input.placeHolderLabel->isHidden());
}

TEST_F(KXSettingControllerTest, AboutShowsTheVersionAndOpensTheStorePage) {
    auto about = KXAboutUsVC::create();
    open(about);
    EXPECT_EQ(about->title(), "关于我们");
    EXPECT_EQ(about->versionLabel->text(), "版本 V" + DeviceTool::appVersion());
    EXPECT_DOUBLE_EQ(about->logoView->frame().y(), 80);  // a system of version 7.0 or later
    ASSERT_TRUE(ui::test::tap(about->rateBtn));
    ASSERT_FALSE(ui::Application::shared().openedURLs().empty());
    EXPECT_EQ(ui::Application::shared().openedURLs().back(), "itms-apps://itunes.apple.com/app/id1000000000");
    // The address depends on the system version. "10.3" must be compared as a number: as text it
    // would sort before "6.1" and get the old form.
    EXPECT_EQ(KXAboutUsVC::storeLink("6.1", "42"),
              "itms-apps://ax.itunes.apple.com/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=42");
    EXPECT_EQ(KXAboutUsVC::storeLink("10.3", "42"), "itms-apps://itunes.apple.com/app/id42");
}

}  // namespace

// Stands after the unnamed namespace, whose fixture can still be used in the rest of the same
// source file.
TEST_F(KXSettingControllerTest, ChoicesPageListsOneSettingsChoicesWithACheckMark) {
    struct Case {
        int type;
        const char* title;
        std::vector<std::string> rows;
        bool details;
    } cases[] = {
        {KXMainSettingsController::Definition, "视频清晰度", {"超清", "高清", "标清"}, true},
        {KXMainSettingsController::Wifi, "非WIFI环境播放提醒", {"每次提醒", "仅一次", "不提醒"}, false},
        {KXMainSettingsController::Decode, "解码方式", {"软解", "硬解"}, false},
        {7, "", {}, false},  // no such list: nothing chosen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto page = KXMainSettingsController::create();
        // Has to be set before view() is called, since loading the view picks the title and the
        // rows by it.
        page->settingType = c.type;
        page->view()->layoutIfNeeded();
        EXPECT_EQ(page->title(), c.title);
        ASSERT_TRUE(page->listView);
        // The height is 44 a row less 0.5: three rows give 131.5, and the unknown type gives an
        // empty list with -0.5.
        EXPECT_EQ(page->listView->frame(), (ui::Rect{30, 30, 390, c.rows.size() * 44.0 - 0.5}));
        ASSERT_EQ(page->listView->numberOfRows(*page->listView, 0), (int)c.rows.size());
        // Cells are asked of the list itself as its own data source, so they need not be on
        // screen.
        for (size_t i = 0; i < c.rows.size(); ++i) {
            auto cell = std::dynamic_pointer_cast<KXBaseSettingCell>(
                page->listView->cellForRow(*page->listView, {0, static_cast<int>(i)}));
            ASSERT_TRUE(cell);
            // A cell fetched this way has not been placed by the table, so it gets its size by
            // hand before its parts are laid out.
            cell->setFrame({0, 0, 390, 44});
            cell->layoutIfNeeded();
            EXPECT_EQ(cell->textLabel()->text(), c.rows[i]);
            // The cell's parts are weak pointers; locking them also shows that something still
            // owns them.
            auto detail = cell->detailLabel.lock();
            ASSERT_TRUE(detail);
            // One line for both kinds of list: the detail text is there exactly when details is
            // true. The label itself exists and has its frame either way.
            EXPECT_EQ(detail->text().empty(), !c.details);
            EXPECT_EQ(detail->frame(), (ui::Rect{60, 0, 200, 44}));
            auto mark = cell->markIcon.lock();
            ASSERT_TRUE(mark);
            EXPECT_FALSE(mark->isHidden());
            // In a cell 390 wide the mark ends at 360, which leaves 30 on the right, and 7 above
            // and below centre it in 44.
            EXPECT_EQ(mark->frame(), (ui::Rect{330, 7, 30, 30}));
            // Selection changes only the highlighted state; the mark is not hidden for a row that
            // is not chosen.
            EXPECT_FALSE(mark->highlighted);
            cell->setSelected(true);
            EXPECT_TRUE(mark->highlighted);  // "ic_checked" while selected
        }
    }
    // A sixth row of the first section would have no mark.
    auto list = KXBaseSettingView::initWithFrame({0, 0, 390, 300}, ui::TableViewStyle::Plain,
                                                 {"1", "2", "3", "4", "5", "6"}, {});
    // Index 5 is the sixth row. Its mark still exists and can be locked; it is merely hidden.
    auto sixth = std::dynamic_pointer_cast<KXBaseSettingCell>(list->cellForRow(*list, {0, 5}));
    ASSERT_TRUE(sixth && sixth->markIcon.lock());
    EXPECT_TRUE(sixth->markIcon.lock()->isHidden());

    auto navi = std::make_shared<KXSettingNaviController>();
    navi->view()->layoutIfNeeded();
    // The container takes a share of the 1024 by 768 screen: 563.2 by 537.6.
    EXPECT_EQ(navi->view()->bounds().size, (ui::Size{0.55 * 1024, 0.7 * 768}));
}

