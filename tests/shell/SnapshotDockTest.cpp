// The main window's dock as a picture, compared with its stored reference
// (tests/platform/ui/reference/dock.png); see tests/platform/ui/SnapshotReference.h.
#include "ShellTestSupport.h"
#include "shell/MainController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/PictureLoader.h"
#include "tests/platform/ui/SnapshotReference.h"

TEST_F(ShellTest, DockMatchesItsReferencePicture) {
    // The project's own art: the dock glyphs are drawings in resources/images.
    ui::render::PictureLoader::shared().setImageDirectory(std::string(std::getenv("KORVEL_SOURCE_DIR")) +
                                                          "/resources/images");
    AppDelegate& app = launch();
    ASSERT_TRUE(app.window());
    ASSERT_TRUE(app.mainController());
    auto dock = app.window()->viewWithIdentifier("dock");
    ASSERT_TRUE(dock);
    // The pictures keep their place above the titles.
    dock->layoutIfNeeded();
    auto& main = *app.mainController();
    for (int i = 0; i < KXShellPages::kTabCount; ++i) {
        auto& button = *main.dockButton(i);
        ui::Rect image = button.imageView()->frame(), title = button.titleLabel()->frame();
        EXPECT_DOUBLE_EQ(image.width(), MainController::kDockIconSize) << i;
        EXPECT_DOUBLE_EQ(image.height(), MainController::kDockIconSize) << i;
        EXPECT_LE(image.maxY(), title.y()) << i;
        EXPECT_FALSE(button.imageView()->isHidden()) << i;
    }
    EXPECT_DOUBLE_EQ(main.settingButton()->imageView()->frame().width(), MainController::kDockSettingIconSize);
    EXPECT_SNAPSHOT(*dock, "dock");
    ui::render::PictureLoader::shared().setImageDirectory("");
}
