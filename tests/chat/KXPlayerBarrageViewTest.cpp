// The flying barrage layer on the manual clock: lines enter beyond the right edge, move
// 1.5 points per display frame and leave; rows are chosen by type and position range.
#include <gtest/gtest.h>

#include "chat/KXChatEnvironment.h"
#include "chat/KXPlayerBarrageView.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Snapshot.h"
#include "platform/ui/render/TextPainter.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

KXBarrageData chat(const std::string& text = "abcd") { return {KXBarrageData::TypeChat, text, ui::Color::whiteColor()}; }
KXBarrageData sys(const std::string& text = "abcd") { return {KXBarrageData::TypeSystem, text, ui::Color::rgb(255, 255, 0)}; }

class KXPlayerBarrageViewTest : public UiTest {
protected:
    std::shared_ptr<KXBarrageConfig> config = std::make_shared<KXBarrageConfig>();

    void SetUp() override {
        UiTest::SetUp();
        KXChatEnvironment::reset();
        KXChatEnvironment::setBarrageConfigProvider([this] { return config; });
    }
    void TearDown() override {
        KXChatEnvironment::reset();
        UiTest::TearDown();
    }
    // A layer without a running display link, stepped by hand.
    std::shared_ptr<KXPlayerBarrageView> still(double width, double height) {
        return std::make_shared<KXPlayerBarrageView>(ui::Rect{0, 0, width, height});
    }
    // Moves the clock until the layer's display link has ticked `frames` more times.
    void frames(KXPlayerBarrageView& layer, uint64_t frames) {
        uint64_t target = layer.pTimer()->frameCount() + frames;
        while (layer.pTimer()->frameCount() < target) ui::test::advance(1);
    }
};

TEST_F(KXPlayerBarrageViewTest, ChatRowsFollowThePositionRangeAndRowOneIsForSystemLines) {
    struct Case {
        double height;
        int64_t posType;
        int64_t first, last;  // rows handed out in order; first > last: none
    } cases[] = {
        {336, 1, 2, 12}, {336, 0, 2, 6}, {336, 2, 7, 12}, {84, 0, 2, 1}, {84, 2, 2, 3}, {336, 7, 2, 1}, {28, 1, 2, 1},
    };
    for (const auto& c : cases) {
        config->posType = c.posType;
        auto layer = still(1000, c.height);
        std::vector<int64_t> rows;
        // Lines just placed sit at the right edge, so each one keeps its row busy.
        while (layer->addBarrageWithData(chat())) rows.push_back(layer->showedBarrages().back()->row);
        std::vector<int64_t> want;
        for (int64_t r = c.first; r <= c.last; ++r) want.push_back(r);
        EXPECT_EQ(rows, want) << "height " << c.height << " posType " << c.posType;
        EXPECT_EQ(layer->getInsertRowWithData(sys()), c.height >= 28 ? 1 : -1);
        EXPECT_EQ(layer->getInsertRowWithData({5, "x", {}}), -1);
    }
}

TEST_F(KXPlayerBarrageViewTest, ALineEntersCrossesAndLeavesOnTheDisplayLink) {
    auto layer = KXPlayerBarrageView::create({0, 0, 100, 336});
    layer->addBarrage(chat("abcd"));  // 4 x 0.55 x 20 = 44 points wide
    EXPECT_EQ(layer->showedBarrages().size(), 0u);

    frames(*layer, 1);
    ASSERT_EQ(layer->showedBarrages().size(), 1u);
    auto label = layer->showedBarrages()[0];
    EXPECT_TRUE(layer->unShowedBarrages().empty());
    EXPECT_EQ(label->row, 2);
    EXPECT_EQ(label->superviewRaw(), layer.get());
    EXPECT_DOUBLE_EQ(label->speedX, 1.5);
    EXPECT_EQ(label->font(), ui::Font::system(20));
    EXPECT_EQ(label->text(), "abcd");
    EXPECT_EQ(label->strokeColor, ui::Color::rgb(37, 36, 36));
    EXPECT_DOUBLE_EQ(label->strokeWidth, 1.5);
    // Placed just beyond the right edge and moved once in the same frame.
    EXPECT_RECT(label->frame(), 98.5, 28, 44, 24);

    frames(*layer, 60);
    EXPECT_DOUBLE_EQ(label->currentX(), 100 - 1.5 * 61);
    EXPECT_DOUBLE_EQ(label->frame().x(), label->currentX());

    // x = -44 after 96 frames is not yet below -width; the 97th frame takes it away.
    frames(*layer, 35);
    EXPECT_DOUBLE_EQ(label->currentX(), -44);
    EXPECT_EQ(layer->showedBarrages().size(), 1u);
    frames(*layer, 1);
    EXPECT_TRUE(layer->showedBarrages().empty());
    EXPECT_EQ(label->superviewRaw(), nullptr);
}

