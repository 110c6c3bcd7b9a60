// The Qt side of the window services, for the application shell only.
#pragma once

#include <QEvent>
#include <QObject>

#include "platform/window.h"

// A private window message delivered to the registered object on its thread.
class PrivateMessageEvent : public QEvent {
 public:
  PrivateMessageEvent(uint32_t message, WPARAM wParam, LPARAM lParam);

  // The event type of every private message.
  static QEvent::Type EventType();

  uint32_t Message() const { return m_message; }
  WPARAM WParam() const { return m_wParam; }
  LPARAM LParam() const { return m_lParam; }

 private:
  uint32_t m_message;
  WPARAM m_wParam;
  LPARAM m_lParam;
};

// The private message the event carries, or null for any other event.
inline const PrivateMessageEvent* AsPrivateMessage(const QEvent* event) {
  return event->type() == PrivateMessageEvent::EventType() ? static_cast<const PrivateMessageEvent*>(event) : nullptr;
}

// A handle through which any thread may post to the object; posts after the object is
// destroyed are dropped. Call on the object's thread.
HWND RegisterWindow(QObject* object);
