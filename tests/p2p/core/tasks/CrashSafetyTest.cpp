// Crash safety of a download task on a real disk: a child process writes pieces (from peers and
// as HTTP ranges, in random order) and is killed with SIGKILL at 50 random instants; each time
// the task reopens, every piece its progress marks as held must read back with its digest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "TaskTestSupport.h"
#include "p2p/core/tasks/BuildSeed.h"

extern char** environ;

using namespace tasktest;

namespace {

constexpr uint64_t kLength = 24 * 16384 - 1000;  // 24 pieces, the last one short
constexpr int kProgressFd = 9;

const SeedInfo& TheSeed() {
    static const SeedInfo seed = SeedOfContent(kLength);
    return seed;
}

// The task over the world's files, as a restarted engine would make it.
AutoPtr<TestTask> Reopen(TaskWorld& w) {
    const HASH h = SharedHashOf(TheSeed());
    w.files.catalogue[HashToHex(h)] = TheSeed();
    return AutoPtr<TestTask>(new TestTask(h, w.ContentPath(h), 13, "", "", ""));
}

// The child: runs only when the crash test starts it.
TEST(TaskCrashChild, WritesPiecesUntilKilled) {
    const char* dir = getenv("KORVEL_TASK_CRASH_DIR");
    const char* seedText = getenv("KORVEL_TASK_CRASH_SEED");
    if (!dir || !seedText) GTEST_SKIP() << "the crash test's child process";
    TaskWorld w(dir);
    const SeedInfo& info = TheSeed();
    const std::string seedPath = w.SeedPath(HashToHex(SharedHashOf(info)));
    if (!Exists(seedPath)) WriteFile(seedPath, "seed");
    AutoPtr<TestTask> task = Reopen(w);
    if (task->Init(true) < 0) {
        // Nothing usable on disk: a fresh download, its progress file made before any data.
        WriteFile(seedPath, "seed");
        ASSERT_TRUE(task->GetSeed()->Load());
        task->Prepare(info);
        task->AddFile(w.ContentPath(task->GetHash()), int64_t(info.length));
    }
    std::vector<uint32_t> order(TaskLimits::PieceCountOf(info.length, info.pieceSize));
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::mt19937 rng(uint32_t(std::strtoul(seedText, nullptr, 10)));
    std::shuffle(order.begin(), order.end(), rng);
    for (;;) {
        for (uint32_t i : order) {
            uint64_t start = uint64_t(i) * info.pieceSize;
            std::vector<uint8_t> piece = Content(start, TaskLimits::PieceLengthOf(info.length, info.pieceSize, i));
            if (i % 3 == 0)
                task->WriteHttpData(piece.data(), start, uint32_t(piece.size()));
            else
                task->WriteData(piece.data(), uint32_t(piece.size()), i, 0);
            char note = 'w';
            if (write(kProgressFd, &note, 1) != 1) _exit(0);
        }
    }
}

pid_t SpawnChild(const std::string& dir, uint32_t seed, int progressFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, progressFd, kProgressFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = {"KORVEL_TASK_CRASH_DIR=" + dir, "KORVEL_TASK_CRASH_SEED=" + std::to_string(seed)};
    // Not the parent's shard: the child's one test could fall in another shard and not run.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("GTEST_", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=TaskCrashChild.WritesPiecesUntilKilled";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reads `count` progress notes, or stops at the deadline or when the child is gone.
void WaitForWrites(int fd, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int seen = 0; seen < count && std::chrono::steady_clock::now() < deadline;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char notes[64];
        ssize_t n = read(fd, notes, sizeof notes);
        if (n <= 0) return;
        seen += int(n);
    }
}

TEST(TaskCrashSafety, HeldPiecesSurviveAKillAtAnyInstant) {
    TaskWorld w;
    std::random_device device;
    const uint32_t runSeed = device();
    SCOPED_TRACE("run seed " + std::to_string(runSeed));
    std::mt19937 rng(runSeed);
    const SeedInfo& info = TheSeed();
    const uint64_t count = TaskLimits::PieceCountOf(info.length, info.pieceSize);
    int midway = 0, complete = 0;
    for (int round = 0; round < 50; ++round) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        pid_t child = SpawnChild(w.root, rng(), fds[1]);
        close(fds[1]);
        ASSERT_GT(child, 0);
        WaitForWrites(fds[0], std::uniform_int_distribution<int>(0, int(count) + 4)(rng));
        usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(rng));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(fds[0]);

        AutoPtr<TestTask> task = Reopen(w);
        const int r = task->Init(true);
        uint64_t held = 0;
        if (r >= 0) {
            for (uint32_t i = 0; i < count; ++i) {
                if (!task->GetMem()->HasPiece(i)) continue;
                ++held;
                uint32_t n = uint32_t(TaskLimits::PieceLengthOf(info.length, info.pieceSize, i));
                std::vector<uint8_t> bytes(n);
                ASSERT_EQ(task->ReadData(bytes.data(), n, i, 0, false), int(n)) << "round " << round << " piece " << i;
                ASSERT_TRUE(task->GetSeed()->CheckPieceHash(i, HashOf(bytes.data(), n).data))
                    << "round " << round << " piece " << i;
            }
        }
        if (r == 1 || held == count) {
            EXPECT_EQ(r, 1) << "round " << round;
            ++complete;
            task->SetStatus(CTask::STOP);  // start the next round afresh
        } else if (held > 0) {
            ++midway;
        }
    }
    JoinSeedBuilds();
    // The kills landed while pieces were being written, not only before or after.
    EXPECT_GT(midway, 0);
    RecordProperty("midway", midway);
    RecordProperty("complete", complete);
}

}  // namespace
