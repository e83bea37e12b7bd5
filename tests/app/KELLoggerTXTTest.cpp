#include "app/KELLoggerTXT.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "AppTestSupport.h"
#include "common/Clock.h"
#include "common/DateTime.h"
#include "common/Text.h"

#include <sys/stat.h>

namespace tessera {
namespace {

using namespace tessera::testing;

class LoggerTest : public ::testing::Test {
 protected:
  LoggerTest() {
    log.setLogPath((dir.path() / "log").string());
    log.setBufferLength(1);
    log.setEnabled(true);
  }
  fs::path logDir() const { return dir.path() / "log"; }
  std::vector<std::string> messages() { return logMessages(log.currentFileName()); }

  TempDir dir;
  KELLoggerTXT log;
};

TEST_F(LoggerTest, LevelsAreBoundedAndFilteredByVerbosity) {
  struct Case {
    int verbosity, level;
    bool written;
  } cases[] = {
      {2, 3, false}, {2, 2, true},   {0, 0, true},  {0, -1, true},
      {9, 12, true}, {8, 12, false}, {0, 1, false}, {9, 9, true},
  };
  ScopedFixedClock clock(dt::fromParts(2026, 12, 7, 10, 0, 0));
  for (const Case& c : cases) {
    log.setVerbosity(static_cast<std::int16_t>(c.verbosity));
    std::string text = "v" + std::to_string(c.verbosity) + " l" + std::to_string(c.level);
    log.WriteLog(text, c.level);
    auto lines = messages();
    bool found = std::find(lines.begin(), lines.end(), text) != lines.end();
    EXPECT_EQ(found, c.written) << text;
  }
}

TEST_F(LoggerTest, FileNameAndLineFormat) {
  ScopedFixedClock clock(dt::fromParts(2026, 12, 7, 23, 45, 1));
  log.setPrefix("pre_");
  log.setPostfix("_interactive");
  log.WriteLog("Removed 3 logs.", 0);
  EXPECT_EQ(fs::path(log.currentFileName()).filename().string(),
            "pre_12_07_2026__23_45_01_interactive.log");
  EXPECT_EQ(fs::path(log.currentFileName()).parent_path(), logDir());
  EXPECT_EQ(readFile(log.currentFileName()), "23:45:01 : Removed 3 logs.\r\n");
}

// Logs are for the owner and the group that watches the service: the
// folder the writer creates is 0750 and each file 0640, whatever the umask
// allows; a link planted at a log's name is not followed.
TEST_F(LoggerTest, FilesAndFolderAreForOwnerAndGroupOnly) {
  const mode_t old = umask(0);
  KELLoggerTXT fresh;
  fresh.setLogPath((dir.path() / "fresh" / "log").string());
  fresh.setHandleFilePath((dir.path() / "fresh" / "t.log_handle").string());
  fresh.setLogHandleAssertion(true);
  fresh.setBufferLength(1);
  fresh.setEnabled(true);
  fresh.WriteLog("first", 0);
  umask(old);
  using P = fs::perms;
  EXPECT_EQ(fs::status(dir.path() / "fresh" / "log").permissions(),
            P::owner_all | P::group_read | P::group_exec);
  EXPECT_EQ(fs::status(fresh.currentFileName()).permissions(),
            P::owner_read | P::owner_write | P::group_read);
  EXPECT_EQ(fs::status(dir.path() / "fresh" / "t.log_handle").permissions(),
            P::owner_read | P::owner_write | P::group_read);

  ScopedFixedClock clock(dt::fromParts(2026, 12, 7, 9, 0, 0));
  const fs::path victim = dir.path() / "victim.txt";
  writeFile(victim, "keep");
  fs::create_symlink(victim, logDir() / "12_07_2026__09_00_00.log");
  log.WriteLog("into the link?", 0);
  EXPECT_EQ(readFile(victim), "keep");
}

TEST_F(LoggerTest, NothingIsOpenedWhileDisabled) {
  log.setEnabled(false);
  log.WriteLog("hidden", 0);
  EXPECT_FALSE(log.isOpen());
  EXPECT_TRUE(filesIn(logDir()).empty());
}

TEST_F(LoggerTest, EachLineIsOnDiskAtOnce) {
  ScopedFixedClock clock(dt::fromParts(2026, 12, 7, 8, 0, 0));
  log.WriteLog("first", 0);
  EXPECT_EQ(readFile(log.currentFileName()), "08:00:00 : first\r\n");  // file still open
  log.WriteLog("second", 0);
  EXPECT_EQ(messages(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(LoggerTest, EachLineCarriesTheTimeItWasWritten) {
  ScopedFixedClock clock(dt::fromParts(2026, 12, 7, 8, 0, 0));
  log.WriteLog("a", 0);
  log.WriteLog("b", 0);
  Clock::fix(dt::fromParts(2026, 12, 7, 8, 0, 1));
  log.WriteLog("c", 0);
  Clock::fix(dt::fromParts(2026, 12, 7, 9, 0, 0));
  log.WriteLog("d", 0);
  EXPECT_EQ(readFile(log.currentFileName()),
            "08:00:00 : a\r\n08:00:00 : b\r\n08:00:01 : c\r\n09:00:00 : d\r\n");
}

// A record is one line whatever its text holds: control characters, DEL,
// C1 controls and bytes that are not UTF-8 become visible escapes, so that
// a LIMS value can neither forge a line of the log nor act on the terminal
// of whoever reads it. TAB, the program's own column separator, stays.
TEST_F(LoggerTest, EachRecordIsOneLineWithItsControlCharactersEscaped) {
  ScopedFixedClock clock(dt::fromParts(2026, 12, 7, 8, 0, 0));
  const struct {
    std::string text, written;
  } cases[] = {
      {"Wrote Data 01/10/2026 00:00  WWTP1:207\tEffluent\t5 mg/L",
       "Wrote Data 01/10/2026 00:00  WWTP1:207\tEffluent\t5 mg/L"},
      {"caf\xc3\xa9 5 \xe2\x82\xac \\x1b", "caf\xc3\xa9 5 \xe2\x82\xac \\x1b"},
      {"title \x1b]0;owned\x07 cleared \x1b[2J", "title \\x1b]0;owned\\x07 cleared \\x1b[2J"},
      {"value\r\n08:00:00 : Wrote Data forged", "value\\r\\n08:00:00 : Wrote Data forged"},
      {"lone\nLF, lone\rCR", "lone\\nLF, lone\\rCR"},
      {"DEL\x7f C1\xc2\x9b not UTF-8 h\xe9/x", "DEL\\x7f C1\\xc2\\x9b not UTF-8 h\\xe9/x"},
      {std::string("A\0BC", 4), "A\\x00BC"},
  };
  std::string expected;
  for (const auto& c : cases) {
    log.WriteLog(c.text, 0);
    expected += "08:00:00 : " + c.written + "\r\n";
    EXPECT_EQ(lineNeedsEscape(c.text), c.text != c.written) << c.written;
    EXPECT_EQ(escapedLine(c.text), c.written);
  }
  EXPECT_EQ(readFile(log.currentFileName()), expected);
}

// A record of the program's own that spans lines (a message box's prompt)
// keeps its CR LF line breaks, the lines after the first without a stamp;
// any other control character in it is escaped.
TEST_F(LoggerTest, OwnMultiLineRecordsKeepTheirLineBreaksOnly) {
  ScopedFixedClock clock(dt::fromParts(2026, 12, 7, 8, 0, 0));
  log.WriteLogLines("PROMPT= Expose it ?\r\n\r\nBy default\tmasked.\r\n", 0);
  log.WriteLogLines("PROMPT= Error :\r\nline 1\nline 2 \x1b[2J\r", 0);
  log.WriteLogLines("one line", 0);
  EXPECT_EQ(readFile(log.currentFileName()),
            "08:00:00 : PROMPT= Expose it ?\r\n\r\nBy default\tmasked.\r\n\r\n"
            "08:00:00 : PROMPT= Error :\r\nline 1\\nline 2 \\x1b[2J\\r\r\n"
            "08:00:00 : one line\r\n");
}

// Facilities imported at once log from several threads: every line reaches
// the file whole, and each thread's lines keep their order.
TEST_F(LoggerTest, LinesOfSeveralThreadsStayWholeAndInTheirOrder) {
  ScopedFixedClock clock(dt::fromParts(2026, 12, 7, 8, 0, 0));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 1000; ++i)
        log.WriteLog("thread " + std::to_string(t) + " line " + std::to_string(i) +
                         std::string(static_cast<std::size_t>(i % 40), 'x'),
                     0);
    });
  for (auto& th : threads) th.join();
  std::map<int, int> next;
  const auto lines = messages();
  ASSERT_EQ(lines.size(), 4000u);
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i) +
                        std::string(static_cast<std::size_t>(i % 40), 'x'));
    EXPECT_EQ(i, next[t]++);
  }
}

