/*
 * Streams a looping test clip as endless FLV under /live/, with a separate clock for each viewer.
 * handle() loads the clip on first use, sends the headers and the first tags, and starts a
 * libevent timer whose tick() moves the open viewers forward by the time that has passed. The
 * controls and counters of each stream name sit under mutex_, while viewers_ and the timer are
 * used without it and belong to the loop thread. A closed viewer stays listed until removeClosed()
 * takes it out and lowers its count.
 */
#include "tools/standin/Cdn.h"

#include <algorithm>
#include <chrono>

#include <event2/event.h>

#include "tools/standin/TestClip.h"

namespace standin {

namespace {
constexpr const char* kLivePrefix = "/live/";
constexpr size_t kMaxQueuedBytes = 8 * 1024 * 1024;  // a viewer that stops reading is dropped
constexpr int kTickMs = 10;

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

struct Cdn::Viewer {
    std::string name;
    std::shared_ptr<Stream> stream;
    int64_t clockMs = 0;   // stream time: runs only while not paused
    size_t next = 0;       // next media tag
    uint32_t loop = 0;     // times the clip has wrapped
    bool closing = false;  // truncated: waiting for the last bytes to leave
    // Set by the stream's close callback or by shutdown(); marking and removing are separate so
    // that viewers_ does not change while it is being walked.
    bool closed = false;
};

Cdn::Cdn(Service& service) : service_(service) {
    // How far ahead of its clock a viewer is sent media. Text that is no number gives 0, and
    // negative values are raised to 0.
    leadMs_ = std::max(0, std::atoi(service.flag("cdn.leadMs", "300").c_str()));
}

Cdn::~Cdn() {
    if (ticker_) event_free(ticker_);
}

bool Cdn::prepare() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Loading is tried once: a failure stays in error_ and later calls report it again without a
    // retry.
    if (prepared_) return error_.empty();
    prepared_ = true;
    TestClipSpec spec;
    spec.seconds = std::clamp(std::atoi(service_.flag("cdn.clipSeconds", "4").c_str()), 1, 60);
    TestClipTags clip;
    if (!loadTestClip(service_.cacheDir(), spec, clip, error_)) return false;
    hasAudio_ = clip.hasAudio;
    hasVideo_ = clip.hasVideo;
    headerTags_ = std::move(clip.header);
    // The headers go out before media whose time starts at 0 for each viewer, so they must not
    // carry a later time.
    for (auto& tag : headerTags_) tag.timestampMs = 0;
    mediaTags_ = std::move(clip.media);
    loopMs_ = clip.loopMs;
    return true;
}

std::string Cdn::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::string Cdn::liveUrl(const std::string& name) const { return service_.baseUrl() + "live/" + name + ".flv"; }

void Cdn::pause(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] creates the entry, so a stream can be paused before its first viewer arrives.
    controls_[name].paused = true;
}

void Cdn::resume(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_[name].paused = false;
}

void Cdn::truncateAfter(const std::string& name, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // 0 means no limit, because send() tests the value for zero before comparing.
    controls_[name].truncateAt = bytes;
}

void Cdn::setMissing(const std::string& name, bool missing) {
    std::lock_guard<std::mutex> lock(mutex_);
    controls_[name].missing = missing;
}

void Cdn::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The entries are kept, not erased: their viewer counts are still needed when removeClosed()
    // lowers them.
    for (auto& [name, c] : controls_) {
        c.paused = c.missing = false;
        c.truncateAt = 0;
    }
}

void Cdn::drop(const std::string& name) {
    // viewers_ has no lock of its own, so the work is moved to the loop.
    service_.runOnLoopSync([this, name] {
        for (auto& viewer : viewers_) {
            if (viewer->name == name && !viewer->closed) viewer->stream->abort();
        }
        removeClosed();
    });
}

int Cdn::viewerCount(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = controls_.find(name);
    return it == controls_.end() ? 0 : it->second.viewers;
}

int Cdn::totalViewers(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = controls_.find(name);
    return it == controls_.end() ? 0 : it->second.total;
}

uint64_t Cdn::bytesSent(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = controls_.find(name);
    return it == controls_.end() ? 0 : it->second.bytes;
}

void Cdn::handle(const Request& request, std::shared_ptr<Responder> responder) {
    std::string rest = request.path.substr(std::string(kLivePrefix).size());
    const std::string suffix = ".flv";
    // "/live/room1.flv" gives "room1"; "/live/.flv" has an empty name and "/live/a/b.flv" a second
    // slash, so both get 404.
    if (rest.size() <= suffix.size() || rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        rest.find('/') != std::string::npos) {
        responder->reply(Reply::text("no such stream\n", 404));
        return;
    }
    std::string name = rest.substr(0, rest.size() - suffix.size());
    if (!prepare()) {
        responder->reply(Reply::text("stand-in CDN has no clip: " + lastError() + "\n", 503));
        return;
    }
    Controls controls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A copy, because send() below locks mutex_ itself and would deadlock if it were still
        // held.
        controls = controls_[name];
    }
    if (controls.missing) {
        responder->reply(Reply::text("no such stream\n", 404));
        return;
    }
    auto stream = responder->startStream(200, {{"Content-Type", "video/x-flv"}, {"Cache-Control", "no-cache"}});
    if (!stream) return;
    auto viewer = std::make_shared<Viewer>();
    viewer->name = name;
    viewer->stream = stream;
    // The viewer owns the stream, so a strong reference in the stream's callback would form a
    // cycle that keeps both alive.
    std::weak_ptr<Viewer> weak = viewer;
    stream->onClose([weak] {
        if (auto v = weak.lock()) v->closed = true;
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& c = controls_[name];
        // Paired with the decrement in removeClosed(), which relies on the viewer being put into
        // viewers_ just after this.
        ++c.viewers;
        ++c.total;
    }
    viewers_.push_back(viewer);

    std::string head = flv::fileHeader(hasAudio_, hasVideo_);
    for (auto& tag : headerTags_) head += flv::encodeTag(tag);
    // With no time elapsed, pump() still sends the tags up to leadMs_, so by default a viewer
    // starts with about 300 ms of media. On a paused stream it gets the headers alone.
    if (send(*viewer, head, controls.truncateAt)) pump(*viewer, controls, 0);

    if (!ticker_) {
        ticker_ = event_new(service_.base(), -1, EV_PERSIST, [](evutil_socket_t, short, void* arg) {
            static_cast<Cdn*>(arg)->tick();
        }, this);
        timeval tv{0, kTickMs * 1000};
        event_add(ticker_, &tv);
        // Set as the timer starts, so the first tick does not count the idle time before it.
        lastTickMs_ = steadyMs();
    }
    removeClosed();
}