TEST_F(KXPlayerBarrageViewTest, ARowIsReusedOnceTheTailHasClearedTheEdgeByTenPoints) {
    // Chat lines: the next one enters when right end + 10 <= width (after 36 moves);
    // system lines when it is strictly less (after 37 moves).
    struct Case {
        const char* kind;
        double height;
        KXBarrageData data;
        uint64_t placedAtFrame;
    } cases[] = {{"chat", 56, chat(), 37}, {"system", 336, sys(), 38}};
    for (const auto& c : cases) {
        auto layer = KXPlayerBarrageView::create({0, 0, 100, c.height});
        layer->addBarrage(c.data);
        layer->addBarrage(c.data);
        frames(*layer, c.placedAtFrame - 1);
        EXPECT_EQ(layer->showedBarrages().size(), 1u) << c.kind;
        EXPECT_EQ(layer->unShowedBarrages().size(), 1u) << c.kind;
        frames(*layer, 1);
        ASSERT_EQ(layer->showedBarrages().size(), 2u) << c.kind;
        EXPECT_EQ(layer->showedBarrages()[0]->row, layer->showedBarrages()[1]->row) << c.kind;
        layer->stopBarrageRoll();
    }
}

TEST_F(KXPlayerBarrageViewTest, OnlyOneLineIsPlacedPerFrameAndAtMost600Wait) {
    auto layer = KXPlayerBarrageView::create({0, 0, 1000, 336});
    for (int i = 0; i < 601; ++i) layer->addBarrage(chat(std::to_string(i)));
    EXPECT_EQ(layer->unShowedBarrages().size(), 600u);
    EXPECT_EQ(layer->unShowedBarrages().back().text, "599");

    frames(*layer, 1);
    EXPECT_EQ(layer->showedBarrages().size(), 1u);
    layer->addBarrage(chat("late"));
    EXPECT_EQ(layer->unShowedBarrages().size(), 600u);
    EXPECT_EQ(layer->unShowedBarrages().back().text, "late");
    frames(*layer, 3);
    EXPECT_EQ(layer->showedBarrages().size(), 4u);
    EXPECT_EQ(layer->showedBarrages()[3]->text(), "3");
}

TEST_F(KXPlayerBarrageViewTest, SettingsApplyToTheNextLine) {
    auto layer = KXPlayerBarrageView::create({0, 0, 1000, 336});
    layer->addBarrage(chat("a"));
    frames(*layer, 1);
    config->sizeType = 2;
    config->posType = 2;
    layer->addBarrage(chat("b"));
    frames(*layer, 1);
    ASSERT_EQ(layer->showedBarrages().size(), 2u);
    EXPECT_EQ(layer->showedBarrages()[0]->font().size, 20);
    EXPECT_EQ(layer->showedBarrages()[0]->row, 2);
    EXPECT_EQ(layer->showedBarrages()[1]->font().size, 24);
    EXPECT_EQ(layer->showedBarrages()[1]->row, 7);

    std::pair<int64_t, double> sizes[] = {{0, 16}, {1, 20}, {2, 24}, {5, 16}, {-1, 16}};
    for (auto [type, points] : sizes) {
        KXBarrageConfig c;
        c.sizeType = type;
        EXPECT_EQ(c.getFontSize(), points) << type;
        EXPECT_EQ(c.getFont(), ui::Font::system(points)) << type;
    }
}

TEST_F(KXPlayerBarrageViewTest, ALineNoRowCanEverTakeDoesNotHoldUpTheQueue) {
    config->posType = 0;
    auto layer = KXPlayerBarrageView::create({0, 0, 1000, 84});  // posType 0 has no row here
    layer->addBarrage(chat("never"));
    layer->addBarrage({3, "odd type", {}});
    layer->addBarrage(sys("system"));
    frames(*layer, 3);
    ASSERT_EQ(layer->showedBarrages().size(), 1u);
    EXPECT_EQ(layer->showedBarrages()[0]->text(), "system");
    EXPECT_TRUE(layer->unShowedBarrages().empty());

    // A chat line that only waits for a busy row keeps its place (rows 2 and 3 are taken).
    config->posType = 1;
    for (const char* text : {"first", "second", "third", "fourth"}) layer->addBarrage(chat(text));
    frames(*layer, 5);
    EXPECT_EQ(layer->showedBarrages().size(), 3u);
    ASSERT_EQ(layer->unShowedBarrages().size(), 2u);
    EXPECT_EQ(layer->unShowedBarrages().front().text, "third");
}

