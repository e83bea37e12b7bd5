// Cost of reading and saving the full default configuration (every key the
// program defines), plain and with the settings part encrypted.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "app/KELConfiguration.h"
#include "app/SettingsCatalogue.h"

namespace {

namespace fs = std::filesystem;

// Owns a uniquely named folder under the system temp directory for one benchmark run and deletes
// it, with everything in it, when the run ends.
struct Scratch {
  Scratch() {
    std::mt19937_64 rng(std::random_device{}());
    // The random 64-bit suffix keeps two benchmark processes from sharing, and then deleting, each
    // other's folder.
    dir = fs::temp_directory_path() / ("tessera-bench-" + std::to_string(rng()));
    fs::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ec;
    // The error_code overload of remove_all reports failure in ec instead of throwing, so the
    // destructor cannot throw.
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// The flags pick which of ReadConfig and SaveConfig are timed in each iteration. The file is saved
// once before the loop, so a read-only run has a file to read.
void readAndSave(benchmark::State& state, bool encrypt, bool read, bool save) {
  Scratch scratch;
  tessera::KELConfiguration cfg;
  cfg.setPath((scratch.dir / "tessera-lims.xml").string());
  tessera::defineAllSettings(cfg);
  cfg.setEncryptData(encrypt);
  // If this first save fails, the benchmark is marked as skipped and the timed loop does not run.
  if (!cfg.SaveConfig()) state.SkipWithError("cannot save");
  for (auto _ : state) {
    if (read && !cfg.ReadConfig()) state.SkipWithError("read failed");
    if (save && !cfg.SaveConfig()) state.SkipWithError("save failed");
  }
  // Both counters are set after the loop: the number of defined keys and the size of the file as
  // it was last saved.
  state.counters["keys"] = static_cast<double>(cfg.count());
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(cfg.path()));
}

void BM_ReadPlusSave_Plain(benchmark::State& s) {
  readAndSave(s, false, true, true);
}
void BM_ReadPlusSave_Encrypted(benchmark::State& s) {
  readAndSave(s, true, true, true);
}
void BM_Read_Plain(benchmark::State& s) {
  readAndSave(s, false, true, false);
}
void BM_Save_Plain(benchmark::State& s) {
  readAndSave(s, false, false, true);
}
void BM_Read_Encrypted(benchmark::State& s) {
  readAndSave(s, true, true, false);
}
void BM_Save_Encrypted(benchmark::State& s) {
  readAndSave(s, true, false, true);
}

// Start-up's share: define every key with its default.
void BM_DefineAllSettings(benchmark::State& state) {
  for (auto _ : state) {
    tessera::KELConfiguration cfg;
    tessera::defineAllSettings(cfg);
    // DoNotOptimize keeps the result of count() in use, so the define work cannot be optimised
    // away.
    benchmark::DoNotOptimize(cfg.count());
  }
}

BENCHMARK(BM_ReadPlusSave_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlusSave_Encrypted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Encrypted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_Encrypted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefineAllSettings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
