// The request worker: a thread of its own for each dispatched record (one that finished an
// earlier record is reused). It sends the record's host message to the processor host over the
// secure transport (the current host, then once the next), or hands the record to the dial backup
// and waits for its outcome; lets the host reply be parsed into the record; decides on a reversal
// after a transport failure; writes the record back to the main queue by QueueId and releases its
// worker id. A financial record is in the reversal journal from its sending until it is written
// back, an approval until its session has handed the reply to the client; a reversal leaves it
// once written back answered.
//
// Every function runs on the worker's own thread, with the worker's own copy of the record, its
// own client and session. Shared objects (main queue, host list, pending reversals, parameter
// store, log, view window) guard themselves; window messages are only posted.
#pragma once

#include <string>

#include "transaction/transaction.h"

class CActiveIdList;
class CDatawireClient;

// What the dispatcher hands to a worker thread; the thread frees it.
struct RequestWorkerBlock {
  CTransaction record;
  int workerId = 0;
  CActiveIdList* idList = nullptr;
};

// Thread entry: processes the record, writes it back unless told not to, releases the id. 0.
unsigned RequestWorkerThread(RequestWorkerBlock* block);

// The whole road of one record. writeBack turns false when the dial wait ended without an
// outcome to write (the program is stopping, or the record left the queue meanwhile). False
// when the record failed before reaching a host with dial backup off.
bool ProcessRequest(CTransaction& record, bool& writeBack);

// One exchange over the connected client; the record leaves with state 7 or 4. Always true.
bool SendOverSession(CTransaction& record, CDatawireClient& client);

// An approval of a financial kind, which must be reversed when its reply cannot be delivered: its
// journal entry ends when the session hands the reply over (or reverses it), not at write-back.
bool IsJournaledUntilDelivered(const CTransaction& record);

// The host reply as the log may show it: positions 38 to 57 (its card-number field) as "X".
std::string MaskForLog(const std::string& text);

// A failure the transport service itself reported with one of the codes after which the host
// may have seen the request (with or without the 50,000 offset).
bool IsReversingTransportError(int errorCode, bool hostError);

// Parameter 17 of a fresh parameter set: 0 Internet only, 1 with dial backup, 2 dial only.
int TransportMethod();
