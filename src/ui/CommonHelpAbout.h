#pragma once
// The About box: product name, version (Major.Minor.Revision, which the
// collector's version check compares, with the build after it), the
// interface type number, and the libraries the program uses with their
// licences.
#include <QDialog>
#include <QString>

class QLabel;
class QTextBrowser;

namespace tessera {

class CommonHelpAbout : public QDialog {
  Q_OBJECT

 public:
  explicit CommonHelpAbout(QWidget* parent = nullptr);

  QLabel* lblProduct() const { return m_product; }
  QLabel* lblVersion() const { return m_version; }
  QLabel* lblInterfaceType() const { return m_type; }
  QTextBrowser* txtLicences() const { return m_licences; }

  // The version line: "Version 8.0.2 (Build I...)".
  static QString versionText();

 private:
  QLabel* m_product = nullptr;
  QLabel* m_version = nullptr;
  QLabel* m_type = nullptr;
  QTextBrowser* m_licences = nullptr;
};

}  // namespace tessera
