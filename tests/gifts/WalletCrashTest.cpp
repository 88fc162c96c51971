// A paid purchase survives the app being killed. The purchase runs from the recharge page in
// a child process (this test program again, running WalletCrashChild.Run), which is killed
// with SIGKILL at each step from the order to the confirmation, while the service has
// credited a receipt the app has not heard back about, and at 100 random instants. A second
// child then starts over the same documents folder, as the next launch would, and signs the
// buyer in. Afterwards every payment the store charged is credited by the service exactly
// once, its receipt row is confirmed, and the store holds no paid transaction any more.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <random>
#include <thread>

#include "gifts/KXRechargeController.h"
#include "tests/gifts/WalletTestSupport.h"

extern char** environ;

namespace {

constexpr const char* kModeEnv = "KORVEL_WALLET_CHILD";  // "buy" or "recover"
constexpr const char* kStopEnv = "KORVEL_WALLET_STOP_AT";
constexpr const char* kUidEnv = "KORVEL_WALLET_UID";
constexpr const char* kProduct = "com.pelkora.korvelHD.420gold";  // the first tile
constexpr int64_t kGold = 420;
const std::vector<std::string> kSteps = {"order",     "payment",  "purchased", "saved",
                                         "finished",  "submitted", "answered", "confirmed"};

// --- the child ---------------------------------------------------------------------------

void say(const std::string& line) {
    std::string out = "wallet: " + line + "\n";
    (void)!::write(1, out.data(), out.size());
}

bool storeHoldsPaidTransactions() {
    for (const auto& t : ext::Purchase::shared().transactions()) {
        if (t.transactionState != ext::TransactionState::Deferred) return true;
    }
    return false;
}

}  // namespace

TEST(WalletCrashChild, Run) {
    const char* mode = std::getenv(kModeEnv);
    if (!mode) GTEST_SKIP() << "runs only as the child of WalletCrashTest";
    const std::string uid = std::getenv(kUidEnv) ? std::getenv(kUidEnv) : "";
    const std::string stopAt = std::getenv(kStopEnv) ? std::getenv(kStopEnv) : "";
    base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1000));
    ui::test::resetWorld();
    KXAppConfig::reload();
    auto user = wallettest::makeUser(uid);
    KXGiftHooks::shared().user = [user] { return user; };
    KXGiftHooks::shared().isLogin = [] { return true; };
    KXNetWorkManager::setSessionProvider([user] { return KXSession{user->token, user->uid}; });
    auto window = std::make_shared<ui::Window>();
    auto home = std::make_shared<ui::ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();

    auto& tool = IAPTool::sharedIAPTool();
    tool.stepObserver = [stopAt](const std::string& step) {
        say("step " + step);
        if (step != stopAt) return;
        say("stopped " + step);
        for (;;) ::pause();  // the parent kills us here
    };
    ext::Purchase::shared().setCatalogue(wallettest::catalogue());
    tool.initProducts();
    ui::test::runUntilIdle();

    auto page = KXRechargeController::create();
    auto popup = ui::PopupController::create(page);
    popup->presentInViewController(home);
    base::RunLoop::main().advance(500);  // built, first tile chosen

    auto& loop = base::RunLoop::main();
    if (std::string(mode) == "buy") {
        page->rechargeClick();
        bool done = loop.runUntil(
            [&] {
                return !KXReceiptTable::shared().search(KXReceiptFilter::statusIs(1)).empty() ||
                       !ui::test::shownAlerts().empty();
            },
            10000);
        ASSERT_TRUE(done);
        ASSERT_TRUE(ui::test::shownAlerts().empty()) << ui::test::shownAlerts().back()->message;
    } else {
        // The next launch: the store delivered what it kept, the page resubmits the rest.
        bool settled = loop.runUntil(
            [&] {
                ui::test::runUntilIdle();
                return !storeHoldsPaidTransactions() &&
                       KXReceiptTable::shared().search(KXReceiptFilter::unconfirmedFor(uid)).empty() &&
                       tool.submittingCount() == 0 &&
                       KXNetWorkManager::defaultManager().pendingCount(KXNetWorkManager::kMainClient) == 0;
            },
            10000);
        ASSERT_TRUE(settled);
    }
    say("done");
    popup->dismiss();
    loop.advance(1000);
    tool.reset();
    KXNetWorkManager::setSessionProvider(nullptr);
    KXNetWorkManager::reset();
    KXGiftHooks::shared().reset();
    ui::test::resetWorld();
}

