// The personal information page over the stand-in: the rows and the masked phone, the
// gender change, the avatar from picking to upload, and sign-out with or without network.
#include "account/UserController.h"

#include <fstream>

#include "AccountPagesFixture.h"
#include "account/KXAvatarPicture.h"
#include "account/KXBindingPhoneViewController.h"
#include "account/KXPhotoAlbumView.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXNotifications.h"
#include "platform/base/Files.h"
#include "platform/ui/render/Bitmap.h"
#include "platform/ui/render/PictureLoader.h"

namespace {

constexpr const char* kUpload = "api/user/upload.avatar";
constexpr const char* kEdit = "api/user/user.edit";
constexpr const char* kLogout = "api/auth/user.logout";

// A PNG of the given size: left half red, right half blue.
std::vector<uint8_t> pngBytes(int width, int height, const std::string& path) {
    // With a width of 400, columns 0 to 199 are red and 200 to 399 blue. The two colours later
    // show whether the picture was cropped or fitted.
    ui::render::Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.set(x, y, x < width / 2 ? ui::render::Rgba{255, 0, 0, 255} : ui::render::Rgba{0, 0, 255, 255});
    EXPECT_TRUE(picture.writePng(path));
    auto bytes = base::readFile(path);
    return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
}

class UserControllerTest : public AccountPagesTest {
protected:
    void SetUp() override {
        AccountPagesTest::SetUp();
        auto user = std::make_shared<KXUser>();
        user->uid = "501";
        user->account = "tester";
        user->token = "standin-token-501";
        user->nickname = "小柯";
        user->gender = 0;
        state.user = user;
        state.isLogin = true;
        // This picker answers at once, inside the call, with whatever `picked` holds at that
        // moment. A test therefore sets `picked` before it chooses a source.
        KXAccountEnvironment::setPicturePicker(
            [this](ui::ViewController&, KXAccountEnvironment::PictureSource source, KXAccountEnvironment::PictureDone done) {
                sources.push_back(source);
                done(picked);
            });
    }
    void openPage() {
        page = UserController::create();
        open(page);
        // Laid out at once because the tests look up rows straight after opening the page.
        page->userTableview->layoutIfNeeded();
    }
    std::shared_ptr<KXUserCell> row(int r) {
        return std::dynamic_pointer_cast<KXUserCell>(page->userTableview->cellForRow(ui::IndexPath{0, r}));
    }
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line. The
    // same goes for choose().
    void tapRow(int r) {
        ASSERT_TRUE(ui::test::tap(row(r)));
        ui::test::runUntilIdle();
    }
    // Needs a sheet that is already open, so call tapRow() first.
    void choose(const std::string& title) {
        ASSERT_TRUE(page->actionSheet);
        page->actionSheet->tapButton(title);
        ui::test::runUntilIdle();
    }

    // Alerts (not sheets) shown with this message.
    static size_t alertsSaying(const std::string& message) {
        size_t n = 0;
        for (const auto& alert : ui::test::shownAlerts())
            if (alert->kind() == ui::AlertKind::Alert && alert->message == message) ++n;
        return n;
    }

