// Certificates for tests and stand-ins, made at run time into a folder as PEM files: a test
// certificate authority and the server certificates it issues. Nothing here is ever committed.
// Keys are EC P-256 and written unencrypted (mode 0600). Safe from any thread; each object is
// used by one thread.
#pragma once

#include <openssl/types.h>

#include <string>
#include <vector>

namespace testsupport {

// A server's certificate file (the server certificate followed by its issuer, the chain a server
// sends) and its key file.
struct CertFiles {
  std::string certFile;
  std::string keyFile;
};

// A self-signed CA, written as <folder>/<name>-ca.pem and <folder>/<name>-ca.key.
class TestCa {
 public:
  TestCa(const std::string& folder, const std::string& name);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // False when the CA could not be made or written.
  bool Ok() const { return cert_ != nullptr; }
  // The CA certificate: the trust store of clients that trust this CA.
  const std::string& CertFile() const { return certFile_; }

  // Issues a server certificate (server-authentication usage) for the names: DNS names, and
  // dotted IPv4 texts as IP addresses; the first name is also the common name. Valid from a day
  // ago for a year, or, when expired, from 30 days ago until yesterday. Files
  // <folder>/<stem>.pem and <folder>/<stem>.key; empty names when it failed.
  CertFiles IssueServer(const std::string& stem, const std::vector<std::string>& names,
                        bool expired = false) const;

 private:
  std::string folder_;
  std::string certFile_;
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
};

// The set most tests need. The trusted CA signs good, wrong-name and expired; another CA, which
// is not in the trust store, signs untrusted.
struct TestCertificates {
  std::string trustStore;  // PEM file holding the trusted CA only
  CertFiles good;          // "localhost" and 127.0.0.1
  CertFiles wrongName;     // "wrong-name.invalid" only
  CertFiles expired;       // "localhost" and 127.0.0.1, validity ended yesterday
  CertFiles untrusted;     // "localhost" and 127.0.0.1, from the untrusted CA
};

// Makes the set in the folder (created when missing). Empty trustStore when it failed.
TestCertificates MakeTestCertificates(const std::string& folder);

}  // namespace testsupport