// --- the parent --------------------------------------------------------------------------

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string pending;  // bytes read past the last whole line
    bool ended = false;   // its output closed
};

Child spawnChild(const std::string& mode, const std::string& home, const std::string& apiBase, const std::string& uid,
                 const std::string& stopAt) {
    Child child;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return child;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // GTEST_: the parent's shard could leave out the child's one test.
        for (const char* own : {"KORVEL_HOME=", "KORVEL_API_BASE=", "KORVEL_WALLET_", "KORVEL_LOG_LEVEL=", "GTEST_"}) {
            if (entry.rfind(own, 0) == 0) entry.clear();
        }
        if (!entry.empty()) env.push_back(entry);
    }
    env.push_back("KORVEL_HOME=" + home);
    env.push_back("KORVEL_API_BASE=" + apiBase);
    env.push_back(std::string(kModeEnv) + "=" + mode);
    env.push_back(std::string(kUidEnv) + "=" + uid);
    env.push_back("KORVEL_LOG_LEVEL=error");
    if (!stopAt.empty()) env.push_back(std::string(kStopEnv) + "=" + stopAt);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=WalletCrashChild.Run";
    char* argv[] = {exe.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int rc = posix_spawn(&child.pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        child.pid = -1;
        return child;
    }
    child.out = pipeFds[0];
    return child;
}

// The next "wallet: " line starting with prefix, within the deadline; "" on timeout or EOF.
std::string readLine(Child& child, const std::string& prefix, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t nl;
        while ((nl = child.pending.find('\n')) != std::string::npos) {
            std::string line = child.pending.substr(0, nl);
            child.pending.erase(0, nl + 1);
            if (line.rfind("wallet: " + prefix, 0) == 0) return line.substr(8);
        }
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) return "";
        pollfd p{child.out, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(child.out, buf, sizeof buf);
        if (n <= 0) {
            child.ended = true;
            return "";
        }
        child.pending.append(buf, size_t(n));
    }
}

// Waits for the child to end by itself (its output closes), within the deadline; its status.
int finish(Child& child, int timeoutMs) {
    readLine(child, "\x01never", timeoutMs);
    if (!child.ended) ::kill(child.pid, SIGKILL);  // it did not end in time
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
    return child.ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void killChild(Child& child) {
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ::close(child.out);
}

struct Ledger {
    std::vector<ext::PurchaseTransaction> charges, queue;
};

Ledger readLedger(const std::string& home) {
    Ledger ledger;
    Json::Value root;
    auto text = base::readFile(home + "/purchase-queue.json");
    if (!text || !base::parseJson(*text, root)) return ledger;
    for (const auto& t : root["charges"])
        if (auto p = ext::PurchaseTransaction::fromJson(t)) ledger.charges.push_back(*p);
    for (const auto& t : root["queue"])
        if (auto p = ext::PurchaseTransaction::fromJson(t)) ledger.queue.push_back(*p);
    return ledger;
}

class WalletCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::Service::Options options;
        options.features = {"api", "wallet"};
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
    }
    standin::Wallet& wallet() { return *standin_->service().feature<standin::Wallet>("wallet"); }

    // A fresh documents folder and buyer for one run.
    std::string newHome(const std::string& uid) {
        std::string home = dir_.file("home-" + uid);
        std::filesystem::create_directories(home);
        return home;
    }
    Child buy(const std::string& home, const std::string& uid, const std::string& stopAt = "") {
        return spawnChild("buy", home, standin_->baseUrl(), uid, stopAt);
    }
    // The next launch over the same folder; true when it settled and ended well.
    bool recover(const std::string& home, const std::string& uid) {
        Child child = spawnChild("recover", home, standin_->baseUrl(), uid, "");
        if (child.pid < 0) return false;
        return finish(child, 20000) == 0;
    }

    // Every charged payment credited once and confirmed; nothing paid left with the store.
    void expectNothingLost(const std::string& home, const std::string& uid, const std::string& label) {
        SCOPED_TRACE(label);
        Ledger ledger = readLedger(home);
        ASSERT_LE(ledger.charges.size(), 1u);
        for (const auto& t : ledger.queue) EXPECT_EQ(t.transactionState, ext::TransactionState::Deferred);
        KXReceiptTable table(home + "/db/kx_models.sqlite", home + "/dbdata/KXRechargeReceiptModel");
        EXPECT_EQ(table.search(KXReceiptFilter::all()).size(), ledger.charges.size());
        for (const auto& charge : ledger.charges) {
            auto binding = IAPTool::parseBinding(charge.payment.applicationUsername);
            ASSERT_TRUE(binding.has_value());
            EXPECT_EQ(binding->uid, uid);
            auto order = wallet().orderFor(binding->orderId);
            EXPECT_EQ(order.credits, 1);
            EXPECT_EQ(order.transactionId, charge.transactionIdentifier);
            auto row = table.find(binding->orderId);
            ASSERT_TRUE(row.has_value());
            EXPECT_EQ(row->status, 1);
            EXPECT_EQ(row->uid, uid);
            EXPECT_EQ(row->receipt, charge.transactionReceipt);
        }
        EXPECT_EQ(wallet().creditedGold(wallettest::tokenOf(uid)), kGold * int64_t(ledger.charges.size()));
    }

    testsupport::TempDir dir_{false};
    std::unique_ptr<testsupport::StandinFixture> standin_;
};

}  // namespace

