#include "ui/QtServiceViews.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QThreadPool>

#include "app/AppContext.h"
#include "ui/QtBusyWork.h"

namespace tessera {

void QtLogTextBox::setText(const std::string& text) {
  if (text == m_shown && !m_box->document()->isEmpty()) return;
  m_shown = text;
  QString t = QString::fromStdString(text);
  t.replace("\r\n", "\n");

  QScrollBar* vertical = m_box->verticalScrollBar();
  QScrollBar* horizontal = m_box->horizontalScrollBar();
  const bool atTop = vertical->value() == vertical->minimum();
  // Without wrapping, the vertical position of a plain text box counts
  // lines: its value is the number of the first line in view.
  const int firstLine = vertical->value();
  const QString anchor = m_box->document()->findBlockByNumber(firstLine).text();
  const int sideways = horizontal->value();

  m_box->setPlainText(t);
  horizontal->setValue(sideways);
  if (atTop) {
    vertical->setValue(vertical->minimum());
    return;
  }
  // New lines come in above: the line that was first in view has moved
  // down. Found again, it is put first; else the position stays.
  const QTextDocument* doc = m_box->document();
  for (QTextBlock b = doc->findBlockByNumber(firstLine); b.isValid(); b = b.next()) {
    if (b.text() == anchor) {
      vertical->setValue(b.blockNumber());
      return;
    }
  }
  vertical->setValue(firstLine);
}

KELntSvcWatcher::StatusRunner qtStatusRunner(QObject* window) {
  KELntSvcWatcher::StatusRunner runner;
  runner.now = [](const std::function<std::string()>& ask) {
    std::string answer;
    runBusyOffThread([&] { answer = ask(); });
    return answer;
  };
  QPointer<QObject> guard(window);
  runner.later = [guard](std::function<std::string()> ask,
                         std::function<void(const std::string&)> done) {
    QThreadPool::globalInstance()->start([guard, ask = std::move(ask), done = std::move(done)] {
      std::string answer;
      try {
        answer = ask();
      } catch (const std::exception& e) {
        writeLog(std::string("Asking the service manager failed: ") + e.what(), 1);
        answer = KELntSvcCM::kStatusFailed;
      } catch (...) {
        // A pool thread's edge: nothing may escape it.
        writeLog("Asking the service manager failed: unknown error", 1);
        answer = KELntSvcCM::kStatusFailed;
      }
      // The answer is painted on the window's thread, if the window is
      // still there then.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [guard, done, answer] {
            if (guard) done(answer);
          },
          Qt::QueuedConnection);
    });
  };
  return runner;
}

}  // namespace tessera
