// Configuration store behaviour that needs POSIX facilities to provoke:
// file modes, a write that fails half-way even for root, and the key in
// the environment.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "AppTestSupport.h"
#include "app/KELConfiguration.h"
#include "app/KELLoggerTXT.h"

namespace tessera {
namespace {

using namespace tessera::testing;

struct Store {
  explicit Store(const TempDir& dir) {
    cfg.setPath(dir.file("c.xml"));
    cfg.DefineTree("OPTIONS\\LOG_VERBOSITY", "0");
    cfg.DefineTree("M70436\\DB_CONN_PASSWORD", "");
    // Enough text that a small file size limit stops the write half-way.
    for (int i = 0; i < 200; ++i)
      cfg.DefineTree("BULK\\K" + std::to_string(i), std::string(40, 'v'));
  }
  KELConfiguration cfg;
};

class EnvKey {
 public:
  explicit EnvKey(const char* value) {
    if (const char* old = getenv(KELConfiguration::kKeyEnvironmentVariable)) m_old = old;
    if (value)
      setenv(KELConfiguration::kKeyEnvironmentVariable, value, 1);
    else
      unsetenv(KELConfiguration::kKeyEnvironmentVariable);
  }
  ~EnvKey() {
    if (m_old)
      setenv(KELConfiguration::kKeyEnvironmentVariable, m_old->c_str(), 1);
    else
      unsetenv(KELConfiguration::kKeyEnvironmentVariable);
  }

 private:
  std::optional<std::string> m_old;
};

// Whether a process of user `uid` whose only group is `gid` can open the
// file for reading (root only: the child changes its identity).
bool readableAs(uid_t uid, gid_t gid, const std::string& file) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    int fd = open(file.c_str(), O_RDONLY);
    _exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not change identity";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The installed setup: the service's home belongs to the group of its
// operators (mode 0750); they read the configuration and its key file
// through that group, and nobody else can.
TEST(ConfigurationPosix, FilesAreReadableByTheOwnerAndTheFoldersGroupOnly) {
  TempDir dir;
  const bool root = geteuid() == 0;
  // As root the folder gets a group the process is not in, as the
  // service's home has; otherwise the process's own group.
  const gid_t operators = root ? 4242 : getegid();
  ASSERT_EQ(chown(dir.path().c_str(), static_cast<uid_t>(-1), operators), 0);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  mode_t old = umask(0);  // even a permissive umask must not widen the mode
  Store s(dir);
  EnvKey noKey(nullptr);
  const auto ownerAndGroup = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  auto groupOf = [](const std::string& f) {
    struct stat st {};
    stat(f.c_str(), &st);
    return st.st_gid;
  };
  EXPECT_TRUE(s.cfg.ReadConfig());  // creates the default file
  EXPECT_EQ(fs::status(dir.file("c.xml")).permissions(), ownerAndGroup);
  EXPECT_EQ(groupOf(dir.file("c.xml")), operators);
  fs::permissions(dir.file("c.xml"), fs::perms::all);
  s.cfg.setItem("M70436\\DB_CONN_PASSWORD", "pw");
  s.cfg.setEncryptData(true);
  EXPECT_TRUE(s.cfg.SaveConfig());
  umask(old);
  for (const std::string& f : {dir.file("c.xml"), dir.file("c.xml.key")}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(fs::status(f).permissions(), ownerAndGroup);
    EXPECT_EQ(groupOf(f), operators);
    if (root) {
      const uid_t nobody = 65534;
      EXPECT_TRUE(readableAs(nobody, operators, f));
      EXPECT_FALSE(readableAs(nobody, operators + 1, f));
    }
  }
}

TEST(ConfigurationPosix, WriteFailingHalfWayLeavesTheOldFile) {
  TempDir dir;
  Store s(dir);
  ASSERT_TRUE(s.cfg.SaveConfig());
  std::string before = readFile(dir.file("c.xml"));
  s.cfg.setItem("OPTIONS\\LOG_VERBOSITY", "9");

  // A file size limit applies to root as well.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  bool saved = s.cfg.SaveConfig();
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(saved);
  EXPECT_EQ(readFile(dir.file("c.xml")), before);
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"c.xml"});
}

TEST(ConfigurationPosix, SaveThroughASymbolicLinkKeepsTheLink) {
  TempDir dir;
  fs::create_directories(dir.path() / "etc");
  fs::create_symlink(dir.path() / "etc" / "real.xml", dir.path() / "c.xml");
  Store s(dir);
  ASSERT_TRUE(s.cfg.ReadConfig());  // the link dangles: the default goes to its target
  s.cfg.setItem("OPTIONS\\LOG_VERBOSITY", "3");
  ASSERT_TRUE(s.cfg.SaveConfig());
  EXPECT_TRUE(fs::is_symlink(dir.path() / "c.xml"));
  EXPECT_NE(readFile(dir.path() / "etc" / "real.xml").find("<LOG_VERBOSITY>3</LOG_VERBOSITY>"),
            std::string::npos);
}

