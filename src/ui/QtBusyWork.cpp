#include "ui/QtBusyWork.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <exception>
#include <memory>

namespace tessera {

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

}  // namespace tessera
