#include "ui/CommonHelp.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <system_error>

#include "app/AppContext.h"
#include "platform/Help.h"
#include "platform/Process.h"
#include "platform/Shell.h"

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

// A browser can be started only from a desktop session with xdg-open.
bool openInDesktopBrowser(const fs::path& page) {
  if (QGuiApplication::platformName() == "offscreen") return false;
  if (!platform::environmentValue("DISPLAY") && !platform::environmentValue("WAYLAND_DISPLAY"))
    return false;
  if (!inPath("xdg-open")) return false;
  return platform::openWithDefaultHandler(page.string());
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

HelpShown ShowHelp(const std::string& topic, QWidget* owner, const std::string& folder) {
  const fs::path page = helpPage(topic, folder.empty() ? app().helpFolder : folder);
  if (page.empty()) {
    msgBox(kHelpUnavailable, kMbOk | kMbIconExclamation);
    return HelpShown::Missing;
  }
  std::error_code ec;
  const fs::path absolute = fs::absolute(page, ec);
  const auto& opener = browserOpener();
  if (opener ? opener(absolute) : openInDesktopBrowser(absolute)) return HelpShown::Browser;
  auto* viewer = new CommonHelpViewer(absolute, owner);
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->show();
  lastViewer() = viewer;
  return HelpShown::Viewer;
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

}  // namespace tessera
