#pragma once
// Showing help: the program's HTML pages, one per topic (topic + ".html").
//
// ShowHelp looks for the topic's page in the help folder of the program's
// data folder, then beside the executable ("help") and where the pages are
// installed (<prefix>/share/tessera-lims/help). It opens the page in the
// desktop's browser; where no browser can be started (no desktop session,
// no xdg-open) it shows the page in a small viewer window instead. A topic
// without a page shows "Unable to display help".
#include <QDialog>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QTextBrowser;

namespace tessera {

inline constexpr const char* kHelpUnavailable = "Unable to display help";

enum class HelpShown { Browser, Viewer, Missing };

// The folders searched for pages, in order; `firstFolder` (the data
// folder's help) is searched first when not empty.
std::vector<std::filesystem::path> helpFolders(const std::string& firstFolder);

// The page of `topic`, or empty when no folder has it.
std::filesystem::path helpPage(const std::string& topic, const std::string& firstFolder);

// Shows `topic` (see above). `folder` defaults to app().helpFolder.
HelpShown ShowHelp(const std::string& topic, QWidget* owner = nullptr,
                   const std::string& folder = {});

// Replaces how a page is opened in the browser (tests); the function
// answers whether a browser was started. An empty function restores the
// desktop's default handler.
void setHelpBrowserOpener(std::function<bool(const std::filesystem::path& page)> opener);

// The small viewer: the page with working links between pages.
class CommonHelpViewer : public QDialog {
  Q_OBJECT

 public:
  explicit CommonHelpViewer(const std::filesystem::path& page, QWidget* parent = nullptr);
  QTextBrowser* browser() const { return m_browser; }
  // The viewer ShowHelp opened last (null when closed or none).
  static CommonHelpViewer* last();

 private:
  QTextBrowser* m_browser = nullptr;
};

}  // namespace tessera
