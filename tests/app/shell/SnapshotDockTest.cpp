// The main window's dock as a picture, compared with its stored reference
// (tests/platform/ui/reference/dock.png); see tests/platform/ui/SnapshotReference.h.
#include "ShellTestSupport.h"
#include "app/shell/MainController.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/PictureLoader.h"
#include "tests/platform/ui/SnapshotReference.h"

TEST_F(ShellTest, DockMatchesItsReferencePicture) {
    // Only the project's own art (none, or what resources/images holds) is drawn.
    ui::render::PictureLoader::shared().setImageDirectory(std::string(std::getenv("KORVEL_SOURCE_DIR")) +
                                                          "/resources/images");
    AppDelegate& app = launch();
    ASSERT_TRUE(app.window());
    ASSERT_TRUE(app.mainController());
    auto dock = app.window()->viewWithIdentifier("dock");
    ASSERT_TRUE(dock);
    EXPECT_SNAPSHOT(*dock, "dock");
    ui::render::PictureLoader::shared().setImageDirectory("");
}
