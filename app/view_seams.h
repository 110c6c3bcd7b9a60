// What the main view's interface start and stop need from the window and from the interface
// objects, as two seams, so that the fixed order can be driven without the real workers.
// Everything here is called on the window thread only.
#pragma once

#include <memory>
#include <string>

// The progress dialog and its wait cursor.
class CProgressShow {
 public:
  virtual ~CProgressShow() = default;
  // Creates the progress dialog without a parent, so that it disables the active window, and
  // shows the wait cursor.
  virtual void BeginProgress() = 0;
  virtual void SetProgressText(const std::string& text) = 0;
  // Restores the cursor and destroys the progress dialog; its owner gets its input back.
  virtual void EndProgress() = 0;
};

// The view's window.
class CViewShell : public CProgressShow {
 public:
  virtual void PostShowOffline() = 0;
  // The 500 ms status timer 52.
  virtual void StartStatusTimer() = 0;
  virtual void KillStatusTimer() = 0;
};

// One download of the merchant parameters from the management service, on a client built on
// the security interface. Lives for one load (and its retries).
class CParameterDownload {
 public:
  virtual ~CParameterDownload() = default;
  // Runs the download on a worker thread of its own and waits for its end, pumping window
  // messages. False when the thread could not be started (the download did not run).
  virtual bool RunOnWorker() = 0;
  // The client's success flag: true when the last run put a new set in force.
  virtual bool Succeeded() const = 0;
  virtual std::string GetLastErrorText() const = 0;
  // Closes the client's connection (close-notify).
  virtual void Disconnect() = 0;
};

// The interface objects the view holds for the life of the window. Each Stop accepts an
// interface that never started.
class CViewInterfaces {
 public:
  virtual ~CViewInterfaces() = default;
  virtual bool StartReverseWorker() = 0;
  virtual void StopReverseWorker() = 0;
  // Shows its own failure text.
  virtual bool StartHostInterface() = 0;
  virtual void StopHostInterface() = 0;
  virtual bool StartDialBackup(int comPort) = 0;
  virtual std::string GetDialBackupLastErrorText() = 0;
  virtual void StopDialBackup() = 0;
  // A new download client; null when none can be built.
  virtual std::unique_ptr<CParameterDownload> NewParameterDownload() = 0;
};
