#pragma once
// A running stream source of a session (FLV live source, TS live source or outside playlist
// stream), as the session holds it: destroying it stops its threads.

namespace front {

class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // The source's pipe writer: seconds of stream written, and that minus 2 s (never negative).
  virtual double playTime() const { return 0.0; }
  virtual double currentPlayTime() const { return 0.0; }
};

}  // namespace front
