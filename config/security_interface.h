// The process-wide holder of the security package: loads the package library, keeps its
// function table and acquires once the outbound client credentials that every TLS connection
// of the process borrows.
//
// Written only during start-up and shutdown, on the window thread, while no connection exists;
// in between its function table and credentials are only read, by any thread.
#pragma once

#include "platform/tls.h"

// How the package library is reached; the platform's by default, a fake one in tests.
struct SecurityLibraryLoader {
  SecurityLibrary* (*load)() = LoadSecurityLibrary;
  void (*free)(SecurityLibrary*) = FreeSecurityLibrary;
  const SecurityFunctionTable* (*initInterface)(SecurityLibrary*) = InitSecurityInterface;
};

class CSecurityInterface {
 public:
  explicit CSecurityInterface(SecurityLibraryLoader loader = {});
  virtual ~CSecurityInterface();
  CSecurityInterface(const CSecurityInterface&) = delete;
  CSecurityInterface& operator=(const CSecurityInterface&) = delete;

  // Loads the library and acquires the credentials; false (everything released) on failure.
  bool Initialize();
  // Frees the credentials when acquired and unloads the library. Always true.
  bool Release();
  bool LoadSspiLibrary();
  void FreeSspiLibrary();
  bool AcquireTlsCredentials();

  // For the TLS connections, which keep these references.
  const SecurityFunctionTable* const& FunctionTable() const { return m_pFunctionTable; }
  const CredHandle& Credentials() const { return m_hCredentials; }
  bool HasCredentials() const { return m_bCredentialsAcquired; }

 private:
  SecurityLibraryLoader m_loader;
  SecurityLibrary* m_hLibrary = nullptr;
  const SecurityFunctionTable* m_pFunctionTable = nullptr;
  CredHandle m_hCredentials;
  bool m_bCredentialsAcquired = false;
};

// The one instance of the process; empty until the application's start-up initialises it.
extern CSecurityInterface g_SecurityInterface;
