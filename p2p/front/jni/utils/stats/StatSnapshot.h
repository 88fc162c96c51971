#pragma once
// One snapshot of the front client's real-time report counters. The process keeps two: the
// current one that every counting operation changes and the baseline of the last report.
// Every member is an atomic so counting from many threads needs no lock.
//
// The lists below are the single place that names the counters; each entry is
// X(report key, member). The key doubles as the suffix of its counting operation.

#include <atomic>
#include <cstdint>

// Byte amounts (64-bit floats holding whole numbers), reported as deltas, `StatAdd_<key>`.
#define FRONT_STAT_BYTES(X)                                                                       \
  X(cdb, cdb) X(tdb, tdb) X(pdb, pdb) X(ub, ub) X(fifo, fifo) X(pvb, pvb) X(cdnP2pDup, cdnP2pDup) \
  X(cdn3rdDup, cdn3rdDup) X(3rdP2pDup, thirdP2pDup) X(3rdCdnDup, thirdCdnDup)                     \
  X(p2pCdnDup, p2pCdnDup) X(p2p3rdDup, p2p3rdDup) X(incompleteP2P, incompleteP2P)                 \
  X(incompleteP2PBeginContinuous, incompleteP2PBeginContinuous) X(xcdb, xcdb) X(xfifo, xfifo)

// Single events reported as deltas, `StatInc_<key>`. The stall counters (cardCounts and the
// per-type ones) are here too; the report turns them into freeze buckets.
#define FRONT_STAT_EVENTS(X)                                                                              \
  X(fifo_cr, fifo_cr) X(play_fsd, play_fsd) X(write_fi, write_fi) X(write_se, write_se)                   \
  X(write_fo, write_fo) X(write_si, write_si) X(flvVon, flvVon) X(tsVon, tsVon) X(directVon, directVon)   \
  X(cardCounts, cardCounts) X(nFlvCard, nFlvCard) X(nTsCard, nTsCard) X(nDirectCard, nDirectCard)         \
  X(play_pc, play_pc) X(flvCard, flvCard) X(tsCard, tsCard) X(directCard, directCard)                     \
  X(play_cpnull, play_cpnull) X(play_blk, play_blk) X(confSuc, confSuc) X(confErr, confErr)               \
  X(confFail, confFail) X(stun, stun) X(stunConn, stunConn) X(selfInvalid, selfInvalid) X(join, join)     \
  X(joinSuc, joinSuc) X(getPeer, getPeer) X(recvAnnoun, recvAnnoun) X(wifi, wifi) X(3g, threeG)           \
  X(uncertain, uncertain) X(flv, flv) X(m3u8, m3u8) X(direct, direct) X(chcdn, chcdn)                     \
  X(chcdnonce, chcdnonce) X(fhchcdn, fhchcdn) X(chcdnlast, chcdnlast) X(chcdnmid, chcdnmid)               \
  X(cpFailedSwitch, cpFailedSwitch) X(timeoutSwitch, timeoutSwitch) X(cardLongSwitch, cardLongSwitch)     \
  X(m3u8FailedSwitchAtStart, m3u8FailedSwitchAtStart) X(m3u8NotUpdateSwitch, m3u8NotUpdateSwitch)         \
  X(m3u8ExcepSwitch, m3u8ExcepSwitch) X(tsFailedSwitch, tsFailedSwitch)                                   \
  X(startFailedSwitch, startFailedSwitch) X(FlvCDNRequestCount, FlvCDNRequestCount)                       \
  X(FlvCDNReceiveCount, FlvCDNReceiveCount) X(FlvCDNDataVerifySucCount, FlvCDNDataVerifySucCount)         \
  X(FlvCDNLenVerifyFailCount, FlvCDNLenVerifyFailCount)                                                   \
  X(FlvCDNDataVerifyFailCount, FlvCDNDataVerifyFailCount) X(FlvCDNEmptyDataCount, FlvCDNEmptyDataCount)   \
  X(FlvCDNEndDataCount, FlvCDNEndDataCount) X(FlvP2pCDNCount, FlvP2pCDNCount)                             \
  X(FlvP2pCDNLenVerifySucCount, FlvP2pCDNLenVerifySucCount)                                               \
  X(FlvP2pCDNLenVerifyFailCount, FlvP2pCDNLenVerifyFailCount) X(FlvP2pReceiveCount, FlvP2pReceiveCount)   \
  X(FlvP2pLenVerifyFailCount, FlvP2pLenVerifyFailCount)                                                   \
  X(FlvP2pDataVerifyFailCount, FlvP2pDataVerifyFailCount) X(FlvCDNErrorCount, FlvCDNErrorCount)           \
  X(FlvCDNTimeoutCount, FlvCDNTimeoutCount) X(FlvP2pToRangeCDNToCDNCount, FlvP2pToRangeCDNToCDNCount)     \
  X(FlvCDNError0Count, FlvCDNError0Count) X(FlvCDNError1Count, FlvCDNError1Count)                         \
  X(FlvCDNError2Count, FlvCDNError2Count) X(FlvCDNError3Count, FlvCDNError3Count)                         \
  X(FlvCDNError4Count, FlvCDNError4Count) X(FlvCDNError5Count, FlvCDNError5Count)                         \
  X(FlvCDNError6Count, FlvCDNError6Count) X(FlvCDNErrorxCount, FlvCDNErrorxCount)

