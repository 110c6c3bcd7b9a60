#include "hostlink/stelvar_data_interface.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "config/parameter_store.h"
#include "foundation/log_writer.h"
#include "foundation/message_pump.h"
#include "foundation/program_signals.h"
#include "hostlink/host_list.h"
#include "hostlink/request_worker.h"
#include "hostlink/transport_session.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/reused_threads.h"
#include "platform/settings.h"
#include "transaction/result_codes.h"

namespace {

constexpr uint32_t kPassMs = 50;
constexpr uint32_t kDiscoveryEvery = 100;
constexpr uint32_t kWorkerGraceMs = 20000;
constexpr uint32_t kWorkerLookMs = 500;
constexpr int kDialOnly = 2;
// A request worker's deepest path (TLS handshake, certificate check, logging) uses a small part
// of this; the system's default stack would be mapped and unmapped for every record.
constexpr size_t kWorkerStackBytes = 256 * 1024;
// Enough for the records in flight at a couple of thousand a second; more threads are made at a
// peak, and end after it.
constexpr size_t kIdleWorkersKept = 64;
const char kStartFailedText[] = "The Stelvar Processing thread could NOT be started.\r\nThis error is FATAL!";

// Request workers and discoveries. Never destroyed: workers still busy at going-down finish later.
ReusedThreads& WorkerThreads() {
  static auto* threads = new ReusedThreads(kWorkerStackBytes, kIdleWorkersKept);
  return *threads;
}

struct DiscoveryBlock {
  int workerId = 0;
  CActiveIdList* idList = nullptr;
};

unsigned ServiceDiscoveryThread(DiscoveryBlock* block) {
  const int workerId = block->workerId;
  CActiveIdList* idList = block->idList;
  delete block;

  WriteLog(GetLogger(), "SENDING (Service Discovery) to StelvarData ");
  CTransportSession session;
  if (session.ServiceDiscovery()) {
    WriteLog(GetLogger(), "SENDING (Service Discovery) to StelvarData was Successful (discovered at LEAST one host)");
  } else {
    WriteLog(GetLogger(), "SENDING (Service Discovery) to StelvarData failed. ");
  }
  idList->Release(workerId);
  return 0;
}

}  // namespace

CStelvarDataInterface::~CStelvarDataInterface() { Stop(); }

std::string CStelvarDataInterface::GetLastErrorText() const {
  return m_strLastErrorText.empty() ? "Success" : m_strLastErrorText;
}

bool CStelvarDataInterface::Start() {
  m_evtFailed.Pulse();
  m_evtStarted.Pulse();
  m_evtStop.Pulse();
  g_evtStop.Pulse();

  m_thread.reset(WorkerThread::Create([this] { ProcessingThreadProc(this); }, true, false));
  if (!m_thread) {
    ShowMessageBox(kStartFailedText, MB_OK);
    return false;
  }
  m_thread->Resume();

  Waitable* const events[] = {&m_evtFailed, &m_evtStarted, &m_evtStop};
  switch (WaitWithMessagePump(3, events)) {
    case 1:
      return true;
    case 0:
      ShowMessageBox(GetLastErrorText(), MB_OK);
      return false;
    default:
      return false;
  }
}

bool CStelvarDataInterface::Stop() {
  g_evtStop.Set();
  const uint32_t since = GetTickCount();
  while (m_activeIds.GetCount() > 0 && ElapsedTicks(since, GetTickCount()) < FixedDuration(kWorkerGraceMs)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(FixedDuration(kWorkerLookMs)));
  }
  // Workers still busy write their records back later; their releases then find nothing.
  if (m_activeIds.GetCount() > 0) m_activeIds.RemoveAll();

  m_evtStop.Set();
  if (m_thread && m_evtStarted.IsSignalled()) m_thread->Join(kInfinite);
  m_evtStarted.Reset();
  m_thread.reset();
  return true;
}

unsigned CStelvarDataInterface::ProcessingThreadProc(CStelvarDataInterface* self) {
  self->ProcessingThread();
  return 0;
}

