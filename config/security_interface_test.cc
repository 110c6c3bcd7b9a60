/*
 * Tests the start and stop of the security package holder with a loader whose functions wrap the
 * platform's own. The wrappers count loads against frees and can swap in a refusing credentials
 * call, so failure paths can be forced and leaks show as a count other than 0. The last test skips
 * the holder and asks the package directly which requests it accepts.
 */
#include "config/security_interface.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A package library that counts its loads and frees, and whose credentials can be refused.
int g_loaded = 0;
bool g_refuseCredentials = false;
// Static storage, because the holder keeps a pointer to the table after FakeInterface returns.
SecurityFunctionTable g_table;

SecurityLibrary* FakeLoad() {
  ++g_loaded;
  return LoadSecurityLibrary();
}
SecurityLibrary* MissingLoad() { return nullptr; }
void FakeFree(SecurityLibrary* library) {
  --g_loaded;
  FreeSecurityLibrary(library);
}
SECURITY_STATUS RefusingAcquire(const char*, uint32_t, const SCHANNEL_CRED*, CredHandle*) {
  return SEC_E_NO_CREDENTIALS;
}
const SecurityFunctionTable* FakeInterface(SecurityLibrary* library) {
  const SecurityFunctionTable* real = InitSecurityInterface(library);
  if (real == nullptr) return nullptr;
  // Copying the whole table each time also undoes a refusal put in by an earlier test.
  g_table = *real;
  if (g_refuseCredentials) g_table.AcquireCredentialsHandle = RefusingAcquire;
  return &g_table;
}

class SecurityInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fakes are plain functions and keep their state in globals, so it has to be reset for
    // each test.
    g_loaded = 0;
    g_refuseCredentials = false;
  }
};

TEST_F(SecurityInterfaceTest, InitializeAcquiresAndReleaseFrees) {
  CSecurityInterface security({FakeLoad, FakeFree, FakeInterface});
  ASSERT_TRUE(security.Initialize());
  EXPECT_EQ(g_loaded, 1);
  EXPECT_NE(security.FunctionTable(), nullptr);
  EXPECT_TRUE(security.HasCredentials());
  EXPECT_NE(security.Credentials().lower, nullptr);
  EXPECT_TRUE(security.Release());
  EXPECT_EQ(g_loaded, 0);
  // The pointer is cleared on release, so nothing can call into an unloaded library through it.
  EXPECT_EQ(security.FunctionTable(), nullptr);
  EXPECT_FALSE(security.HasCredentials());
  EXPECT_TRUE(security.Release());  // harmless twice
}

TEST_F(SecurityInterfaceTest, MissingLibraryFailsInitialize) {
  CSecurityInterface security({MissingLoad, FakeFree, FakeInterface});
  EXPECT_FALSE(security.Initialize());
  EXPECT_EQ(security.FunctionTable(), nullptr);
}

TEST_F(SecurityInterfaceTest, RefusedCredentialsLeaveTheLibraryUnloaded) {
  // Has to be set before Initialize, since FakeInterface reads it while building the table.
  g_refuseCredentials = true;
  CSecurityInterface security({FakeLoad, FakeFree, FakeInterface});
  EXPECT_FALSE(security.Initialize());
  // Zero means that the one load was matched by one free, although Initialize failed after
  // loading.
  EXPECT_EQ(g_loaded, 0);
  EXPECT_FALSE(security.HasCredentials());
  EXPECT_EQ(security.FunctionTable(), nullptr);
}

TEST_F(SecurityInterfaceTest, PackageRefusesWhatItCannotServe) {
  // The deleter unloads the library even when the fatal check below leaves the test early.
  std::unique_ptr<SecurityLibrary, void (*)(SecurityLibrary*)> library(LoadSecurityLibrary(), FreeSecurityLibrary);
  const SecurityFunctionTable* table = InitSecurityInterface(library.get());
  ASSERT_NE(table, nullptr);
  struct Case {
    const char* package;
    uint32_t protocols;
    uint32_t flags;
    SECURITY_STATUS expected;
  } cases[] = {
      {kUnifiedSecurityPackage, SP_PROT_TLS1_2, SCH_CRED_MANUAL_CRED_VALIDATION, SEC_E_OK},
      {kUnifiedSecurityPackage, 0, SCH_CRED_MANUAL_CRED_VALIDATION, SEC_E_OK},
      {"Some Other Package", SP_PROT_TLS1_2, SCH_CRED_MANUAL_CRED_VALIDATION, SEC_E_SECPKG_NOT_FOUND},
      // Only the deprecated versions.
      {kUnifiedSecurityPackage, SP_PROT_TLS1_0 | SP_PROT_TLS1_1, SCH_CRED_MANUAL_CRED_VALIDATION,
       SEC_E_UNSUPPORTED_FUNCTION},
      // The package never verifies the server by itself.
      {kUnifiedSecurityPackage, SP_PROT_TLS1_2, 0, SEC_E_UNSUPPORTED_FUNCTION},
  };
  // The second case shows that a protocol mask of 0 is accepted, while a mask naming only the old
  // versions is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocols);
    SCHANNEL_CRED credential;
    credential.dwVersion = SCHANNEL_CRED_VERSION;
    credential.grbitEnabledProtocols = c.protocols;
    credential.dwFlags = c.flags;
    CredHandle handle;
    EXPECT_EQ(table->AcquireCredentialsHandle(c.package, SECPKG_CRED_OUTBOUND, &credential, &handle), c.expected);
    // Only a successful call leaves a handle to free.
    if (c.expected == SEC_E_OK) {
      EXPECT_EQ(table->FreeCredentialsHandle(&handle), SEC_E_OK);
    }
  }
}

}  // namespace
