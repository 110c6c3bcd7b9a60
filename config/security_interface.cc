#include "config/security_interface.h"

CSecurityInterface g_SecurityInterface;

CSecurityInterface::CSecurityInterface(SecurityLibraryLoader loader) : m_loader(loader) {}
CSecurityInterface::~CSecurityInterface() {}
bool CSecurityInterface::Initialize() { return false; }
bool CSecurityInterface::Release() { return true; }
bool CSecurityInterface::LoadSspiLibrary() { return false; }
void CSecurityInterface::FreeSspiLibrary() {}
bool CSecurityInterface::AcquireTlsCredentials() { return false; }
