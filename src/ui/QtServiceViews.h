#pragma once
// The status label and log text box the service watcher paints, over Qt
// widgets. Colours arrive as RGB values with red in the lowest byte.
#include <QLabel>
#include <QPlainTextEdit>
#include <functional>

#include "service/KELntSvcWatcher.h"
#include "service/ServiceViews.h"

namespace tessera {

class QtStatusLabel : public StatusLabel {
 public:
  explicit QtStatusLabel(QLabel* label) : m_label(label) {}
  void setCaption(const std::string& text) override {
    m_label->setText(QString::fromStdString(text));
    if (m_onCaption) m_onCaption(m_label->text());
  }
  void setBackColour(std::uint32_t rgb) override {
    const int r = rgb & 0xff, g = (rgb >> 8) & 0xff, b = (rgb >> 16) & 0xff;
    m_label->setAutoFillBackground(true);
    m_label->setStyleSheet(QString("background-color: rgb(%1,%2,%3);").arg(r).arg(g).arg(b));
    m_colour = rgb;
  }
  std::uint32_t colour() const { return m_colour; }
  // Called with each new caption (the activity view copies it elsewhere).
  void onCaption(std::function<void(const QString&)> f) { m_onCaption = std::move(f); }

 private:
  QLabel* m_label;
  std::uint32_t m_colour = 0;
  std::function<void(const QString&)> m_onCaption;
};

// The log view's text box. The newest line is first: while the operator
// is at the top the view follows the new lines; scrolled down, the lines
// in view stay in view as new ones arrive above them (and sideways
// scrolling stays too). Unchanged text is not set again.
class QtLogTextBox : public LogTextBox {
 public:
  explicit QtLogTextBox(QPlainTextEdit* box) : m_box(box) {}
  void setText(const std::string& text) override;

 private:
  QPlainTextEdit* m_box;
  std::string m_shown;
};

// The status runner of a service window: `now` asks off the window's
// thread with the busy pointer (the window keeps painting), `later` asks
// on a pool thread and hands the answer back to the window's thread,
// dropped when `window` is gone by then.
KELntSvcWatcher::StatusRunner qtStatusRunner(QObject* window);

}  // namespace tessera
