#pragma once
// Showing help: the program's HTML pages, one per topic (topic + ".html").
//
// ShowHelp looks for the topic's page in the help folder of the program's
// data folder, then beside the executable ("help") and where the pages are
// installed (<prefix>/share/tessera-lims/help, /usr/share/tessera-lims/help
// for the package). It opens the page in the desktop's browser; where no
// browser can be started (no desktop session, no xdg-open) or the opener
// ends with a failure (xdg-open finds no browser), it shows the page in a
// small viewer window instead. A topic without a page shows "Unable to
// display help".
//
// OpenTextFile opens a text file (the service's log) the same way: with
// the desktop's handler, else in a read-only text window.
#include <QDialog>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QPlainTextEdit;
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

// Replaces the desktop's opener program xdg-open (tests): `program` runs
// with the file as its one argument, from any session, and its failure
// shows the file in the program's own window as xdg-open's does. Empty
// restores xdg-open.
void setDesktopOpenerProgram(const std::string& program);

// Opens the text file `file` (which must exist) with the desktop's handler
// (the same opener as help pages), else in a read-only text window; false
// when the file cannot be read. Files larger than a few megabytes show
// their end in the text window.
bool OpenTextFile(const std::filesystem::path& file, QWidget* owner = nullptr);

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

// The read-only window OpenTextFile shows a file in.
class CommonTextFileViewer : public QDialog {
  Q_OBJECT

 public:
  CommonTextFileViewer(const QString& title, const QString& text, QWidget* parent = nullptr);
  QString text() const;
  // The window OpenTextFile opened last (null when closed or none).
  static CommonTextFileViewer* last();

 private:
  QPlainTextEdit* m_text = nullptr;
};

}  // namespace tessera
