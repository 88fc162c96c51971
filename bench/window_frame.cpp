// bench-deps: room standin test_support
// Frame time of the real room page as the desktop window draws it (`renderView` of the key
// window at the window's 1024 x 768, scale 1, black under it), against the in-process stand-in
// as the room tests open it: the live FLV stream decoding into the player, the flying chat layer
// given two lines a frame (it places one a display tick and keeps every row busy) and the chat
// list gaining two lines a frame. Each frame: new pictures from the decoder are waited for (at
// most 40 ms), the loop's clock steps 33 ms (display links, chat refresh, animations), then the
// drawing alone (into a picture kept across frames, as the window keeps its own) is timed, in
// the drawing thread's CPU time (a loaded machine's waits for a core left out) and in wall
// time beside it. 120 frames of warm-up, then KORVEL_FRAMES (600) timed. Also printed: label
// pictures reused and made, and whether the last frame's pixels are those of every label's
// text drawn directly. Printed last: median and p99 in ms beside the 33 ms budget (aim:
// p99 <= 8 ms) and the load average.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "Network/Barrage/BarrageTool.h"
#include "app/net/KXNetWorkManager.h"
#include "app/ui/KXAppConfig.h"
#include "bench/BenchReport.h"
#include "chat/KXChatEnvironment.h"
#include "chat/KXPlayerBarrageView.h"
#include "chat/KXRoomBarrageView.h"
#include "gifts/KXGiftHooks.h"
#include "gifts/KXPresentWebTool.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/LabelPicture.h"
#include "platform/ui/render/Snapshot.h"
#include "platform/ui/render/TextPainter.h"
#include "platform/ui/render/VideoSurfaceView.h"
#include "room/KXCdnTool.h"
#include "room/KXKeyProvider.h"
#include "room/KXLoadingManager.h"
#include "room/KXP2PGateway.h"
#include "room/KXPlayController.h"
#include "room/KXPlayEnvironment.h"
#include "room/KXPlayer.h"
#include "room/KXRoomHooks.h"
#include "room/KXVideoAccessTool.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/SteppedWait.h"
#include "tests/support/TempDir.h"

namespace {

struct BenchEnvironment : KXPlayEnvironment {
    bool isLogin() const override { return false; }
    std::string bindMobile() const override { return ""; }
    bool barrageOpen() const override { return true; }
    bool isWifi() const override { return true; }
    bool lastData(bool) const override { return false; }
    Json::Value hostHlsConfig() const override { return defaultHostHlsConfig(); }
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

uint64_t pictureSerial(const KXPlayController& page) {
    auto surface = page.player() ? page.player()->videoSurface() : nullptr;
    return surface ? surface->videoView()->frameSerial() : 0;
}

int run() {
    benchreport::load();
    const int frames = std::getenv("KORVEL_FRAMES") ? std::max(10, std::atoi(std::getenv("KORVEL_FRAMES"))) : 600;
    testsupport::TempDir home;
    unsetenv("KORVEL_API_BASE");
    base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1'000'000));
    ui::test::resetWorld();
    testsupport::StandinFixture standin;
    if (!standin.started()) {
        std::fprintf(stderr, "window_frame: the stand-in did not start\n");
        return 1;
    }
    setenv("KORVEL_API_BASE", standin.baseUrl().c_str(), 1);
    KXAppConfig::reload();
    KXCdnTool::sharedKXCdnTool().reset();
    KXPlayEnvironment::setCurrent(std::make_shared<BenchEnvironment>());
    auto chat = std::make_shared<BarrageTool>();
    KXChatEnvironment::setChatClient(chat);

    KXRoomConfig config;
    config.ID = "10001";
    auto page = KXPlayController::initWithPlayItem(config);
    auto window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    window->setRootViewController(page);
    window->makeKeyAndVisible();
    bool ok = testsupport::waitStepping([&] { return page->liveModel() != nullptr; }) &&
              testsupport::waitStepping([&] { return pictureSerial(*page) > 0; }, 800);
    if (!ok) {
        std::fprintf(stderr, "window_frame: the room did not open or show a picture\n");
        return 1;
    }