TEST_F(LoggerTest, DayChangeStartsANewFileThatNamesThePreviousOne) {
  fs::path handle = dir.path() / "tessera-lims.log_handle";
  log.setHandleFilePath(handle.string());
  log.setLogHandleAssertion(true);
  log.setPostfix("_ntservice");
  ScopedFixedClock clock(dt::fromParts(2026, 12, 7, 23, 59, 58));
  log.WriteLog("before midnight", 0);
  std::string first = log.currentFileName();
  EXPECT_EQ(readFile(handle), first + "\r\n");

  Clock::advanceSeconds(5);
  log.WriteLog("after midnight", 5);  // filtered out, but the day change is not yet noticed
  log.WriteLog("after midnight", 0);
  std::string second = log.currentFileName();
  EXPECT_NE(first, second);
  EXPECT_EQ(fs::path(second).filename().string(), "12_08_2026__00_00_03_ntservice.log");
  EXPECT_EQ(readFile(second), "00:00:03 : Previous log file for this session = " + first +
                                  "\r\n00:00:03 : after midnight\r\n");
  EXPECT_EQ(logMessages(first), std::vector<std::string>{"before midnight"});
  EXPECT_EQ(readFile(handle), second + "\r\n");
}

TEST_F(LoggerTest, NoHandleFileWithoutAssertion) {
  fs::path handle = dir.path() / "x.log_handle";
  log.setHandleFilePath(handle.string());
  log.WriteLog("line", 0);
  EXPECT_FALSE(fs::exists(handle));
}

