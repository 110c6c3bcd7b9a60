// Reversals of doubtful transactions, re-sent in the background.
#pragma once

#include <string>

#include "transaction/transaction.h"
#include "transaction/transaction_queue.h"

// Records waiting to be reversed at the host; lives with the reversal worker.
extern CTransactionQueue g_PendingReversalQueue;

// Queues a reversal of a copy of the record with the reason text. Safe to call from any thread.
void AddReversal(CTransaction tran, std::string reason);
