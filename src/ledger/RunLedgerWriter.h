#pragma once
// The run ledger's writer thread, for the files of RunLedger only
// (RunLedger.cpp gathers and posts the jobs, RunLedgerWriter.cpp runs them).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "ledger/RunLedger.h"

namespace tessera::ledger {

// The thread that talks to the file: it runs the jobs it is given one after
// the other, on a connection of its own. The first job that fails closes
// the connection (rolling back the open transaction) and every later job
// is dropped; the failure waits in `error` for the import's thread to log
// it.
class RunLedger::Writer {
 public:
  using Job = std::function<void(Writer&)>;

  Writer();
  ~Writer();

  // Never throws: a job that cannot be queued fails the ledger.
  void post(const char* what, Job job) noexcept;
  void waitIdle();
  bool failed() const { return m_failed; }
  std::string error() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
  }

  // For the jobs, on the writer's thread only.
  db::Connection& cnn() {
    if (!m_cnn) throw std::runtime_error("the ledger is not open");
    return *m_cnn;
  }
  std::unique_ptr<db::Connection> m_cnn;
  std::int64_t runId = 0;
  std::int64_t facilityRows = 0;  // of the run
  // The facility whose transaction is open ("" when none): a facility
  // imported alone writes its values as they come, in its transaction.
  std::string transactionOf;
  // Rows the file would not take, described, until the import's thread
  // logs them.
  std::vector<std::string>* leftOut() { return &m_leftOut; }
  std::vector<std::string> takeLeftOut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_leftOutTaken, {});
  }

 private:
  void run();
  void fail(const char* what, const std::string& error);

  std::mutex m_mutex;
  std::condition_variable m_wake, m_idle;
  std::deque<std::pair<const char*, Job>> m_jobs;
  bool m_busy = false, m_stop = false;
  std::atomic<bool> m_failed{false};
  std::string m_error;
  std::vector<std::string> m_leftOut;       // the writer's thread's
  std::vector<std::string> m_leftOutTaken;  // under m_mutex
  std::thread m_thread;                     // last: started when the rest is ready
};

}  // namespace tessera::ledger
