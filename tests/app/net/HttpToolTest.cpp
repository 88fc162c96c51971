/*
 * Follows a picture through HttpTool::downloadImage, from placeholder to loaded image to disk
 * cache, and then measures and empties that cache. The view callback records what would be shown,
 * while the completion callback sets a flag that waitFor polls on the main loop. The steps build
 * on each other: the final size is right only if the one good picture was stored and the failed
 * downloads added nothing.
 */
#include "app/net/HttpTool.h"
#include "tests/app/net/NetTestSupport.h"

namespace {

TEST_F(NetTest, ImageShowsPlaceholderThenPictureAndIsCachedOnDisk) {
    // The length is given by hand: 4 leading bytes plus the 9 of "jpegbytes" make the 13 that
    // cacheSize reports below.
    api().setRawReply("api/img/a.jpg", standin::Reply::bytes(std::string("\xFF\xD8\xFF\xE0jpegbytes", 13), "image/jpeg"));
    auto placeholder = ui::Image::named("load_img_icon");
    std::vector<std::pair<std::shared_ptr<ui::Image>, bool>> shown;
    auto view = [&](std::shared_ptr<ui::Image> image, bool fade) { shown.emplace_back(image, fade); };
    std::shared_ptr<ui::Image> loaded;
    bool done = false;
    HttpTool::downloadImage(standin_->url("api/img/a.jpg"), placeholder, view, [&](std::shared_ptr<ui::Image> image) {
        loaded = image;
        done = true;
    });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, placeholder);
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].first, loaded);
    EXPECT_TRUE(shown[1].second);

    // Without this reset the next wait would end at once on the old value.
    done = false;
    HttpTool::downloadImage(standin_->url("api/img/a.jpg"), placeholder, view, [&](std::shared_ptr<ui::Image>) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(api().requestCount("api/img/a.jpg"), 1u);  // second time from the disk cache

    // Empty, bad or failing URLs leave the placeholder.
    for (std::string url : {std::string(""), std::string("not a url"), standin_->url("api/img/missing.jpg")}) {
        shown.clear();
        done = false;
        HttpTool::downloadImage(url, placeholder, view, [&](std::shared_ptr<ui::Image> image) {
            EXPECT_FALSE(image);
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done; })) << url;
        ASSERT_EQ(shown.size(), 1u) << url;
        EXPECT_EQ(shown[0].first, placeholder);
    }

    // Zero is a valid answer, so -1 stands for "not answered yet".
    int64_t size = -1;
    HttpTool::cacheSize([&](int64_t bytes) { size = bytes; });
    ASSERT_TRUE(waitFor([&] { return size >= 0; }));
    EXPECT_EQ(size, 13);
    bool cleared = false;
    HttpTool::clearCache([&] { cleared = true; });
    ASSERT_TRUE(waitFor([&] { return cleared; }));
    size = -1;
    HttpTool::cacheSize([&](int64_t bytes) { size = bytes; });
    ASSERT_TRUE(waitFor([&] { return size >= 0; }));
    EXPECT_EQ(size, 0);
}

}  // namespace
