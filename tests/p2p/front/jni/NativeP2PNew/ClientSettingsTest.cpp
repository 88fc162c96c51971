#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/ClientSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "p2p/front/jni/utils/P2PLog.h"

namespace front {
namespace {

TEST(ClientSettings, DefaultsWidthsCookieAndNetworkState) {
  ClientSettings::resetForTesting();
  EXPECT_EQ(ClientSettings::platform(), "IOS");
  EXPECT_EQ(ClientSettings::playerName(), "iosPlayer");
  EXPECT_EQ(ClientSettings::headDeviceName(), "unKnowIOS");
  EXPECT_EQ(ClientSettings::clientId(), "");
  EXPECT_EQ(ClientSettings::networkState(), 2);
  EXPECT_EQ(ClientSettings::stopFlag().load(), 0);

  // Texts are cut to their width less the NUL.
  ClientSettings::setPlatform(std::string(100, 'p'));
  EXPECT_EQ(ClientSettings::platform(), std::string(29, 'p'));
  ClientSettings::setDevice(std::string(40, 'd'));
  EXPECT_EQ(ClientSettings::device().size(), 31u);

  std::string fixed = ClientSettings::fixedCookieText();
  EXPECT_EQ(fixed.size(), 453u);
  EXPECT_EQ(fixed.find('\n'), std::string::npos);
  EXPECT_EQ(ClientSettings::cookieHeader(), fixed);
  ClientSettings::setDebug(true);
  EXPECT_EQ(ClientSettings::cookieHeader(), fixed + "; debug=110\r\n");

  ClientSettings::setWifiState(true);
  EXPECT_EQ(ClientSettings::networkState(), 0);
  ClientSettings::setWifiState(false);
  EXPECT_EQ(ClientSettings::networkState(), 1);
  ClientSettings::resetForTesting();
}

TEST(P2PLog, LineFormatUsesTheRepositoryPath) {
  std::vector<std::string> lines;
  setLogSink([&](const std::string& l) { lines.push_back(l); });
  P2PLOG("cDispatchStatusEvent %d", 105);
  int line = __LINE__ - 1;
  setLogSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "FILE: " + std::string(repoPath(__FILE__)) + ", LINE: " + std::to_string(line) +
                          "  P2PLOGT:cDispatchStatusEvent 105");
  EXPECT_STREQ(repoPath("/work/x/p2p/front/jni/global/P2PSession.cpp"), "p2p/front/jni/global/P2PSession.cpp");
}

// Standard output is the user's terminal (and korvel-frontnode's report lines): a log line
// without a sink goes nowhere, and one with a sink only there.
TEST(P2PLog, NothingReachesStandardOutput) {
  char path[] = "/tmp/p2plog-stdout-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  std::fflush(stdout);
  int saved = dup(1);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(file, 1), 1);
  setLogSink(nullptr);
  P2PLOG("closeP2P");
  std::vector<std::string> lines;
  setLogSink([&](const std::string& l) { lines.push_back(l); });
  P2PLOG("createP2P");
  setLogSink(nullptr);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  off_t size = lseek(file, 0, SEEK_END);
  close(file);
  unlink(path);
  EXPECT_EQ(size, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("P2PLOGT:createP2P"), std::string::npos);
}

}  // namespace
}  // namespace front
