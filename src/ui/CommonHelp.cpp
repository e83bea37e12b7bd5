#include "ui/CommonHelp.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

#include "app/AppContext.h"
#include "platform/Help.h"
#include "platform/Process.h"

namespace tessera {

namespace fs = std::filesystem;

namespace {

std::function<bool(const fs::path&)>& browserOpener() {
  static std::function<bool(const fs::path&)> opener;
  return opener;
}

QPointer<CommonHelpViewer>& lastViewer() {
  static QPointer<CommonHelpViewer> viewer;
  return viewer;
}

bool inPath(const std::string& program) {
  const auto path = platform::environmentValue("PATH");
  if (!path) return false;
  std::size_t start = 0;
  while (start <= path->size()) {
    std::size_t end = path->find(':', start);
    if (end == std::string::npos) end = path->size();
    std::error_code ec;
    const fs::path candidate = fs::path(path->substr(start, end - start)) / program;
    if (!candidate.parent_path().empty() && fs::is_regular_file(candidate, ec)) return true;
    start = end + 1;
  }
  return false;
}

std::string& openerProgram() {
  static std::string program;
  return program;
}

QPointer<CommonTextFileViewer>& lastTextViewer() {
  static QPointer<CommonTextFileViewer> viewer;
  return viewer;
}

// Starts xdg-open on `file` (absolute) from a desktop session. False when
// it cannot be started; when it starts but ends with a failure (it found
// no browser or editor: exit status 3 or 4), `fallback` runs later, on this
// thread. xdg-open may wait for the program it starts, so it is not owned
// by a window: it may outlive the window and the program, and it deletes
// itself when it ends.
bool startDesktopOpener(const fs::path& file, std::function<void()> fallback) {
  const std::string& replaced = openerProgram();
  if (replaced.empty()) {
    if (QGuiApplication::platformName() == "offscreen") return false;
    if (!platform::environmentValue("DISPLAY") && !platform::environmentValue("WAYLAND_DISPLAY"))
      return false;
    if (!inPath("xdg-open")) return false;
  }
  auto* opener = new QProcess;
  opener->setProgram(QString::fromStdString(replaced.empty() ? "xdg-open" : replaced));
  opener->setArguments({QString::fromStdString(file.string())});
  opener->setStandardInputFile(QProcess::nullDevice());
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(opener, &QProcess::finished, opener,
                   [opener, fallback = std::move(fallback)](int code, QProcess::ExitStatus how) {
                     if (how != QProcess::NormalExit || code != 0) fallback();
                     opener->deleteLater();
                   });
  opener->start();
  if (!opener->waitForStarted()) {
    delete opener;
    return false;
  }
  return true;
}

void showViewer(const fs::path& page, QWidget* owner) {
  auto* viewer = new CommonHelpViewer(page, owner);
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->show();
  viewer->raise();
  lastViewer() = viewer;
}

// The last `limit` bytes of a file at most, with CR LF read as one line
// end; nullopt when it cannot be read.
std::optional<QString> readTextTail(const fs::path& file, std::uintmax_t limit, bool& cut) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  cut = size > limit;
  if (cut) in.seekg(static_cast<std::streamoff>(size - limit));
  std::string bytes(cut ? limit : size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  QString text = QString::fromUtf8(bytes);
  text.replace("\r\n", "\n");
  return text;
}

// Opens `file` with the test hook or the desktop's opener: true when one
// was started, and `fallback` (which shows the file in a window of the
// program's own) then runs later if the opener fails; false when none
// could be started (the caller shows the file itself).
bool startOpener(const fs::path& file, std::function<void()> fallback) {
  const auto& opener = browserOpener();
  return opener ? opener(file) : startDesktopOpener(file, std::move(fallback));
}

// Shows a text file in the program's own window; false when unreadable.
bool showTextFile(const fs::path& file, QWidget* owner) {
  constexpr std::uintmax_t kShownAtMost = 8u << 20;
  bool cut = false;
  auto text = readTextTail(file, kShownAtMost, cut);
  if (!text) return false;
  if (cut) *text = "(Only the end of the file is shown.)\n" + *text;
  auto* viewer = new CommonTextFileViewer(QString::fromStdString(file.string()), *text, owner);
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->show();
  viewer->raise();
  lastTextViewer() = viewer;
  return true;
}

}  // namespace

std::vector<fs::path> helpFolders(const std::string& firstFolder) {
  std::vector<fs::path> out;
  if (!firstFolder.empty()) out.emplace_back(firstFolder);
  const fs::path exe = platform::executablePath();
  if (!exe.empty()) {
    out.push_back(exe.parent_path() / "help");
    out.push_back(exe.parent_path().parent_path() / "share" / "tessera-lims" / "help");
  }
  return out;
}

fs::path helpPage(const std::string& topic, const std::string& firstFolder) {
  for (const fs::path& folder : helpFolders(firstFolder))
    if (auto page = platform::helpPagePath(folder, topic)) return *page;
  return {};
}

void setHelpBrowserOpener(std::function<bool(const fs::path&)> opener) {
  browserOpener() = std::move(opener);
}

void setDesktopOpenerProgram(const std::string& program) {
  openerProgram() = program;
}

HelpShown ShowHelp(const std::string& topic, QWidget* owner, const std::string& folder) {
  const fs::path page = helpPage(topic, folder.empty() ? app().helpFolder : folder);
  if (page.empty()) {
    msgBox(kHelpUnavailable, kMbOk | kMbIconExclamation);
    return HelpShown::Missing;
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(page, ec);
  QPointer<QWidget> guardedOwner(owner);
  if (startOpener(absolute, [absolute, guardedOwner] { showViewer(absolute, guardedOwner); }))
    return HelpShown::Browser;
  showViewer(absolute, owner);
  return HelpShown::Viewer;
}

bool OpenTextFile(const fs::path& file, QWidget* owner) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  if (ec || !fs::is_regular_file(absolute, ec)) return false;
  std::ifstream probe(absolute, std::ios::binary);
  if (!probe) return false;
  probe.close();
  QPointer<QWidget> guardedOwner(owner);
  if (startOpener(absolute, [absolute, guardedOwner] { showTextFile(absolute, guardedOwner); }))
    return true;
  return showTextFile(absolute, owner);
}

CommonHelpViewer::CommonHelpViewer(const fs::path& page, QWidget* parent) : QDialog(parent) {
  setObjectName("CommonHelpViewer");
  resize(760, 560);
  auto* layout = new QVBoxLayout(this);
  m_browser = new QTextBrowser(this);
  m_browser->setObjectName("txtHelp");
  // Links between pages open here; links to the web go to no browser.
  m_browser->setOpenExternalLinks(false);
  m_browser->setSource(QUrl::fromLocalFile(QString::fromStdString(page.string())));
  layout->addWidget(m_browser, 1);
  auto* close = new QPushButton("&Close", this);
  close->setObjectName("btnClose");
  layout->addWidget(close, 0, Qt::AlignRight);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  auto updateTitle = [this] { setWindowTitle("Help - " + m_browser->documentTitle()); };
  connect(m_browser, &QTextBrowser::sourceChanged, this, updateTitle);
  updateTitle();
}

CommonHelpViewer* CommonHelpViewer::last() {
  return lastViewer().data();
}

CommonTextFileViewer::CommonTextFileViewer(const QString& title, const QString& text,
                                           QWidget* parent)
    : QDialog(parent) {
  setObjectName("CommonTextFileViewer");
  setWindowTitle(title);
  resize(900, 600);
  auto* layout = new QVBoxLayout(this);
  m_text = new QPlainTextEdit(this);
  m_text->setObjectName("txtFile");
  m_text->setReadOnly(true);
  m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_text->setPlainText(text);
  layout->addWidget(m_text, 1);
  auto* close = new QPushButton("&Close", this);
  close->setObjectName("btnClose");
  layout->addWidget(close, 0, Qt::AlignRight);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
}

QString CommonTextFileViewer::text() const {
  return m_text->toPlainText();
}

CommonTextFileViewer* CommonTextFileViewer::last() {
  return lastTextViewer().data();
}

}  // namespace tessera
