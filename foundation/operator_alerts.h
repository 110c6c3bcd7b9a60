// What the operator must be told while the program runs (a disk that fills, a damaged file, a
// reversal given up): each text is logged and shown as a line of the window's traffic list.
// Safe to call from any thread; the queue's lock is taken only inside each call, and the log's
// lock after it.
#pragma once

#include <string>
#include <vector>

#include "foundation/program_signals.h"

// Logs the text and queues it for the traffic list, posting WM_OPERATOR_ALERT to the view.
void TellOperator(const std::string& text);

// The same, once for the condition named by key until ClearOperatorAlert(key): a fault that
// fails every request is told when it starts, not on every request. Later calls only log. True
// when this call told the operator.
bool TellOperatorOnce(const std::string& key, const std::string& text);
// The condition is over: the next TellOperatorOnce with the key tells the operator again.
void ClearOperatorAlert(const std::string& key);

// Window thread: the texts queued since the last call, oldest first.
std::vector<std::string> TakeOperatorAlerts();
