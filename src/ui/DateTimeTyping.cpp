#include "ui/DateTimeTyping.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>

namespace tessera {

namespace {

class DateTyping : public QObject {
 public:
  explicit DateTyping(QDateTimeEdit* edit) : QObject(edit), m_edit(edit) {
    edit->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_edit) return false;
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::MouseButtonRelease:
        // After the field's own handling has placed the cursor.
        m_typedIn = -1;
        QTimer::singleShot(0, this, [this] { selectCurrentSection(); });
        break;
      case QEvent::KeyPress: {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() != 1 || !text[0].isPrint()) {
          m_typedIn = -1;
          break;
        }
        if (text[0].isDigit()) {
          m_typedIn = m_edit->currentSectionIndex();
          break;
        }
        // A separator: when the digits just typed completed their section
        // and the field moved on by itself, this separator is already done.
        // Otherwise any separator ("/", "-", ".", ":", a blank) moves to the
        // next section, whichever the display format uses.
        const bool movedOn = m_typedIn >= 0 && m_typedIn != m_edit->currentSectionIndex();
        m_typedIn = -1;
        if (movedOn) return true;
        if (text[0].isLetter()) break;  // AM/PM and month names stay the field's
        const int next = m_edit->currentSectionIndex() + 1;
        if (next < m_edit->sectionCount()) {
          m_edit->setCurrentSectionIndex(next);
          m_edit->setSelectedSection(m_edit->sectionAt(next));
        }
        return true;
      }
      default:
        break;
    }
    return false;
  }

 private:
  void selectCurrentSection() {
    if (!m_edit->hasFocus()) return;
    const int index = std::max(0, m_edit->currentSectionIndex());
    m_edit->setCurrentSectionIndex(index);
    m_edit->setSelectedSection(m_edit->sectionAt(index));
  }

  QDateTimeEdit* m_edit;
  // The section the last digit went into; -1 after anything else.
  int m_typedIn = -1;
};

}  // namespace

void enableDateTyping(QDateTimeEdit* edit) {
  if (edit) new DateTyping(edit);
}

}  // namespace tessera
