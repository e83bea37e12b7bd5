// Uploading a definition package whose Browser.exe has 20 MB (by default):
// the upload (the plug-in streamed from the archive to the driver) against
// the same rows written the plain way (each file read whole into memory and
// bound as one value), side by side in one run, with time and peak memory.
// A third phase only connects, to show what the process and driver need
// before any file is touched.
//
// Usage: defupload_bench [MB] [ROUNDS]   (defaults 20 and 3)
//   cluster from TESSERA_TEST_STATE/cluster.env (testdb/cluster start DIR).
//
// Each phase runs in a process of its own (peak resident memory from
// wait4). The rows go into the root schema VIZEDER under an LU_ID of this
// run and are removed after every phase.
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/AppContext.h"
#include "common/Clock.h"
#include "db/Connection.h"
#include "defupload/DefinitionUploader.h"
#include "support/BenchSupport.h"
#include "support/TestSupport.h"

using namespace tessera;

namespace {

const char* kDefinition =
    "<d><g2_server_lu QUICK_DESC='bench' BROWSER_IMPLEMENTED='true'/>"
    "<g2_lu_f_lu><feature KEYVALUE='A' CURVALUE='1' KEY_DESC='a'/></g2_lu_f_lu></d>";

std::string bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// The package: Browser.exe of `mb` MB of incompressible bytes (deflated,
// as packages are delivered), help.chm of 1 MB.
void makePackage(const std::string& path, const std::string& id, size_t mb) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"collector", id},
      {"locale", "1033"},
      {"version", "1.0"},
      {"definition.xml", kDefinition},
      {"help.chm", bytes(1 << 20, 1)},
      {"Browser.exe", bytes(mb << 20, 2)}};
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [name, data] : members)
    zip_file_add(za, name.c_str(), zip_source_buffer(za, data.data(), data.size(), 0), 0);
  if (!za || zip_close(za) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

std::unique_ptr<db::Connection> connect(const testsupport::Cluster& c) {
  auto cn = std::make_unique<db::Connection>(testsupport::postgresConnectionString(c, "VIZEDER"));
  if (!cn->open()) {
    std::fprintf(stderr, "cannot connect: %s\n", cn->lastErrorText().c_str());
    std::exit(2);
  }
  return cn;
}

void removeRows(db::Connection& cn, const std::string& id) {
  cn.execute("delete from files where dirname like ? || '-%'", {id});
  cn.execute("delete from g2_server_lu where lu_id = ?", {id});
  cn.execute("delete from g2_lu_f_lu where lu_id = ?", {id});
}

// Reads a member whole, the way a plain implementation holds it.
Bytes readWhole(zip_t* za, const char* name) {
  zip_stat_t st;
  zip_stat(za, name, 0, &st);
  Bytes out(st.size);
  zip_file_t* f = zip_fopen(za, name, 0);
  zip_fread(f, out.data(), st.size);
  zip_fclose(f);
  return out;
}

// One phase in this process; prints its seconds.
int phase(const std::string& which, const std::string& path, const std::string& id) {
  testsupport::usePrivateOdbcinst();
  auto c = testsupport::cluster();
  auto cn = connect(*c);
  const auto t0 = std::chrono::steady_clock::now();
  if (which == "upload") {
    UploadReport r = UploadDefinition(*cn, path, "BENCH");
    if (!r.ok) {
      std::fprintf(stderr, "upload failed: %s / %s\n", r.message.c_str(), r.detail.c_str());
      return 1;
    }
  } else if (which == "plain") {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
    const std::string dir = id + "-1033-1.0";
    const Variant now = Variant::dateTime(Clock::now());
    cn->begin();
    for (const char* name : {"help.chm", "Browser.exe"}) {
      Bytes data = readWhole(za, name);
      cn->insertRow("FILES",
                    {{"DIRNAME", dir},
                     {"FILENAME", name},
                     {"AUDITUSER", "BENCH"},
                     {"AUDITTIMESTAMP", now},
                     {"FILEDATA", Variant(std::move(data))}},
                    "ID");
    }
    cn->execute("insert into g2_server_lu (lu_id, lu_version, lu_locale_id) values (?, ?, ?)",
                {id, "1.0", "1033"});
    cn->commit();
    zip_discard(za);
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.6f\n", s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--phase") == 0) return phase(argv[2], argv[3], argv[4]);
  const size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  testsupport::usePrivateOdbcinst();
  auto c = testsupport::cluster();
  if (!c) {
    std::fprintf(stderr, "no cluster: set TESSERA_TEST_STATE (testdb/cluster start DIR)\n");
    return 2;
  }
  const std::string id = "B" + std::to_string(::getpid());
  testsupport::TempDir dir;
  const std::string path = (dir.path() / "package.zip").string();
  makePackage(path, id, mb);
  auto cn = connect(*c);
  removeRows(*cn, id);

  struct Result {
    std::vector<double> seconds;
    long rssKb = 0;
  };
  std::map<std::string, Result> results;
  const std::vector<std::string> phases = {"connect", "upload", "plain"};
  for (int r = 0; r < rounds; ++r) {
    for (const auto& p : phases) {
      bench::ChildRun run = bench::runSelf({argv[0], "--phase", p, path, id});
      removeRows(*cn, id);
      if (!run.exitedZero) {
        std::fprintf(stderr, "phase %s failed\n", p.c_str());
        return 1;
      }
      results[p].seconds.push_back(std::atof(run.out.c_str()));
      results[p].rssKb = std::max(results[p].rssKb, run.maxRssKb);
    }
  }
  const double fileMb = static_cast<double>(mb) + 1;
  std::printf("definition package: Browser.exe %zu MB + help.chm 1 MB, %d rounds (median)\n", mb,
              rounds);
  std::printf("%-8s %10s %14s %18s\n", "phase", "seconds", "peak RSS MB", "RSS above connect");
  const double base = results["connect"].rssKb / 1024.0;
  for (const auto& p : phases) {
    const double rss = results[p].rssKb / 1024.0;
    std::printf("%-8s %10.3f %14.1f %18.1f\n", p.c_str(), bench::median(results[p].seconds), rss,
                rss - base);
  }
  const double up = results["upload"].rssKb / 1024.0 - base;
  const double plain = results["plain"].rssKb / 1024.0 - base;
  std::printf("upload / plain: time %.2f, memory above connect %.2f (%.2f x the files' %.0f MB)\n",
              bench::median(results["upload"].seconds) / bench::median(results["plain"].seconds),
              up / plain, up / fileMb, fileMb);
  return 0;
}
