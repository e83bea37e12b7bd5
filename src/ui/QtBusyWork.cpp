#include "ui/QtBusyWork.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "app/KELmsgBoxHandler.h"

namespace tessera {

namespace {

// Activity lines from any thread, kept in order until they can be shown.
class GatheringSink : public ActivitySink {
 public:
  void appendActivity(const std::string& line) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(line);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::move(m_lines);
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

}  // namespace

void runBusyOffThread(const std::function<void()>& work) {
  std::exception_ptr failure;
  std::unique_ptr<QThread> thread(QThread::create([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  }));
  QEventLoop loop;
  // Queued to this thread: the loop ends even when the work is done before
  // it starts running.
  QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit,
                   Qt::QueuedConnection);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  thread->start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  thread->wait();
  QApplication::restoreOverrideCursor();
  if (failure) std::rethrow_exception(failure);
}

void runEngineWorkOffThread(const std::function<void()>& work, const OffThreadWaiter& waiter) {
  AppContext& a = app();
  ActivitySink* const list = a.activity;
  EventPump* const pump = a.eventPump;
  GatheringSink gathered;
  std::vector<MessageBoxRequest> boxes;
  // Only a window sink is replaced; without one there is nothing to keep
  // off the window's thread.
  if (list) a.activity = &gathered;
  a.eventPump = nullptr;
  struct Restore {
    AppContext& a;
    ActivitySink* list;
    EventPump* pump;
    ~Restore() {
      a.activity = list;
      a.eventPump = pump;
    }
  };
  std::exception_ptr failure;
  {
    Restore restore{a, list, pump};
    try {
      waiter([&] {
        KELmsgBoxHandler::collectOnThisThread(&boxes);
        // Collecting ends with the work, however it ends.
        struct StopCollecting {
          ~StopCollecting() { KELmsgBoxHandler::collectOnThisThread(nullptr); }
        } stop;
        work();
      });
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (list)
    for (const std::string& line : gathered.take()) list->appendActivity(line);
  for (const auto& b : boxes) msgBox(b.prompt, b.buttons, b.title.value_or(std::string()));
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tessera
