/*
 * Brings up the security package in three dependent steps, library, function table and
 * credentials, and takes it down in reverse. The credentials are acquired and freed through the
 * table, so the table must exist before the first and outlive the second.
 */
#include "config/security_interface.h"

CSecurityInterface g_SecurityInterface;

CSecurityInterface::CSecurityInterface(SecurityLibraryLoader loader) : m_loader(loader) {}

CSecurityInterface::~CSecurityInterface() { Release(); }

bool CSecurityInterface::LoadSspiLibrary() {
  m_hLibrary = m_loader.load();
  if (m_hLibrary == nullptr) return false;
  m_pFunctionTable = m_loader.initInterface(m_hLibrary);
  return m_pFunctionTable != nullptr;
}

void CSecurityInterface::FreeSspiLibrary() {
  if (m_hLibrary != nullptr) m_loader.free(m_hLibrary);
  m_hLibrary = nullptr;
  m_pFunctionTable = nullptr;
}

bool CSecurityInterface::AcquireTlsCredentials() {
  SCHANNEL_CRED credential;
  credential.dwVersion = SCHANNEL_CRED_VERSION;
  // TLS 1.2 and 1.3; the package refuses the older versions.
  credential.grbitEnabledProtocols = SP_PROT_TLS1_0 | SP_PROT_TLS1_1 | SP_PROT_TLS1_2 | SP_PROT_TLS1_3;
  // Manual validation leaves checking the server's certificate to the code that makes the
  // connection.
  credential.dwFlags = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_MANUAL_CRED_VALIDATION;
  const SECURITY_STATUS status = m_pFunctionTable->AcquireCredentialsHandle(
      kUnifiedSecurityPackage, SECPKG_CRED_OUTBOUND, &credential, &m_hCredentials);
  m_bCredentialsAcquired = status == SEC_E_OK;
  return m_bCredentialsAcquired;
}

bool CSecurityInterface::Initialize() {
  if (!LoadSspiLibrary()) return false;
  if (!AcquireTlsCredentials()) {
    // No credentials were acquired here, so this only unloads the library and clears the table.
    Release();
    return false;
  }
  return true;
}

bool CSecurityInterface::Release() {
  if (m_bCredentialsAcquired && m_pFunctionTable != nullptr) {
    m_pFunctionTable->FreeCredentialsHandle(&m_hCredentials);
    // Clearing the flag lets Release run again, as the destructor does, without freeing the handle
    // twice.
    m_bCredentialsAcquired = false;
  }
  FreeSspiLibrary();
  return true;
}