TEST(ConfigurationPosix, EnvironmentKeyComesBeforeTheKeyFile) {
  TempDir dir;
  const std::string fileKey = "ZmlsZS1rZXkuLi4uLi4uLi4uLi4uLi4uLi4uLi4uLi4=";
  writeFile(dir.path() / "c.xml.key", fileKey + "\n");
  {
    EnvKey key("environment-key");
    Store s(dir);
    EXPECT_EQ(s.cfg.cipherKey(), "environment-key");
    s.cfg.setItem("M70436\\DB_CONN_PASSWORD", "pw");
    s.cfg.setEncryptData(true);
    ASSERT_TRUE(s.cfg.SaveConfig());
    Store t(dir);
    ASSERT_TRUE(t.cfg.ReadConfig());
    EXPECT_EQ(t.cfg.item("M70436\\DB_CONN_PASSWORD"), "pw");
  }
  {
    EnvKey key("");  // empty counts as not set
    Store s(dir);
    EXPECT_EQ(s.cfg.cipherKey(), fileKey);
    EXPECT_FALSE(s.cfg.ReadConfig());
    EXPECT_TRUE(s.cfg.lastReadUndecryptable());
    EXPECT_EQ(s.cfg.item("M70436\\DB_CONN_PASSWORD"), "");
  }
  {
    EnvKey key("not-the-key");
    Store s(dir);
    EXPECT_FALSE(s.cfg.ReadConfig());
    EXPECT_EQ(
        s.cfg.readFailure(),
        "The configuration file '" + dir.file("c.xml") +
            "' cannot be decrypted with the key in the environment variable "
            "TESSERA_LIMS_CONFIG_KEY; nothing was read from it and nothing is saved over it.");
  }
}

// The key file is used only when it is what the program writes: a regular
// file (no symbolic link, FIFO or device) of one key line, owned by this
// program's user and writable by nobody else. Anything else stops reading
// and saving with a line naming the configuration and the key file, and is
// never read (a FIFO without a writer does not block, a huge file is not
// read at all).
class KeyFileChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    Store s(dir);
    s.cfg.setItem("M70436\\DB_CONN_PASSWORD", "pw");
    s.cfg.setEncryptData(true);
    ASSERT_TRUE(s.cfg.SaveConfig());
    sealed = readFile(dir.file("c.xml"));
    fs::rename(keyFile(), dir.file("real.key"));
  }
  std::string keyFile() const { return dir.file("c.xml.key"); }
  // Reading and saving with the key file as `make` leaves it.
  void expectRefused(const std::string& why) {
    Store s(dir);
    EXPECT_FALSE(s.cfg.ReadConfig());
    const std::string& failure = s.cfg.readFailure();
    EXPECT_EQ(failure.rfind("The configuration file '" + dir.file("c.xml") +
                                "' cannot be decrypted: the configuration key file '" + keyFile() +
                                "' cannot be read (",
                            0),
              0u)
        << failure;
    EXPECT_NE(failure.find(why), std::string::npos) << failure;
    EXPECT_EQ(s.cfg.item("M70436\\DB_CONN_PASSWORD"), "");
    for (bool encrypt : {false, true}) {
      s.cfg.setEncryptData(encrypt);
      EXPECT_FALSE(s.cfg.SaveConfig());
    }
    EXPECT_EQ(readFile(dir.file("c.xml")), sealed);
  }

  EnvKey noKey{nullptr};
  TempDir dir;
  std::string sealed;
};

TEST_F(KeyFileChecks, OnlyAPrivateRegularFileOfOneKeyLineIsRead) {
  const std::string key = readFile(dir.file("real.key"));
  ASSERT_EQ(key.size(), 45u);
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* why;
  } cases[] = {
      {"a symbolic link to the key",
       [&](const std::string& f) { fs::create_symlink(dir.file("real.key"), f); },
       "it is a symbolic link"},
      {"a dangling symbolic link",
       [&](const std::string& f) { fs::create_symlink(dir.file("nowhere"), f); },
       "it is a symbolic link"},
      {"a folder", [](const std::string& f) { fs::create_directory(f); },
       "it is not a regular file"},
      {"a file of 300 MB",
       [](const std::string& f) {
         writeFile(f, "");
         fs::resize_file(f, 300u * 1024u * 1024u);
       },
       "it has 314572800 bytes, not the 44 to 46 of one key line"},
      {"a short file", [&](const std::string& f) { writeFile(f, key.substr(0, 20)); },
       "it has 20 bytes, not the 44 to 46 of one key line"},
      {"a key line with more after it",
       [&](const std::string& f) { writeFile(f, key.substr(0, 44) + "x\n"); },
       "it does not hold one line of 44 base64 characters"},
      {"writable by the group",
       [&](const std::string& f) {
         writeFile(f, key);
         fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::group_write);
       },
       "it is writable by its group or by others"},
      {"writable by others",
       [&](const std::string& f) {
         writeFile(f, key);
         fs::permissions(f,
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
       },
       "it is writable by its group or by others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(keyFile());
    expectRefused(c.why);
    fs::remove_all(keyFile());
  }
  // Another user's file (root can give it one), unless that user owns the
  // configuration too (the service's files, read by an operator's window).
  if (geteuid() == 0) {
    writeFile(keyFile(), key);
    ASSERT_EQ(chown(keyFile().c_str(), 4242, static_cast<gid_t>(-1)), 0);
    expectRefused("it belongs to user 4242, not to this program's user 0");
    ASSERT_EQ(chown(dir.file("c.xml").c_str(), 4242, static_cast<gid_t>(-1)), 0);
    {
      Store s(dir);
      EXPECT_TRUE(s.cfg.ReadConfig()) << s.cfg.readFailure();
    }
    ASSERT_EQ(chown(dir.file("c.xml").c_str(), 0, static_cast<gid_t>(-1)), 0);
    fs::remove(keyFile());
  }
  // The real key, as a plain private file, opens it.
  fs::copy_file(dir.file("real.key"), keyFile());
  Store s(dir);
  ASSERT_TRUE(s.cfg.ReadConfig()) << s.cfg.readFailure();
  EXPECT_EQ(s.cfg.item("M70436\\DB_CONN_PASSWORD"), "pw");
}

// A FIFO at the key file's name is refused at once (without a writer an
// ordinary open would wait for one for ever).
TEST_F(KeyFileChecks, AFifoIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(keyFile().c_str(), 0600), 0);
  expectRefused("it is not a regular file");
}

}  // namespace
}  // namespace tessera
