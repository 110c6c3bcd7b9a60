// The STAN's cost per call in the folder named by STAN_BENCH_DIR (default: the working folder),
// so that a real disk and a memory file system can be compared:
//   STAN_BENCH_DIR=/work/tmp build/transaction/stan_file_bench
//   STAN_BENCH_DIR=/dev/shm  build/transaction/stan_file_bench
// BM_SyncedReplacePerNumber is what one number cost when each was its own synced replace.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/file_io.h"
#include "transaction/stan_file.h"

namespace {

constexpr int kMaximum = 999999;

void EnterBenchFolder() {
  const char* folder = std::getenv("STAN_BENCH_DIR");
  if (folder && chdir(folder) != 0) std::abort();
}

void BM_NextStan(benchmark::State& state) {
  EnterBenchFolder();
  CStanFile stan;
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(stan.NextStan(error, kMaximum));
  if (!error.empty()) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_NextStan);

void BM_SyncedReplacePerNumber(benchmark::State& state) {
  EnterBenchFolder();
  FileError error;
  int n = 0;
  for (auto _ : state) {
    if (ReplaceWholeFile("RizizovStanBench.dat", std::to_string(++n) + "\r\n", error) != FileStatus::kOk) {
      state.SkipWithError("replace failed");
    }
  }
}
BENCHMARK(BM_SyncedReplacePerNumber);

}  // namespace

BENCHMARK_MAIN();