TEST_F(KXPlayerBarrageViewTest, StopTakesEverythingAwayAndStartRollGivesEachRowItsSpeed) {
    auto layer = KXPlayerBarrageView::create({0, 0, 1000, 336});
    layer->addBarrage(chat("a"));
    layer->addBarrage(chat("b"));
    frames(*layer, 1);
    auto link = layer->pTimer();
    layer->stopBarrageRoll();
    EXPECT_FALSE(link->isValid());
    EXPECT_EQ(layer->pTimer(), nullptr);
    EXPECT_TRUE(layer->showedBarrages().empty());
    EXPECT_TRUE(layer->unShowedBarrages().empty());
    EXPECT_TRUE(layer->subviews().empty());
    layer->addBarrage(chat("c"));
    ui::test::advance(500);
    EXPECT_TRUE(layer->showedBarrages().empty());  // nothing ticks any more

    uint32_t next = 0;
    layer->setRandomSource([&next] { return next++; });
    layer->startBarrageRoll();
    // min(1024, 768) / 28 = 27.4 rows -> 28 speeds, 1.5 + (r mod 10) / 10.
    ASSERT_EQ(layer->speedes().size(), 28u);
    EXPECT_DOUBLE_EQ(layer->speedes()[0], 1.5);
    EXPECT_DOUBLE_EQ(layer->speedes()[3], double(1.5f + 0.3f));
    EXPECT_DOUBLE_EQ(layer->speedes()[19], double(1.5f + 0.9f));
    layer->addBarrage(chat("d"));
    frames(*layer, 1);
    ASSERT_EQ(layer->showedBarrages().size(), 1u);
    EXPECT_EQ(layer->showedBarrages()[0]->row, 2);
    EXPECT_DOUBLE_EQ(layer->showedBarrages()[0]->speedX, layer->speedes()[2]);
}

// The lines next in the queue have their outlined text stroked ahead for where they will enter
// (any chat row, the layer anywhere in its window), so a frame showing a new line finds it made;
// the layer outside a window asks for nothing.
TEST_F(KXPlayerBarrageViewTest, TheNextLinesAreStrokedAheadOfTheFrameTheyEnterIn) {
    auto& painter = ui::render::TextPainter::shared();
    painter.dropOutlined();
    auto window = ui::Window::create({0, 0, 400, 340});
    window->setHidden(false);
    auto holder = ui::View::create({7, 20.4, 390, 300});
    auto layer = still(380, 290);
    layer->setFrame({3.5, 0.35, 380, 290});
    for (int i = 0; i < 8; ++i) layer->addBarrage(chat("提前描边 " + std::to_string(i)));
    const ui::SnapshotOptions options{1, std::nullopt};
    // Outside a window the line at the head is placed and nothing is asked for; in one, the
    // next tick places the next line (stroked by its frame) and asks for those after it.
    layer->updateBarrageView();
    window->addSubview(holder);
    holder->addSubview(layer);
    painter.waitForPrepared();
    auto counts = painter.outlinedCounts();
    ui::renderView(*window, options);  // also the scale outlined text is drawn at
    EXPECT_EQ(painter.outlinedCounts().strokedInFrame - counts.strokedInFrame, 1u);
    layer->updateBarrageView();
    painter.waitForPrepared();
    counts = painter.outlinedCounts();
    ui::renderView(*window, options);
    EXPECT_EQ(painter.outlinedCounts().strokedInFrame - counts.strokedInFrame, 1u);
    EXPECT_EQ(painter.outlinedCounts().takenPrepared - counts.takenPrepared, 0u);
    for (int i = 2; i < 8; ++i) {
        layer->updateBarrageView();  // places line i in row i + 2
        painter.waitForPrepared();
        counts = painter.outlinedCounts();
        ui::renderView(*window, options);
        EXPECT_EQ(layer->showedBarrages().back()->row, i + 2);
        EXPECT_EQ(painter.outlinedCounts().takenPrepared - counts.takenPrepared, 1u) << "line " << i;
        EXPECT_EQ(painter.outlinedCounts().strokedInFrame - counts.strokedInFrame, 0u) << "line " << i;
    }
    painter.dropOutlined();
}

}  // namespace
