// bench-deps: platform_ui platform_media
// Frame time of a room-like page drawn as the desktop window draws it (the renderer at the
// window's 1024 x 768, scale 1): a 640 x 360 video picture in the player's place, 200 flying
// chat lines moving over it and a chat list gaining a line a frame. Reports the median and
// p99 per frame as a share of the 33 ms frame budget ("median_of_budget", "p99_of_budget";
// the aim is p99 at most 8 ms, 0.24 of the budget).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/base/RunLoop.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Snapshot.h"
#include "platform/ui/render/VideoSurfaceView.h"

namespace {

void roomFrame(benchmark::State& state) {
    base::RunLoop::resetMain(std::make_shared<base::ManualClock>(0));
    auto window = ui::Window::create(ui::Screen::main().bounds());
    window->setBackgroundColor(ui::Color::whiteColor());
    window->makeKeyAndVisible();
    auto video = std::make_shared<media::VideoView>();
    AVFrame* frame = av_frame_alloc();
    frame->format = 0;  // yuv420p
    frame->width = 640;
    frame->height = 360;
    av_frame_get_buffer(frame, 0);
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane ? 180 : 360;
        for (int y = 0; y < rows; ++y) std::memset(frame->data[plane] + y * frame->linesize[plane], (y * 7 + plane * 60) & 0xff, plane ? 320 : 640);
    }
    auto surface = ui::VideoSurfaceView::create(video);
    surface->setFrame({0, 20, 676, 433});
    window->addSubview(surface);
    std::vector<std::shared_ptr<ui::Label>> flying;
    for (int i = 0; i < 200; ++i) {
        auto line = ui::Label::create({676.0 + i * 37 % 600, 30.0 + (i * 53) % 400, 220, 24});
        line->setText("弹幕 " + std::to_string(i) + " 主播好厉害 666");
        line->setTextColor(ui::Color::whiteColor());
        window->addSubview(line);
        flying.push_back(line);
    }
    auto list = ui::ScrollView::create({676, 150, 348, 560});
    window->addSubview(list);
    int lines = 0;
    ui::SnapshotOptions options;
    options.scale = 1;
    options.background = ui::Color::black();

    std::vector<double> ms;
    for (auto _ : state) {
        video->frameStore()->update(frame);
        for (size_t i = 0; i < flying.size(); ++i) {
            ui::Rect r = flying[i]->frame();
            r.origin.x = r.origin.x < -220 ? 676 : r.origin.x - 3;
            flying[i]->setFrame(r);
        }
        auto chat = ui::Label::create({8, 24.0 * lines, 330, 24});
        chat->setText("观众" + std::to_string(lines) + "：主播晚上好");
        list->addSubview(chat);
        list->setContentSize({348, 24.0 * ++lines});
        list->setContentOffset(list->clamp({0, 1e9}));
        const auto start = std::chrono::steady_clock::now();
        auto picture = ui::renderView(*window, options);
        benchmark::DoNotOptimize(picture.pixels().data());
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    av_frame_free(&frame);
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["median_of_budget"] = ms[ms.size() / 2] / 33.0;
        state.counters["p99_of_budget"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)] / 33.0;
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
}
BENCHMARK(roomFrame)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
