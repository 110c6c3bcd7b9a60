#include "platform/tls.h"

SecurityLibrary* LoadSecurityLibrary() { return nullptr; }
void FreeSecurityLibrary(SecurityLibrary*) {}
const SecurityFunctionTable* InitSecurityInterface(SecurityLibrary*) { return nullptr; }
void CertFreeCertificateContext(const CertContext*) {}
uint32_t CertGetServerCertificateChain(const CertContext*, CertChainContext**) { return 2; }
void CertFreeCertificateChain(CertChainContext*) {}
uint32_t CertVerifySslServerPolicy(const CertChainContext*, const std::string&, int32_t*) { return 2; }