// Queues bytes within the truncation budget; false when the viewer is done.
bool Cdn::send(Viewer& viewer, const std::string& bytes, uint64_t truncateAt) {
    if (viewer.closed || viewer.closing) return false;
    uint64_t already = viewer.stream->bytesWritten();
    // With a limit of 1000, 900 bytes written and 200 new ones, 100 go out and the viewer is
    // closed. Reaching the limit exactly also counts as a cut, and a limit already passed sends 0
    // bytes.
    bool cut = truncateAt && already + bytes.size() >= truncateAt;
    size_t size = cut ? size_t(truncateAt > already ? truncateAt - already : 0) : bytes.size();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        controls_[viewer.name].bytes += size;
    }
    if (!cut) return viewer.stream->write(bytes);
    viewer.closing = true;
    std::weak_ptr<Stream> weak = viewer.stream;
    // The abort waits for the write's callback so the last bytes can leave first; `closing` stops
    // further sends until then.
    viewer.stream->write(bytes.substr(0, size), [weak] {
        if (auto s = weak.lock()) s->abort();
    });
    return false;
}

void Cdn::pump(Viewer& viewer, const Controls& controls, int64_t elapsedMs) {
    // The clock stands still during a pause, so after resume() the media goes on where it stopped,
    // without a burst to catch up.
    if (!controls.paused) viewer.clockMs += elapsedMs;
    else return;
    if (viewer.stream->pendingBytes() > kMaxQueuedBytes) {
        viewer.stream->abort();
        return;
    }
    std::string batch;
    // Ends when a tag lies beyond the clock plus the lead. This needs at least one media tag and a
    // positive loopMs_, since that is what makes the time grow from one round to the next.
    while (true) {
        const flv::Tag& tag = mediaTags_[viewer.next];
        // Times keep rising across wraps: in a 4000 ms clip, the tag at 40 ms gets 8040 after two
        // rounds.
        int64_t ts = int64_t(viewer.loop) * loopMs_ + tag.timestampMs;
        if (ts > viewer.clockMs + leadMs_) break;
        flv::Tag out;
        out.type = tag.type;
        out.timestampMs = uint32_t(ts);
        out.data = tag.data;
        batch += flv::encodeTag(out);
        if (++viewer.next == mediaTags_.size()) {
            viewer.next = 0;
            ++viewer.loop;
        }
    }
    if (!batch.empty()) send(viewer, batch, controls.truncateAt);
}

void Cdn::tick() {
    int64_t now = steadyMs();
    // Measured, not taken as 10 ms, so a late tick makes up for the delay.
    int64_t elapsed = now - lastTickMs_;
    lastTickMs_ = now;
    std::map<std::string, Controls> snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied so that pump() and send() run without the lock. A control changed during this
        // tick takes effect at the next one.
        snapshot = controls_;
    }
    for (auto& viewer : viewers_) {
        if (viewer->closed || viewer->closing) continue;
        pump(*viewer, snapshot[viewer->name], elapsed);
    }
    removeClosed();
    if (viewers_.empty() && ticker_) {
        // libevent allows an event to be freed inside its own callback; handle() makes a new one
        // for the next viewer.
        event_free(ticker_);
        ticker_ = nullptr;
    }
}

void Cdn::shutdown() {
    for (auto& viewer : viewers_) viewer->closed = true;
    removeClosed();
    if (ticker_) event_free(ticker_);
    ticker_ = nullptr;
}

void Cdn::removeClosed() {
    // A partition keeps the closed entries intact at the end, whereas remove_if could leave
    // moved-from pointers there, and their names are needed for the counts.
    auto gone = std::stable_partition(viewers_.begin(), viewers_.end(), [](auto& v) { return !v->closed; });
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = gone; it != viewers_.end(); ++it) --controls_[(*it)->name].viewers;
    viewers_.erase(gone, viewers_.end());
}

namespace {
void installCdn(Service& service) {
    auto cdn = std::make_shared<Cdn>(service);
    service.addHttpAsyncHandler(kLivePrefix, [cdn](const Request& request, std::shared_ptr<Responder> responder) {
        cdn->handle(request, std::move(responder));
    });
    // Viewers' streams close with their connections; stop pacing before that.
    std::weak_ptr<Cdn> weak = cdn;
    service.onStop([weak] {
        if (auto c = weak.lock()) c->shutdown();
    });
    service.setFeatureState("cdn", cdn);
}
}  // namespace

STANDIN_FEATURE(cdn, installCdn)

Cdn& Service::cdn() {
    auto cdn = feature<Cdn>("cdn");
    // The result is a reference, so there is nothing to return when the feature is absent.
    if (!cdn) std::abort();
    return *cdn;
}

}  // namespace standin
