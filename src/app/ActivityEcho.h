#pragma once
// Activity lines echoed to a stream (the command line tool's standard
// output), without a write per line: lines are handed to the stream as they
// come and the stream is flushed at least once a second, at each
// flushActivity() (the engine calls it when a facility ends) and when the
// echo ends. The log file is not affected: it keeps each line written the
// moment it is logged. Each line is shown as one line: its control
// characters escaped as the log writes them (escapedLine).
//
// Thread-safe: lines from several threads arrive whole, each in the order
// its thread appended it.
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "app/OperatorInterfaces.h"

namespace tessera {

class ActivityEcho : public ActivitySink {
 public:
  // `out` must outlive the echo.
  explicit ActivityEcho(std::ostream& out);
  ~ActivityEcho() override;
  ActivityEcho(const ActivityEcho&) = delete;
  ActivityEcho& operator=(const ActivityEcho&) = delete;

  void appendActivity(const std::string& line) override;
  void flushActivity() override;

 private:
  void flusher();

  std::ostream& m_out;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_pending = false;  // lines handed to the stream since its last flush
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace tessera
