#pragma once
// The front client's real-time statistics: lock-free counting operations on one process-wide
// snapshot, and a report thread that every 30 s (and once more when the session stops) POSTs
// the counters that grew since the last report to the monitor server as three JSON documents
// joined by NUL bytes.
//
// Counting operations are named after the report key they change: `StatAdd_<key>(amount)` for
// amounts, `StatInc_<key>()` for single events, `StatMark_<key>()` for events with their time.

#include <cstdint>
#include <string>
#include <thread>

#include <json/value.h>

#include "p2p/front/jni/utils/stats/StatSnapshot.h"

namespace front {

#define FRONT_STAT_DECLARE_ADD(key, member) void StatAdd_##key(int32_t amount);
#define FRONT_STAT_DECLARE_INC(key, member) void StatInc_##key();
#define FRONT_STAT_DECLARE_MARK(key, member, timeKey) void StatMark_##key();
FRONT_STAT_BYTES(FRONT_STAT_DECLARE_ADD)
FRONT_STAT_EVENTS(FRONT_STAT_DECLARE_INC)
FRONT_STAT_MARKS(FRONT_STAT_DECLARE_MARK)
#undef FRONT_STAT_DECLARE_ADD
#undef FRONT_STAT_DECLARE_INC
#undef FRONT_STAT_DECLARE_MARK

void StatAdd_peerNum(int32_t amount);
void StatAdd_flvCDNRecveiveTime(int32_t ms);
void StatInc_conn();
void StatDec_conn();
// Reason 3 of a source switch; also counts m3u8FailedSwitchAtStart before the first video output.
void StatInc_m3u8FailedSwitch();
// First video output: play_vo with vot and real_vot; player state 4.
void StatMark_play_vo();
// Session closed while running: close count and clt; real_cl and real_clt when no source switch
// was reported in the session.
void StatMark_clt();

// The same operations by report key, for code that counts through a key text (the pieces and
// the pipe writer reach the statistics this way). Amounts apply to StatAdd_ keys; any other known
// key is counted once (marks with their time); unknown keys are ignored.
void StatAddByKey(const char* key, long long amount);

// --- event rules ---
// The player shows its first frame: only the first call of a session counts (play_vo and the
// stream type's flvVon/tsVon/directVon).
void StatVideoOut();
// The player stalls: cardCounts and the type's stall counter; the session's first stall also
// play_pc and the type's first-stall counter.
void StatPlayerStall();
// The pipe writer ran dry: the same as a player stall, but only while a session runs.
void StatWriterStall();
// A source switch with reason 0..7: the reason's counter and play_blk; marks the session as switched.
void StatCountSourceSwitch(int reason);

// The data-order counter of the FLV path and its mutex (created once, never destroyed).
void StatDataOrderInc();
int StatDataOrderGet();
void StatDataOrderLock();
void StatDataOrderUnlock();
// After StatMark_play_fd or StatMark_play_sd: counts play_fsd once both pieces have come.
void StatDataOrderArrived();

// --- lifecycle ---
void StatInitOnce();
// Session start: resets both snapshots, starts the report thread. Call after StatSetSessionMode(0).
void StatStart();
// Session end: player state 5; the report thread sends its final report and ends.
void StatStop();
bool StatRunning();

// 0 while a play session runs, 2 before the first and after each session.
void StatSetSessionMode(int mode);
int StatSessionMode();
// 0 none, 1 FLV, 2 TS, 3 outside playlist: the chosen stream's type.
void StatSetStreamType(int type);
int StatStreamType();
// The chosen stream's sid (the third document's name).
void StatSetStreamSid(const std::string& sid);

// Monitor URL. A replacement must be an "http://" URL of fewer than kReportUrlWidth bytes
// without control characters; anything else is refused (false) and the URL stays.
constexpr size_t kReportUrlWidth = 1024;
constexpr const char* kDefaultReportUrl = "http://127.0.0.1:6001/ZivuvI2RUziroriRud/RealTimeReport";
bool StatSetReportUrl(const char* url);
std::string StatReportUrl();

// The current CDN's short name, cut to 19 characters.
void StatSetCdnName(const char* name);
std::string StatCdnName();

// A thread's state in the thread-state list (0 when absent).
void ThreadStateSet(std::thread::id thread, int32_t state);
int32_t ThreadStateGet(std::thread::id thread);
void ThreadStateRemove(std::thread::id thread);

// --- the report ---
constexpr size_t kReportBodyCapacity = 20480;
StatSnapshot& StatCurrent();
StatSnapshot& StatBaseline();
// The "i" object from (baseline, current). Takes the current peerNum (it starts again from 0)
// and turns a player state of 5 into 0.
void StatBuildCounters(Json::Value& counters, const StatSnapshot& baseline, StatSnapshot& current);
// The three documents joined by NUL bytes. Only whole documents that fit kReportBodyCapacity go in.
std::string StatBuildReport(const StatSnapshot& baseline, StatSnapshot& current);

// --- pacing, for tests and tools ---
struct StatReportTiming {
  int tickMs = 100;          // the report thread's poll step
  int ticksPerReport = 300;  // a report every this many ticks
};
void StatSetReportTiming(StatReportTiming timing);
// Seconds since 1970 for every time member; null restores the front client's own clock.
void StatSetClock(double (*clock)());
// Waits until no report thread is left (its final POST included); false after the time-out.
bool StatWaitForReportThreads(int timeoutMs);
// Back to the program-start state (no running session expected).
void StatResetForTesting();

}  // namespace front