TEST_F(WalletCrashTest, KilledAtEachStepThePurchaseIsConfirmedAfterRestart) {
    int n = 0;
    for (const auto& step : kSteps) {
        const std::string uid = "81" + std::to_string(n++);
        const std::string home = newHome(uid);
        Child child = buy(home, uid, step);
        ASSERT_GT(child.pid, 0);
        ASSERT_EQ(readLine(child, "stopped", 10000), "stopped " + step);
        killChild(child);
        ASSERT_TRUE(recover(home, uid)) << step;
        expectNothingLost(home, uid, "killed at " + step);
        EXPECT_EQ(readLedger(home).charges.size(), step == "order" ? 0u : 1u) << step;
    }
}

TEST_F(WalletCrashTest, KilledWhileTheServicesConfirmationIsOnItsWay) {
    const std::string uid = "820", home = newHome(uid);
    standin_->api().setDelay(IAPTool::kNotifyPath, 3000);
    Child child = buy(home, uid);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (wallet().creditedGold(wallettest::tokenOf(uid)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(wallet().creditedGold(wallettest::tokenOf(uid)), kGold);  // credited, the answer still held back
    killChild(child);
    standin_->api().setDelay(IAPTool::kNotifyPath, 0);
    ASSERT_TRUE(recover(home, uid));
    expectNothingLost(home, uid, "killed before the confirmation arrived");
    auto orders = wallet().orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].notifies, 2);  // sent again after the restart, credited once
}

TEST_F(WalletCrashTest, KilledAtRandomInstantsNothingIsLost) {
    // When an undisturbed purchase asks for its order and when it is confirmed, from the
    // start of its process: the instants are drawn from that window.
    const std::string firstUid = "830", firstHome = newHome(firstUid);
    auto started = std::chrono::steady_clock::now();
    auto since = [&] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    };
    Child whole = buy(firstHome, firstUid);
    ASSERT_EQ(readLine(whole, "step order", 20000), "step order");
    const int64_t from = since();
    ASSERT_EQ(readLine(whole, "done", 20000), "done");
    const int64_t to = since();
    ASSERT_EQ(finish(whole, 10000), 0);
    expectNothingLost(firstHome, firstUid, "undisturbed");
    ASSERT_EQ(readLedger(firstHome).charges.size(), 1u);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // A little before the order too: a process starts a little faster or slower each time.
    std::uniform_int_distribution<int64_t> instant(from * 3 / 4, to);
    int charged = 0;
    for (int i = 0; i < 100; ++i) {
        const std::string uid = "84" + std::to_string(i), home = newHome(uid);
        int64_t at = instant(random);
        Child child = buy(home, uid);
        ASSERT_GT(child.pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(at));
        killChild(child);
        ASSERT_TRUE(recover(home, uid)) << "seed " << seed << ", run " << i << ", killed after " << at << " us";
        expectNothingLost(home, uid, "seed " + std::to_string(seed) + ", killed after " + std::to_string(at) + " us");
        charged += int(readLedger(home).charges.size());
    }
    std::printf("random kills: %d of 100 after the payment was charged (seed %u, window %lld-%lld us)\n", charged,
                seed, static_cast<long long>(from), static_cast<long long>(to));
}
