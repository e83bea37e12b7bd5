#pragma once
// Runs a piece of window work on the window's thread and waits for it.
//
// The window runs imports on a thread of their own; whatever such a run
// shows (message boxes, the date range dialog, the variable picker) must be
// made and shown on the window's thread. onUiThread(work) runs `work` at
// once when called there, and otherwise hands it to the window's thread and
// blocks until it is done, returning its result. An exception it throws
// reaches the caller.
//
// The window's thread must not be waiting for the calling thread meanwhile
// (it runs its event loop during a run, so it is not).
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tessera {

inline bool onWindowThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

template <class Work>
auto onUiThread(Work&& work) -> std::invoke_result_t<Work&> {
  using Result = std::invoke_result_t<Work&>;
  if (onWindowThread()) return work();
  std::exception_ptr failure;
  if constexpr (std::is_void_v<Result>) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          try {
            work();
          } catch (...) {
            failure = std::current_exception();
          }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<Result> result;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
          try {
            result.emplace(work());
          } catch (...) {
            failure = std::current_exception();
          }
        },
        Qt::BlockingQueuedConnection);
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
}

}  // namespace tessera