    ui::SnapshotOptions options;
    options.scale = 1;
    options.background = ui::Color::black();
    int line = 0;
    auto chatLine = [&] {
        Json::Value packet;
        packet["cmdid"] = "chatmessage";
        packet["fromname"] = "观众" + std::to_string(line % 97);
        packet["fromuid"] = 1000 + line % 97;
        packet["content"] = "主播晚上好 这波操作太秀了 " + std::to_string(line);
        ++line;
        page->didRecivedBarrage(packet, packet["content"].asString(), ui::Color::whiteColor());
        page->sendToPlayerBarrage({KXBarrageData::TypeChat, "弹幕 " + std::to_string(line) + " 主播好厉害 666", ui::Color::whiteColor()});
    };
    std::vector<double> ms, wallMs;
    int newPictures = 0;
    size_t flyingMax = 0;
    uint64_t serial = pictureSerial(*page);
    ui::render::Bitmap picture;  // kept across frames, as the window keeps its frame
    ui::render::TextPainter::OutlinedCounts strokes;
    ui::render::LabelPicture::Counts labelsBefore;
    for (int i = 0; i < 120 + frames; ++i) {
        const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(40);
        while (pictureSerial(*page) == serial && std::chrono::steady_clock::now() < waitUntil)
            base::RunLoop::main().runUntil([&] { return pictureSerial(*page) != serial; }, 5);
        chatLine();
        chatLine();
        base::RunLoop::main().advance(33);
        base::RunLoop::main().runUntilIdle();
        const uint64_t now = pictureSerial(*page);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        ui::renderView(*window, options, picture);
        const double cpuEnd = threadCpuMs();
        const auto end = std::chrono::steady_clock::now();
        if (picture.pixels().empty()) return 1;
        if (i == 119) {
            strokes = ui::render::TextPainter::shared().outlinedCounts();
            labelsBefore = ui::render::LabelPicture::counts();
        }
        if (i < 120) continue;
        ms.push_back(cpuEnd - cpuStart);
        wallMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        if (now != serial) ++newPictures;
        serial = now;
        if (auto layer = page->playerBarrageView()) flyingMax = std::max(flyingMax, layer->showedBarrages().size());
    }
    const size_t listed = page->barrageView() ? page->barrageView()->dataSource.size() : 0;
    const auto strokesAfter = ui::render::TextPainter::shared().outlinedCounts();
    const auto labelsAfter = ui::render::LabelPicture::counts();
    // The last frame again over the kept picture, and into a new one with every label's text
    // drawn directly: the kept picture and labels' pictures change no pixel.
    ui::renderView(*window, options, picture);
    ui::render::LabelPicture::setEnabled(false);
    const auto direct = ui::renderView(*window, options);
    ui::render::LabelPicture::setEnabled(true);
    const bool samePixels = picture.pixels() == direct.pixels();

    page->leaveRoom();
    page.reset();
    window.reset();
    base::RunLoop::main().runUntilIdle();
    chat->closeSocket();
    chat->stopTimer();
    KXP2PGateway::setCurrent(nullptr);
    KXPresentWebTool::sharedKXPresentWebTool()->clearData();
    KXRoomHooks::shared().reset();
    KXGiftHooks::shared().reset();
    KXChatEnvironment::reset();
    KXLoadingManager::sharedKXLoadingManager().removeAll();
    ui::test::resetWorld();
    KXPlayEnvironment::setCurrent(nullptr);
    KXCdnTool::sharedKXCdnTool().reset();
    KXKeyProvider::shared().reset();
    KXNetWorkManager::reset();

    std::sort(ms.begin(), ms.end());
    std::sort(wallMs.begin(), wallMs.end());
    auto p99Of = [](const std::vector<double>& v) { return v[std::min(v.size() - 1, v.size() * 99 / 100)]; };
    const double median = ms[ms.size() / 2];
    const double p99 = p99Of(ms);
    std::printf("window_frame: %zu frames at %.0f x %.0f, %d with a new video picture, up to %zu flying lines, %zu lines in the chat list\n",
                ms.size(), ui::Screen::main().bounds().width(), ui::Screen::main().bounds().height(), newPictures, flyingMax,
                listed);
    std::printf("window_frame: outlined lines stroked ahead %llu, stroked while drawing %llu\n",
                (unsigned long long)(strokesAfter.takenPrepared - strokes.takenPrepared),
                (unsigned long long)(strokesAfter.strokedInFrame - strokes.strokedInFrame));
    std::printf("window_frame: label pictures reused %llu, made %llu, %zu KiB held; same pixels as drawn directly: %s\n",
                (unsigned long long)(labelsAfter.painted - labelsBefore.painted),
                (unsigned long long)(labelsAfter.made - labelsBefore.made), labelsAfter.bytes / 1024,
                samePixels ? "yes" : "NO");
    std::printf("window_frame: CPU median %.2f ms, max %.2f ms; wall median %.2f ms, p99 %.2f ms, max %.2f ms\n", median,
                ms.back(), wallMs[wallMs.size() / 2], p99Of(wallMs), wallMs.back());
    char last[200];
    std::snprintf(last, sizeof last, "frame p99 %.2f ms CPU (median %.2f, wall p99 %.2f) of the 33 ms budget (aim p99 <= 8 ms)",
                  p99, median, p99Of(wallMs));
    benchreport::lastLine() = last;
    benchreport::printLast();
    base::RunLoop::resetMain();
    return 0;
}

}  // namespace

int main() { return run(); }
