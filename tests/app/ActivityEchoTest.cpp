// The command line tool's echo of activity lines: whole lines, in order,
// visible at the latest a second after they were appended, at once on
// flushActivity(), and whole when several threads append at the same time.
#include "app/ActivityEcho.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace tessera {
namespace {

// A stream whose text becomes visible only when it is flushed, as a pipe
// or file behind a buffered standard output.
class FlushedOnly : public std::streambuf {
 public:
  std::string visible() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_visible;
  }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) m_pending += static_cast<char>(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    m_pending.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int sync() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_visible += m_pending;
    m_pending.clear();
    return 0;
  }

 private:
  std::mutex m_mutex;
  std::string m_pending;
  std::string m_visible;
};

TEST(ActivityEcho, LinesBecomeVisibleOnFlushAndWithinASecond) {
  FlushedOnly buf;
  std::ostream out(&buf);
  {
    ActivityEcho echo(out);
    echo.appendActivity("first");
    echo.appendActivity("second");
    echo.flushActivity();
    EXPECT_EQ(buf.visible(), "first\nsecond\n");

    // Without a flush request the flusher shows the line within a second.
    echo.appendActivity("third");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (buf.visible() != "first\nsecond\nthird\n" && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(buf.visible(), "first\nsecond\nthird\n");
    echo.appendActivity("last");
  }
  // The end of the echo shows what was held back.
  EXPECT_EQ(buf.visible(), "first\nsecond\nthird\nlast\n");
}

TEST(ActivityEcho, LinesOfSeveralThreadsStayWholeAndInTheirOrder) {
  std::ostringstream out;
  {
    ActivityEcho echo(out);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&echo, t] {
        for (int i = 0; i < 2000; ++i)
          echo.appendActivity("thread " + std::to_string(t) + " line " + std::to_string(i) +
                              std::string(static_cast<std::size_t>(i % 50), 'x'));
      });
    for (auto& th : threads) th.join();
  }
  std::istringstream in(out.str());
  std::map<int, int> next;
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i) +
                        std::string(static_cast<std::size_t>(i % 50), 'x'));
    EXPECT_EQ(i, next[t]++) << "thread " << t;
    ++count;
  }
  EXPECT_EQ(count, 4 * 2000);
}

// A line reaches the terminal as text: nothing in it sets the title,
// clears the screen or starts a line of its own.
TEST(ActivityEcho, ControlCharactersAreShownEscaped) {
  std::ostringstream out;
  {
    ActivityEcho echo(out);
    echo.appendActivity("Wrote Data x\tname\t\x1b]0;owned\x07\x1b[2J\r\n12:00:00 : Wrote forged");
    echo.appendActivity("plain\tline");
  }
  EXPECT_EQ(out.str(),
            "Wrote Data x\tname\t\\x1b]0;owned\\x07\\x1b[2J\\r\\n12:00:00 : Wrote forged\n"
            "plain\tline\n");
}

}  // namespace
}  // namespace tessera