void CStelvarDataInterface::ProcessingThread() {
  const int method = TransportMethod();
  const bool builtInHosts =
      g_ParameterStore.GetParameters().GetTable().GetParamValue(PARAM_NO_HOST_ON_STARTUP) == "Y";
  if (method != kDialOnly) {
    if (builtInHosts) {
      g_HostList.SetHosts(GetSetting("transport.builtin_host1"), GetSetting("transport.builtin_host2"), "", "");
      m_nDispatchCounter = UINT32_MAX;  // the first dispatch brings it to 0: a discovery follows
    } else {
      CTransportSession session;
      if (!session.ServiceDiscovery()) {
        m_strLastErrorText = session.GetResult().ErrorText;
        m_evtFailed.Set();
        return;
      }
    }
  }
  m_evtStarted.Set();

  TransactionList records;
  // The thread has no windows; besides the stop event its wait ends when a record is queued.
  do {
    // Both steps act only on records still waiting for dispatch; the rest need no copy.
    g_TransactionQueue.SnapshotInState(QueueState::kQueued, records);
    ApplyCancellations(records);
    DispatchNewRequests(records);
    CheckBackgroundDiscovery(method);
  } while (WaitForAny({&m_evtStop, &g_TransactionQueue.AddedEvent()}, kPassMs) != kWaitObject0);
}

void CStelvarDataInterface::ApplyCancellations(TransactionList& records) {
  for (CTransaction& abort : records) {
    // An abort acts once: finished, it must not cancel what its client sends afterwards.
    if (abort.IntakeStatus != IntakeStatus::kAbort || abort.QueueState != QueueState::kQueued) continue;
    for (CTransaction& waiting : records) {
      if (waiting.IntakeStatus == IntakeStatus::kAbort || waiting.QueueState != QueueState::kQueued ||
          waiting.ClientAddress != abort.ClientAddress) {
        continue;
      }
      waiting.QueueState = QueueState::kCancelled;
      g_TransactionQueue.Update(waiting.QueueId, waiting);
    }
    abort.QueueState = QueueState::kFinished;
    g_TransactionQueue.Update(abort.QueueId, abort);
  }
}

void CStelvarDataInterface::DispatchNewRequests(TransactionList& records) {
  for (CTransaction& record : records) {
    if (record.QueueState != QueueState::kQueued || record.IntakeStatus != IntakeStatus::kAccepted) continue;
    if (!record.BuildHostRequest()) {
      // No STAN could be kept (ResultCode says so): nothing goes to the host.
      record.QueueState = QueueState::kNotDispatched;
      g_TransactionQueue.Update(record.QueueId, record);
      continue;
    }
    const int workerId = m_activeIds.Allocate();
    if (workerId == 0) {
      record.QueueState = QueueState::kNotDispatched;
      record.ResultCode = kResultShutdownRequested;
      g_TransactionQueue.Update(record.QueueId, record);
      continue;
    }
    record.QueueState = QueueState::kAtWorker;
    record.DispatchTime = std::time(nullptr);
    g_TransactionQueue.Update(record.QueueId, record);

    auto* block = new RequestWorkerBlock{record, workerId, &m_activeIds};
    ++m_nDispatchCounter;
    if (!WorkerThreads().Run([block] { RequestWorkerThread(block); })) {
      m_activeIds.Release(workerId);
      delete block;
      record.QueueState = QueueState::kNotDispatched;
      record.ResultCode = kResultAuthThreadFailed;
      g_TransactionQueue.Update(record.QueueId, record);
    }
  }
}

void CStelvarDataInterface::CheckBackgroundDiscovery(int transportMethod) {
  if (transportMethod == kDialOnly || m_nDispatchCounter % kDiscoveryEvery != 0) return;
  ++m_nDispatchCounter;
  // Started even when no id was granted: the discovery then runs without being waited for.
  auto* block = new DiscoveryBlock{m_activeIds.Allocate(), &m_activeIds};
  if (!WorkerThreads().Run([block] { ServiceDiscoveryThread(block); })) {
    block->idList->Release(block->workerId);
    delete block;
  }
}
