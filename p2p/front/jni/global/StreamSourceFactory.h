#pragma once
// How a session makes the source of the stream it chose. The entry class supplies the real
// one; a null source means it could not be started, and the session tries another stream.

#include <memory>
#include <string>

#include "p2p/front/jni/utils/sources/StreamSource.h"

namespace front {

class ChannelPlayInfoManager;

class StreamSourceFactory {
 public:
  virtual ~StreamSourceFactory() = default;
  // Type 1: the FLV live source with the configuration URL, the play information and the pipe.
  virtual std::unique_ptr<StreamSource> createFlv(const std::string& confUrl,
                                                  std::shared_ptr<ChannelPlayInfoManager> playInfo, int pipeFd) {
    (void)confUrl, (void)playInfo, (void)pipeFd;
    return nullptr;
  }
  // Type 2: the TS live source, its thread started.
  virtual std::unique_ptr<StreamSource> createTs(std::shared_ptr<ChannelPlayInfoManager> playInfo, int pipeFd,
                                                 const std::string& userAgent) {
    (void)playInfo, (void)pipeFd, (void)userAgent;
    return nullptr;
  }
  // Type 3: the outside playlist stream from its stream-information URL (the chosen ssrc), its
  // pipe pump started; null when its start failed.
  virtual std::unique_ptr<StreamSource> createExternal(const std::string& infoUrl, int pipeFd,
                                                       const std::string& userAgent) {
    (void)infoUrl, (void)pipeFd, (void)userAgent;
    return nullptr;
  }
};

}  // namespace front