TEST_F(LoggerTest, UnusableFolderWritesNothingAndRetriesLater) {
  // A path through a regular file cannot be a folder, whoever runs this.
  fs::path blocker = dir.path() / "blocker";
  writeFile(blocker, "not a folder");
  log.setLogPath((blocker / "log").string());
  ScopedFixedClock clock(dt::fromParts(2026, 12, 7, 9, 0, 0));
  log.WriteLog("lost", 0);
  log.AssertVerbosity();
  EXPECT_FALSE(log.isOpen());

  fs::remove(blocker);
  Clock::advanceSeconds(1);
  log.WriteLog("kept", 0);
  ASSERT_TRUE(log.isOpen());
  EXPECT_EQ(messages(), std::vector<std::string>{"kept"});
}

TEST_F(LoggerTest, AssertVerbosityLine) {
  ScopedFixedClock clock(dt::fromParts(2026, 3, 4, 5, 6, 7));
  log.setVerbosity(3);
  log.AssertVerbosity();
  EXPECT_EQ(messages(),
            std::vector<std::string>{"[Log Verbosity is set to 3, Log Date is 03-04-2026]"});
}

TEST_F(LoggerTest, RetentionDaysAreClamped) {
  struct Case {
    int given, used;
  } cases[] = {{3, 7}, {5000, 1000}, {30, 30}, {7, 7}, {1000, 1000}, {-5, 7}};
  ScopedFixedClock clock(dt::fromParts(2026, 12, 7, 10, 0, 0));
  // The folder is named exactly as configured: upper-cased it would be
  // another folder on this platform.
  log.setLogPath((dir.path() / "Log-Folder").string());
  const std::string folder = log.LogPath();
  for (const Case& c : cases) {
    log.LSM_Init(c.given);
    EXPECT_EQ(log.retentionDays(), c.used);
    EXPECT_EQ(messages().back(), "Logs in '" + folder +
                                     "' will be removed after they are older than " +
                                     std::to_string(c.used) + " days.");
  }
}