    std::shared_ptr<UserController> page;
    // Three cases matter: no value is a cancelled picker, an empty vector is a picture that
    // yielded no bytes, and anything else is the file's content.
    std::optional<std::vector<uint8_t>> picked;
    std::vector<KXAccountEnvironment::PictureSource> sources;
};

TEST(UserControllerPhoneRow, ShortNumbersArePartlyMaskedAndNeverReadPastTheirEnd) {
    struct Case {
        std::string bound, shown;
        bool offersBinding;
    };
    // Up to four characters count as no number. From five on, the first three stay, up to four
    // become stars and the rest is shown: "13800" has two left to mask and gives "138**", while
    // eleven digits keep their last four. The last row has six characters in eighteen UTF-8 bytes,
    // so the mask must count characters; cutting by bytes would give a different text.
    const Case cases[] = {
        {"", "点击绑定", true},
        {"1", "点击绑定", true},
        {"1380", "点击绑定", true},
        {"13800", "138**", false},
        {"138001", "138***", false},
        {"1380013", "138****", false},
        {"13800138000", "138****8000", false},
        {"+85291234567", "+85****34567", false},
        {"电话号码很长", "电话号***", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        EXPECT_EQ(UserController::phoneRowText(c.bound), c.shown);
        EXPECT_EQ(UserController::phoneRowOffersBinding(c.bound), c.offersBinding);
    }
}

TEST_F(UserControllerTest, RowsShowTheUserAndOnlyAnEmptyPhoneRowOffersBinding) {
    openPage();
    EXPECT_EQ(page->title(), "个人信息");
    EXPECT_EQ(page->contentSizeInPopup, (ui::Size{450, 450}));
    EXPECT_EQ(row(0)->textLabel()->text(), "头像");
    EXPECT_EQ(row(0)->userCellStyle(), KXUserCell::kAvatarArrow);
    EXPECT_DOUBLE_EQ(page->userTableview->rectForRow({0, 0}).height(), 76);
    EXPECT_EQ(row(1)->tipsLabel()->text(), "小柯");
    EXPECT_EQ(row(2)->tipsLabel()->text(), "男");  // gender 0 reads as male
    EXPECT_EQ(row(3)->tipsLabel()->text(), "点击绑定");
    EXPECT_EQ(row(3)->userCellStyle(), KXUserCell::kTextArrow);
    EXPECT_EQ(page->logoutBtn->currentTitle(), "退出登录");

    // A short number is shown but the row does nothing; an empty one pushes the binding page.
    state.user->bindMobile = "1380";
    // The user was changed directly, without the page knowing, so the rows have to be rebuilt by
    // hand.
    page->userTableview->reloadData();
    tapRow(3);
    EXPECT_EQ(popup_->viewControllers().size(), 1u);
    state.user->bindMobile = "";
    page->userTableview->reloadData();
    tapRow(3);
    ASSERT_EQ(popup_->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<KXBindingPhoneViewController>(popup_->topViewController()));

    // Bound on that page: back here the masked number shows and the row no longer highlights.
    state.user->bindMobile = "13800138000";
    popup_->popViewController(true);
    // There is no reloadData here: the page itself has to refresh the row when it comes back, and
    // this call only lays out the result.
    page->userTableview->layoutIfNeeded();
    EXPECT_EQ(row(3)->tipsLabel()->text(), "138****8000");
    EXPECT_EQ(row(3)->userCellStyle(), KXUserCell::kText);
    EXPECT_FALSE(page->shouldHighlightRow(*page->userTableview, {0, 3}));
    EXPECT_TRUE(page->shouldHighlightRow(*page->userTableview, {0, 2}));
}

TEST_F(UserControllerTest, GenderIsChangedThroughTheServiceAndKept) {
    openPage();
    tapRow(2);
    EXPECT_EQ(page->actionSheet->tag, UserController::kGenderSheet);
    choose("取消");
    // A request sent slightly late would escape an immediate check, so the page settles before the
    // count is taken as zero.
    settle();
    EXPECT_EQ(api().requestCount(kEdit), 0u);

    tapRow(2);
    choose("女");
    ASSERT_TRUE(waitForRequests(kEdit, 1));
    auto sent = api().lastRequest(kEdit);
    EXPECT_EQ(sent.query["sid"], "standin-token-501");
    // Choosing 女 sends 1 and choosing 男 sends 2. The initial 0 also reads as 男 but is not what a
    // choice sends.
    EXPECT_EQ(sent.form()["gender"], "1");
    EXPECT_EQ(state.user->gender, 1);
    EXPECT_EQ(state.saves, 1);
    EXPECT_EQ(page->sexLabel.lock()->text(), "女");

    struct Failure {
        // Run just before its own attempt, because both entries set the answer to the same edit
        // call and the later would replace the earlier.
        std::function<void()> arrange;
        std::string message;
    };
    const Failure failures[] = {
        {[this] { api().setError(kEdit, 4, "修改过于频繁"); }, "修改过于频繁"},
        {[this] { api().setRawReply(kEdit, standin::Reply::text("", 502)); }, "网络错误"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.message);
        f.arrange();
        tapRow(2);
        choose("男");
        ASSERT_TRUE(waitFor([&] { return lastMessage() == f.message; }));
        // The value is still 1 from the accepted change. A refused or unanswered edit must leave
        // both the user and the label as they were.
        EXPECT_EQ(state.user->gender, 1);
        EXPECT_EQ(page->sexLabel.lock()->text(), "女");
    }
    // Removes the failing answer set by the last case, so the next edit can succeed.
    resetApi();
    tapRow(2);
    choose("男");
    ASSERT_TRUE(waitFor([&] { return state.user->gender == 2; }));
    EXPECT_EQ(api().lastRequest(kEdit).form()["gender"], "2");
}

TEST_F(UserControllerTest, APickedPictureIsSentAsAHundredPixelJpegInBase64Lines) {
    openPage();
    picked = pngBytes(400, 200, homeDir_.file("wide.png"));
    tapRow(0);
    EXPECT_EQ(page->actionSheet->tag, UserController::kAvatarSheet);
    EXPECT_EQ(page->actionSheet->buttonTitles(), (std::vector<std::string>{"拍照", "从手机相册上传", "取消"}));
    choose("从手机相册上传");
    ASSERT_EQ(sources, (std::vector<KXAccountEnvironment::PictureSource>{KXAccountEnvironment::PictureSource::Album}));
    settle();
    // The upload waits on the run loop's clock, which the next line moves forward by the remaining
    // time.
    EXPECT_EQ(api().requestCount(kUpload), 0u);  // half a second after the picker
    base::RunLoop::main().advance(500);
    ASSERT_TRUE(waitForRequests(kUpload, 1));

    const std::string path = UserController::temporaryImagePath();
    EXPECT_EQ(path, base::documentsDir() + "/tmp/icon_tmp.jpg");
    EXPECT_TRUE(base::fileExists(path));
    auto sent = api().lastRequest(kUpload);
    EXPECT_EQ(sent.query["sid"], "standin-token-501");
    const std::string text = sent.form()["img_160_160"];
    // Lines of 64 characters joined by CR LF.
    size_t at = 0, lines = 0;
    // `at` is the start of the current line and `next` its line break, so next - at is the line's
    // length; adding 2 steps over CR LF. After the loop `at` stands at the last line, which may be
    // shorter.
    for (size_t next; (next = text.find("\r\n", at)) != std::string::npos; at = next + 2, ++lines)
        EXPECT_EQ(next - at, 64u);
    // Without this, text with no line break at all would skip the loop and its length check
    // unnoticed.
    EXPECT_GT(lines, 0u);
    EXPECT_LE(text.size() - at, 64u);
    // The text goes in with its line breaks, so the decoder has to skip them.
    auto jpeg = CommonFunc::base64Decode(text);
    ASSERT_TRUE(jpeg);
    ASSERT_GE(jpeg->size(), 2u);
    // FF D8 is the marker that opens a JPEG. The casts matter where char is signed: there 0xFF
    // would be -1 and never equal 255.
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>((*jpeg)[1]), 0xD8);
    auto decoded = ui::render::PictureLoader::decode(std::vector<uint8_t>(jpeg->begin(), jpeg->end()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 100);
    EXPECT_EQ(decoded->height(), 100);
    // The whole 2:1 picture is fitted: red left, blue right, the bands above and below empty.
    EXPECT_GT(decoded->at(20, 50).r, 200);
    // 400 × 200 scaled by a quarter is 100 × 50, which leaves 25 rows empty above and below. Row
    // 50 therefore crosses the picture, with x = 20 in the red half and x = 80 in the blue, while
    // row 5 lies in the upper band. The limits are loose because JPEG does not keep exact colours.
    EXPECT_GT(decoded->at(80, 50).b, 200);
    EXPECT_LT(decoded->at(50, 5).r + decoded->at(50, 5).b, 60);

    // The stand-in's first URL, "-normal" removed, becomes the avatar.
    ASSERT_TRUE(waitFor([&] { return !state.user->avatar.empty(); }));
    EXPECT_EQ(state.user->avatar, "http://127.0.0.1/avatar/502-160.jpg");

    // A second change writes the same file again.
    api().setRawReply(kUpload, standin::Reply::text(R"(ok["http:\/\/pics\/a-normal-normal.jpg"])"));
    tapRow(0);
    choose("从手机相册上传");
    base::RunLoop::main().advance(500);
    // The reply is "ok" followed by a JSON list. Parsing turns "\/" into "/", and both "-normal"
    // parts go, not just the first, which leaves a.jpg.
    ASSERT_TRUE(waitFor([&] { return state.user->avatar == "http://pics/a.jpg"; }));
    EXPECT_EQ(api().requestCount(kUpload), 2u);
}

TEST_F(UserControllerTest, OnlyAPictureThatDecodesWithinTheBoundsIsSent) {
    openPage();
    // A PNG header announcing 100000 × 100000 pixels is refused before any decoding.
    const std::vector<uint8_t> small = pngBytes(2, 2, homeDir_.file("small.png"));
    std::vector<uint8_t> huge = small;
    // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // name, so the width is at bytes 16 to 19 and the height at 20 to 23, high byte first.
    // 0x000186A0 is 100000.
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;
    huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x86, huge[23] = 0xA0;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The 33 bytes kept in the third case are the signature (8) and the complete header chunk
    // (25), so the size can be read but no pixel data follows. The last case is one byte over the
    // limit.
    const Case cases[] = {
        {"not a picture", {'h', 'e', 'l', 'l', 'o'}},
        {"nothing readable", {}},
        {"a PNG header without pixels behind it", std::vector<uint8_t>(small.begin(), small.begin() + 33)},
        {"too many pixels", huge},
        {"too many bytes", std::vector<uint8_t>(KXAvatarPicture::kMaxBytes + 1, 0xFF)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the count below means exactly one alert for this picture,
        // not a total.
        ui::test::clearAlerts();
        picked = c.bytes;
        tapRow(0);
        choose("从手机相册上传");
        base::RunLoop::main().advance(500);
        ui::test::runUntilIdle();
        EXPECT_EQ(alertsSaying("上传失败"), 1u);
    }
    settle();
    // One check covers all five pictures: each was turned down on the device before anything was
    // sent.
    EXPECT_EQ(api().requestCount(kUpload), 0u);

    // A cancelled picker and a refused upload.
    ui::test::clearAlerts();
    // No value, unlike the empty vector above: cancelling is not a failure and must stay silent.
    picked.reset();
    tapRow(0);
    choose("拍照");
    base::RunLoop::main().advance(500);
    ui::test::runUntilIdle();
    EXPECT_EQ(alertsSaying("上传失败"), 0u);
    api().setRawReply(kUpload, standin::Reply::text("error"));
    picked = pngBytes(64, 64, homeDir_.file("ok.png"));
    tapRow(0);
    choose("拍照");
    base::RunLoop::main().advance(500);
    ASSERT_TRUE(waitFor([&] { return alertsSaying("上传失败") == 1; }));
    // This picture is valid and does go out, so the alert comes from the service's answer. The
    // avatar stays empty because the reply was not accepted.
    EXPECT_EQ(api().requestCount(kUpload), 1u);
    EXPECT_TRUE(state.user->avatar.empty());
}

TEST_F(UserControllerTest, WithoutAPickerTheAlbumListsThePictureFolder) {
    // Takes away the picker installed in SetUp, so the page has to fall back on its own album
    // view.
    KXAccountEnvironment::setPicturePicker(nullptr);
    base::makeDirs(KXAccountEnvironment::photoDirectory());
    pngBytes(120, 120, KXAccountEnvironment::photoDirectory() + "/b.png");
    pngBytes(80, 80, KXAccountEnvironment::photoDirectory() + "/a.PNG");
    {
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the page lists the folder.
        std::ofstream(KXAccountEnvironment::photoDirectory() + "/notes.txt") << "not a picture";
    }
    openPage();
    ui::test::clearAlerts();
    tapRow(0);
    choose("拍照");
    EXPECT_EQ(alertsSaying("此设备没有相机"), 1u);
    tapRow(0);
    choose("从手机相册上传");
    auto album = std::dynamic_pointer_cast<KXPhotoAlbumView>(page->albumView.lock());
    ASSERT_TRUE(album);
    // The list is sorted by name, not by creation, since b.png was written first. The extension
    // matches in either case, and notes.txt is left out.
    EXPECT_EQ(album->files, (std::vector<std::string>{"a.PNG", "b.png"}));
    // The argument is an index into `files`, so this picks b.png; the album then removes itself
    // from its parent view.
    album->pick(1);
    EXPECT_FALSE(album->superview());
    base::RunLoop::main().advance(500);
    ASSERT_TRUE(waitForRequests(kUpload, 1));
}

TEST_F(UserControllerTest, SignOutHappensOnThisDeviceWhateverTheServiceAnswers) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // "network down" has to stay last: it destroys the service, and nothing in the loop starts it
    // again. The later uses of api() are guarded by standin_ for the same reason.
    const Case cases[] = {
        {"accepted", [] {}},
        {"refused", [this] { api().setError(kLogout, 7, "退出失败"); }},
        {"network down", [this] { standin_.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new user each time, because the sign-out in the previous round cleared the token and
        // nickname.
        state.user = std::make_shared<KXUser>();
        state.user->account = "tester";
        state.user->token = "standin-token-501";
        state.user->nickname = "小柯";
        state.isLogin = true;
        state.saves = 0;
        if (standin_) resetApi();
        openPage();
        // Arranged only after the page is open, so the failure affects the sign-out and not the
        // opening.
        c.arrange();
        // Watching starts before the tap, since a notification posted during it would otherwise be
        // missed.
        auto signOuts = watch(KX_NOTIFICATION_USER_SIGN_OUT);
        const size_t logouts = standin_ ? api().requestCount(kLogout) : 0;
        ASSERT_TRUE(ui::test::tap(page->logoutBtn));
        // Checked straight after the tap, without waiting for a reply: the local sign-out does not
        // depend on the service's answer.
        EXPECT_FALSE(state.isLogin);
        ASSERT_TRUE(state.user);
        EXPECT_EQ(state.user->account, "tester");
        EXPECT_TRUE(state.user->token.empty());
        EXPECT_TRUE(state.user->nickname.empty());
        EXPECT_EQ(state.saves, 1);
        EXPECT_EQ(signOuts->size(), 1u);
        base::RunLoop::main().advance(500);
        EXPECT_FALSE(popupShown());
        if (standin_) {
            ASSERT_TRUE(waitForRequests(kLogout, logouts + 1));
            // The user's token is already empty by now, yet the request carries the old one, so
            // the page must take the token before it clears the user.
            EXPECT_EQ(api().lastRequest(kLogout).params()["sid"], "standin-token-501");
        }
    }
}

}  // namespace
