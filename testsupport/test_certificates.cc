/*
 * Makes certificate authorities with OpenSSL and writes the server certificates they sign as PEM
 * files, some meant to be refused by clients. Each certificate gets its basic fields first, then
 * its extensions, and its signature last, because the signature covers the rest. A TestCa owns its
 * key and certificate until destruction, and IssueServer signs with them. MakeTestCertificates
 * uses two of them and tells of success through trustStore.
 */
#include "testsupport/test_certificates.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace testsupport {

namespace {

constexpr long kDay = 24L * 60 * 60;

// unique_ptr does not call this for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The umask takes the group and other rights off fopen's usual 0666, so a new file is 0600 from
// the moment it exists, with no gap before a chmod.
File OpenPrivate(const std::string& path) {
  const mode_t previous = umask(077);
  File file(fopen(path.c_str(), "w"));
  umask(previous);
  return file;
}

// The context gives OpenSSL both certificates, since "hash" is computed from the subject's public
// key and "keyid" is copied from the issuer's key identifier. The key must therefore be set on
// cert before this is called.
bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  // X509_add_ext stores a copy, so ext is freed here whether or not it was added.
  const bool added = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return added;
}

bool IsIpv4(const std::string& name) {
  in_addr address{};
  return inet_pton(AF_INET, name.c_str(), &address) == 1;
}

std::string SubjectAltNames(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    if (!list.empty()) list += ",";
    list += (IsIpv4(name) ? "IP:" : "DNS:") + name;
  }
  return list;
}

// A version 3 certificate for the key, issued by issuer (itself when null), not yet signed.
X509* NewCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, long fromSeconds,
                     long toSeconds) {
  X509* cert = X509_new();
  X509_set_version(cert, X509_VERSION_3);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the number fits 16 bytes in DER; a set bit would need a leading zero
  // byte to stay positive. A first byte of 0xFF becomes 0x7F.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  // Both offsets are seconds from now, so -kDay, or -86400, means this time yesterday.
  X509_gmtime_adj(X509_getm_notBefore(cert), fromSeconds);
  X509_gmtime_adj(X509_getm_notAfter(cert), toSeconds);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("QRV Test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // Clients find the issuer by this name, so it must equal the CA's subject; a self-signed
  // certificate uses its own.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

}  // namespace

TestCa::TestCa(const std::string& folder, const std::string& name) : folder_(folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  key_ = EVP_EC_gen("P-256");
  if (key_ == nullptr) return;
  X509* cert = NewCertificate(key_, name + " test CA", nullptr, -kDay, 3650 * kDay);
  // The subject key identifier is needed here for the "keyid" of the certificates issued later.
  const bool built = AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE") &&
                     AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                     AddExtension(cert, cert, NID_subject_key_identifier, "hash") &&
                     X509_sign(cert, key_, EVP_sha256()) > 0;
  const std::string path = folder + "/" + name + "-ca.pem";
  File file(built ? fopen(path.c_str(), "w") : nullptr);
  if (!file || PEM_write_X509(file.get(), cert) != 1) {
    X509_free(cert);
    return;
  }
  // Set only after signing and writing succeeded, so Ok() stays false after a failure at any
  // earlier step.
  cert_ = cert;
  certFile_ = path;
}

// Both calls accept null, which a constructor that stopped early leaves behind.
TestCa::~TestCa() {
  X509_free(cert_);
  EVP_PKEY_free(key_);
}

CertFiles TestCa::IssueServer(const std::string& stem, const std::vector<std::string>& names,
                              bool expired) const {
  // names.front() below needs at least one name.
  if (!Ok() || names.empty()) return {};
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) return {};
  X509* cert = expired ? NewCertificate(key, names.front(), cert_, -30 * kDay, -kDay)
                       : NewCertificate(key, names.front(), cert_, -kDay, 365 * kDay);
  const bool built = AddExtension(cert, cert_, NID_basic_constraints, "critical,CA:FALSE") &&
                     AddExtension(cert, cert_, NID_key_usage, "critical,digitalSignature") &&
                     AddExtension(cert, cert_, NID_ext_key_usage, "serverAuth") &&
                     AddExtension(cert, cert_, NID_subject_alt_name, SubjectAltNames(names)) &&
                     AddExtension(cert, cert_, NID_authority_key_identifier, "keyid") &&
                     X509_sign(cert, key_, EVP_sha256()) > 0;
  CertFiles files{folder_ + "/" + stem + ".pem", folder_ + "/" + stem + ".key"};
  bool written = false;
  if (built) {
    File certOut(fopen(files.certFile.c_str(), "w"));
    File keyOut(OpenPrivate(files.keyFile));
    // The order of the two certificate writes matters: TLS expects the server's own certificate
    // first, then its issuer.
    written = certOut && keyOut && PEM_write_X509(certOut.get(), cert) == 1 &&
              PEM_write_X509(certOut.get(), cert_) == 1 &&
              PEM_write_PrivateKey(keyOut.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  // A failure may leave files in the folder; the empty names are what tells the caller.
  return written ? files : CertFiles{};
}

TestCertificates MakeTestCertificates(const std::string& folder) {
  const std::vector<std::string> local = {"localhost", "127.0.0.1"};
  TestCa trusted(folder, "trusted");
  TestCa other(folder, "untrusted");
  TestCertificates set;
  set.good = trusted.IssueServer("good", local);
  // The .invalid ending is reserved and never resolves, so no real host has this name.
  set.wrongName = trusted.IssueServer("wrong-name", {"wrong-name.invalid"});
  set.expired = trusted.IssueServer("expired", local, true);
  set.untrusted = other.IssueServer("untrusted", local);
  const bool ok = !set.good.certFile.empty() && !set.wrongName.certFile.empty() &&
                  !set.expired.certFile.empty() && !set.untrusted.certFile.empty();
  // Set only when all four certificates were made, so a caller need test this one field. A CA that
  // failed shows up here too, as it issues only empty names.
  if (ok) set.trustStore = trusted.CertFile();
  return set;
}

}  // namespace testsupport
