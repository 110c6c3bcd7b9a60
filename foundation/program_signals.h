// The signals the worker threads share with each other and with the window.
#pragma once

#include <cstdint>

#include "platform/sync.h"

// Set while the host interface is stopped (from its first stop until its next start); socket
// receives give up, new worker ids are refused and the dial hand-over wait ends while it is set.
// Manual-reset, initially clear; set, cleared and tested without a lock.
extern Event g_evtStop;
// Set by the dial backup worker while a modem call is up. Manual-reset, initially clear.
extern Event g_evtDialConnected;

// Private window messages, numbered from the first private message number 0x8000.
constexpr uint32_t WM_START_INTERFACES = 0x8001;
constexpr uint32_t WM_UPDATE_STATUS = 0x8002;
constexpr uint32_t WM_STOP_INTERFACES = 0x8003;  // the only one that is sent, not posted
constexpr uint32_t WM_TRAFFIC_SENDING = 0x8004;  // wParam: traffic code, lParam 0
constexpr uint32_t WM_TRAFFIC_RECEIVED = 0x8005;  // wParam: traffic code, lParam 0
constexpr uint32_t WM_SHOW_OFFLINE = 0x8006;
constexpr uint32_t WM_TRAY_NOTIFY = 0x8007;
constexpr uint32_t WM_OPERATOR_ALERT = 0x8008;  // texts for the operator are queued (operator_alerts.h)

// Traffic codes the host link posts with WM_TRAFFIC_SENDING and WM_TRAFFIC_RECEIVED; no others.
constexpr uint32_t kTrafficSecureTransport = 0;  // a request over the secure transport, batches too
constexpr uint32_t kTrafficServiceDiscovery = 3;
constexpr uint32_t kTrafficDialBackup = 20;  // a request handed to the dial backup
