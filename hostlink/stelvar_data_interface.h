// The host side's dispatcher. Its processing thread applies the clients' abort requests to the
// main queue and hands every newly queued record to a request worker thread of its own; every
// hundredth dispatch it refreshes the transport host list with a background service discovery.
// Starting fills the host list first (a discovery, or the two built-in hosts); stopping gives
// busy request workers up to 20 seconds.
//
// Start, Stop and the destructor: window thread only. The processing thread alone runs the
// passes and touches the dispatch counter. The last error text is written by the processing
// thread before it sets the failed event and read by Start only after that event. The events,
// the worker-id list and the queues guard themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hostlink/active_id_list.h"
#include "platform/sync.h"
#include "transaction/transaction_queue.h"

class CStelvarDataInterface {
 public:
  CStelvarDataInterface() = default;
  CStelvarDataInterface(const CStelvarDataInterface&) = delete;
  CStelvarDataInterface& operator=(const CStelvarDataInterface&) = delete;
  virtual ~CStelvarDataInterface();

  // Starts the processing thread and waits, pumping window messages, until it is ready; false
  // (the operator told why) when it could not be started or its start-up discovery failed.
  bool Start();
  // Sets g_evtStop, waits up to 20 s for busy workers, ends the processing thread. Always true.
  bool Stop();
  // The start-up discovery's error text, or "Success" when there is none.
  std::string GetLastErrorText() const;

 protected:
  // One pass's steps on the pass's copy of the main queue (processing thread).
  void ApplyCancellations(TransactionList& records);
  void DispatchNewRequests(TransactionList& records);
  // Starts a background discovery when the counter stands on a multiple of 100.
  void CheckBackgroundDiscovery(int transportMethod);

  uint32_t m_nDispatchCounter = 1;  // processing thread only; dispatches and discoveries started
  CActiveIdList m_activeIds;        // request workers and background discoveries

 private:
  static unsigned ProcessingThreadProc(CStelvarDataInterface* self);
  void ProcessingThread();

  std::string m_strLastErrorText;
  Event m_evtStarted{true, false};
  Event m_evtFailed{false, false};
  Event m_evtStop{false, false};
  std::unique_ptr<WorkerThread> m_thread;
};
