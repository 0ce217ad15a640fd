#pragma once

#include "platform/types.h"

#include <algorithm>
#include <string>

// What the device thread sleeps for between two rounds of work.
enum class SinkWait {
  Command, // only a Wake (nothing to write, or paused)
  Room,    // room for a period of frames, or a Wake
  Empty,   // everything written has been heard, or a Wake
};

// The operations the wave output device needs of a sound output: one PCM
// stream of interleaved frames. Every call but Wake comes from the device's
// own thread; none of them blocks except Wait. Frame counts are frames of the
// opened format; negative results are -errno.
class CWaveSink {
public:
  virtual ~CWaveSink() = default;

  // Opens the stream for a format the device has checked it can describe.
  [[nodiscard]] virtual bool Open(const PcmFormat& format) = 0;
  // Frames that can be written now.
  virtual long Avail() = 0;
  // Takes up to count frames; returns the frames taken.
  virtual long Write(const char* frames, unsigned long count) = 0;
  // Frames written that have not been heard yet.
  virtual long Delay() = 0;
  // Takes back up to count of the newest frames written and not heard yet,
  // so that others can be written in their place; returns the frames taken
  // back, 0 where the output cannot take any back.
  virtual long Rewind(unsigned long count) = 0;
  // Starts a stream that holds frames and has not started; 0 otherwise.
  virtual int Start() = 0;
  // Pauses (or resumes) a running stream where it is; -ENOSYS when the
  // output cannot pause, 0 when nothing plays.
  virtual int Pause(bool pause) = 0;
  // Stops at once, discards what was not heard, ready for new frames.
  virtual int Drop() = 0;
  // Brings the stream back after an underrun or a suspend; 0 when it did.
  virtual int Recover(int error) = 0;
  virtual void Wait(SinkWait what) = 0;
  // As Wait, ending after `milliseconds` at the latest (-1: no bound): the
  // device's next notice is due then. Outputs that wake for every period
  // keep to Wait.
  virtual void WaitAtMost(SinkWait what, int /*milliseconds*/) { Wait(what); }
  // Ends the current or the next Wait; callable from any thread.
  virtual void Wake() = 0;
  virtual void Close() = 0;

  // Every call may return -ENOTCONN: the sound server went away. The device
  // then asks Reconnect, waiting between tries (bounded in time), and writes
  // again from the first frame not heard.
  // Connects again with the format of Open, to a server that may have been
  // restarted: 0 once the stream takes frames again (empty, not started),
  // -ENOTCONN while no server answers, another -errno when it cannot come back.
  virtual int Reconnect() = 0;
  // Sleeps up to `milliseconds`, or until Wake.
  virtual void WaitFor(int milliseconds) = 0;
  // The output's name for messages and the status line: "PipeWire",
  // "PulseAudio", "ALSA default", "ALSA hw:0"...
  [[nodiscard]] virtual std::string Name() const = 0;
  // What plays, for the server's mixers; outputs without such a name ignore it.
  virtual void SetMediaName(const std::string& /*name*/) {}

protected:
  CWaveSink() = default;
  CWaveSink(const CWaveSink&) = delete;
  CWaveSink& operator=(const CWaveSink&) = delete;
};

// The sooner of two time-outs in milliseconds, -1 standing for none.
[[nodiscard]] inline int SoonerTimeout(int a, int b) {
  if (a < 0)
    return b;
  return b < 0 ? a : std::min(a, b);
}