// Events marked with the milliseconds since the statistics started, `StatMark_<key>`:
// X(count key, count member, time key).
#define FRONT_STAT_MARKS(X) \
  X(play_cp, play_cp, cpt) X(play_fh, play_fh, fht) X(play_fd, play_fd, fdt) X(play_sd, play_sd, sdt) \
  X(conf, conf, conft) X(rock, rock, rockt)

namespace front {

struct StatSnapshot {
#define FRONT_STAT_DOUBLE_MEMBER(key, member) std::atomic<double> member{0};
#define FRONT_STAT_INT_MEMBER(key, member) std::atomic<int32_t> member{0};
#define FRONT_STAT_MARK_MEMBERS(key, member, timeKey) \
  std::atomic<int32_t> member{0};                     \
  std::atomic<double> timeKey{0};
  FRONT_STAT_BYTES(FRONT_STAT_DOUBLE_MEMBER)
  FRONT_STAT_EVENTS(FRONT_STAT_INT_MEMBER)
  FRONT_STAT_MARKS(FRONT_STAT_MARK_MEMBERS)
#undef FRONT_STAT_DOUBLE_MEMBER
#undef FRONT_STAT_INT_MEMBER
#undef FRONT_STAT_MARK_MEMBERS

  std::atomic<double> peerNum{0};            // absolute, back to 0 after each report
  std::atomic<int32_t> conn{0};              // absolute; peers in the UDP peer list
  std::atomic<int32_t> flvCDNRecveiveTime{0};  // absolute; ms summed over CDN piece requests
  std::atomic<double> startTime{0};          // seconds since 1970
  std::atomic<double> reportTime{0};
  std::atomic<int32_t> playerState{0};       // 4 after the first video output, 5 once stopped
  std::atomic<int32_t> play_vo{0};
  std::atomic<double> vot{0};
  std::atomic<double> real_vot{0};
  std::atomic<int32_t> closeCount{0};        // never a key itself
  std::atomic<double> clt{0};
  std::atomic<int32_t> m3u8FailedSwitch{0};
  std::atomic<int32_t> real_cl{0};
  std::atomic<double> real_clt{0};
  std::atomic<double> realStart{0};

  // Every member to 0, then both times to `at`.
  void reset(double at);
  // Counters and time members from `from`; the members that matter only in the current
  // snapshot (conn, flvCDNRecveiveTime, player state, real start) stay.
  void copyFrom(const StatSnapshot& from);
};

}  // namespace front
