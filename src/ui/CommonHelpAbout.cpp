/*
 * Builds the About dialog: selectable labels for the product, version and interface type above a
 * read-only table of the libraries the program uses, with their licences. The version line comes
 * from ApplicationFacts, and the table is HTML built from a fixed list. The Qt version shown is
 * the one loaded at run time, which can differ from the one the program was built against.
 */
#include "ui/CommonHelpAbout.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtGlobal>

#include "app/ProgramEntryPoint.h"

namespace tessera {

namespace {

// One row of the licence table. All three strings are plain text, escaped when the HTML is built.
struct Library {
  const char* name;
  const char* use;
  const char* licence;
};

// What the program links or loads at run time (Debian packages).
const Library kLibraries[] = {
    {"Qt 6 (qt6-base)", "the window", "GNU LGPL 3"},
    {"unixODBC", "database access", "GNU LGPL 2.1"},
    {"psqlODBC (odbc-postgresql)", "PostgreSQL driver", "GNU LGPL 2"},
    {"FreeTDS (tdsodbc)", "SQL Server driver", "GNU LGPL 2"},
    {"SQLite ODBC (libsqliteodbc)", "SQLite driver", "BSD-style"},
    {"MDB Tools (odbc-mdbtools)", "Access driver", "GNU LGPL 2"},
    {"pugixml", "configuration file", "MIT"},
    {"libcurl", "cloud upload", "curl licence (MIT/X style)"},
    {"OpenSSL 3", "encryption, TLS", "Apache License 2.0"},
    {"libzip", "definition packages", "BSD 3-clause"},
    {"nlohmann/json", "cloud messages", "MIT"},
    {"{fmt}", "text formatting", "MIT"},
    {"CLI11", "command line", "BSD 3-clause"},
};

}  // namespace

// Joins the version string and the build id into one line, for example "Version 8.0.2 (Build
// I...)". It is static so the same text can be produced without opening the dialog.
QString CommonHelpAbout::versionText() {
  return QString("Version %1 (Build %2)")
      .arg(QString::fromStdString(ApplicationFacts::version()), ApplicationFacts::buildId());
}

CommonHelpAbout::CommonHelpAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("CommonHelpAbout");
  setWindowTitle("About Norvik Tessera Interface");
  resize(560, 480);
  auto* layout = new QVBoxLayout(this);

  m_product = new QLabel(
      QString("<b>M%1 %2</b>").arg(ApplicationFacts::kProductName, ApplicationFacts::kComments),
      this);
  m_product->setObjectName("lblProduct");
  m_version = new QLabel(versionText(), this);
  m_version->setObjectName("lblVersion");
  m_type = new QLabel(QString("Interface type %1").arg(ApplicationFacts::kProductName), this);
  m_type->setObjectName("lblInterfaceType");
  // All three labels can be selected with the mouse, so the version can be copied out. They are
  // stacked in the order given here.
  for (QLabel* l : {m_product, m_version, m_type}) {
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(l);
  }

  QString html =
      "<p>tessera-lims uses these libraries, each under its own licence. The full licence texts "
      "are installed with each package in /usr/share/doc/&lt;package&gt;/copyright.</p>"
      "<table><tr><th align='left'>Library</th><th align='left'>Used for</th>"
      "<th align='left'>Licence</th></tr>";
  // Each field is HTML-escaped, so a name with characters such as "<" or "&" shows as written
  // instead of breaking the table.
  for (const Library& l : kLibraries)
    html += QString("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                .arg(QString(l.name).toHtmlEscaped(), QString(l.use).toHtmlEscaped(),
                     QString(l.licence).toHtmlEscaped());
  html += QString("</table><p>Qt version at run time: %1</p>").arg(qVersion());
  m_licences = new QTextBrowser(this);
  m_licences->setObjectName("txtLicences");
  m_licences->setHtml(html);
  // The stretch factor 1 gives the licence browser all the spare height when the dialog is
  // resized.
  layout->addWidget(m_licences, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace tessera
