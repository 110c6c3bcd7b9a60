// The journal's cost per Sale: each Sale notes its record as sent to the host and removes the
// entry once the reply is written back. Threads play concurrent request workers; the journal
// lies in a temporary folder (TMPDIR chooses the disk). Figures: Sales per second and the time
// one Sale spends in the journal, with the count of disk syncs per Sale.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "hostlink/journal_test_support.h"
#include "hostlink/reversal_journal.h"
#include "platform/settings.h"
#include "testsupport/temp_folder.h"

namespace {

// Counts the disk syncs the appends share.
class CountingJournal : public CReversalJournal {
 public:
  std::atomic<long> syncs{0};

 protected:
  bool SyncToDisk(AppendFile& file, FileError& error) override {
    ++syncs;
    return CReversalJournal::SyncToDisk(file, error);
  }
};

std::unique_ptr<testsupport::TempFolder> g_folder;
std::unique_ptr<CountingJournal> g_journal;
std::atomic<long> g_sales{0};

void JournalPerSale(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_folder = std::make_unique<testsupport::TempFolder>();
    g_folder->SetEnv("QRV_CONFIG_DIR", g_folder->File("config"));
    ReloadSettings();
    g_journal = std::make_unique<CountingJournal>();
    g_sales = 0;
  }
  const CTransaction sale = journal_test::Sent("12.34");
  for (auto _ : state) {
    const int id = g_journal->NoteSentToHost(sale);
    if (id == 0) state.SkipWithError("the journal refused an append");
    g_journal->Remove(id);
    ++g_sales;
  }
  state.counters["sales/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  if (state.thread_index() == 0) {
    // The loop's end waits for every thread, so all their Sales are counted by now.
    state.counters["syncs/sale"] = static_cast<double>(g_journal->syncs) / static_cast<double>(g_sales);
    g_journal.reset();
    g_folder.reset();
    ReloadSettings();
  }
}
BENCHMARK(JournalPerSale)->ThreadRange(1, 16)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