class LogCleanupTest : public LoggerTest {
 protected:
  // A file in the log folder last written `days` ago, of `bytes` bytes.
  void makeFile(const std::string& leaf, double days, size_t bytes) {
    fs::path p = logDir() / leaf;
    writeFile(p, std::string(bytes, 'x'));
    auto when = std::chrono::system_clock::now() -
                std::chrono::seconds(static_cast<long long>(days * 86400));
    fs::last_write_time(p, std::chrono::file_clock::from_sys(when));
  }
  // Across every log file: the clock may pass midnight during a test.
  int removedLines() {
    int n = 0;
    for (const auto& leaf : filesIn(logDir()))
      for (const auto& m : logMessages(logDir() / leaf)) n += text::startsWith(m, "Removed ");
    return n;
  }
};

TEST_F(LogCleanupTest, DeletesOldFilesByModificationTimeOncePerHour) {
  Clock::release();
  ScopedFixedClock clock(Clock::now());  // real time, held still
  makeFile("old.log", 40, 2048);
  makeFile("old.txt", 31, 1000);  // every name counts, not only .log
  makeFile("recent.log", 29, 10);
  makeFile(".hidden", 40, 10);
  fs::create_directories(logDir() / "old-folder");

  log.LSM_Init(30);
  log.LSM_Run();
  EXPECT_EQ(filesIn(logDir()),
            (std::vector<std::string>{
                ".hidden", fs::path(log.currentFileName()).filename().string(), "recent.log"}));
  EXPECT_TRUE(fs::exists(logDir() / "old-folder"));
  EXPECT_EQ(messages().back(), "Removed 2 logs. Freed 2.98 kB of disk space.");

  // Within the same clock hour nothing more happens.
  makeFile("older.log", 50, 1);
  Clock::advanceSeconds(60);
  log.LSM_Run();
  EXPECT_TRUE(fs::exists(logDir() / "older.log"));

  Clock::advanceSeconds(3600);
  log.LSM_Run();
  EXPECT_FALSE(fs::exists(logDir() / "older.log"));
  EXPECT_EQ(messages().back(), "Removed 1 logs. Freed 0.00 kB of disk space.");
  EXPECT_EQ(removedLines(), 2);
}

TEST_F(LogCleanupTest, NothingToDeleteWritesNoLine) {
  makeFile("recent.log", 1, 10);
  log.LSM_Init(7);
  log.LSM_Run();
  EXPECT_EQ(removedLines(), 0);
  EXPECT_TRUE(fs::exists(logDir() / "recent.log"));
}

TEST_F(LogCleanupTest, DoesNothingBeforeInit) {
  makeFile("old.log", 400, 10);
  log.LSM_Run();
  EXPECT_TRUE(fs::exists(logDir() / "old.log"));
}

TEST(LoggerFileFacts, MissingFiles) {
  TempDir dir;
  std::string missing = dir.file("missing");
  EXPECT_FALSE(KELLoggerTXT::KillFileAndDiscardError(missing));
  EXPECT_EQ(KELLoggerTXT::GetFileSizeInBytes(missing), 0u);
  EXPECT_EQ(KELLoggerTXT::GetLastModifiedFileTime(missing), 0);
  writeFile(dir.path() / "five", "12345");
  EXPECT_EQ(KELLoggerTXT::GetFileSizeInBytes(dir.file("five")), 5u);
  EXPECT_NEAR(KELLoggerTXT::GetLastModifiedFileTime(dir.file("five")), Clock::now(),
              5 * dt::kSecond);
  EXPECT_TRUE(KELLoggerTXT::KillFileAndDiscardError(dir.file("five")));
}

}  // namespace
}  // namespace tessera
