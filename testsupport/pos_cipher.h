// POS-side cryptography, written from the client's side of the link on OpenSSL alone so that
// tests catch a server that only agrees with itself.
//
// A POS client takes the server's RSA exchange key from the greeting (a CryptoAPI
// PUBLICKEYBLOB as hex, framed by DC1 and DC2), makes a fresh 128-bit RC4 session key, wraps it
// into a SIMPLEBLOB for that public key and RC4-enciphers its request; the server's reply comes
// back enciphered with the same key. RC4 always starts from the beginning of its key stream.
//
// Safe to call from any thread; a PosCipher is immutable after construction.
#pragma once

#include <string>

namespace testsupport {

// Upper-case hex, two characters per byte, high nibble first.
std::string ToHex(const std::string& bytes);

// Decodes hex (either case) into bytes; false for an odd length or a non-hex character.
bool FromHex(const std::string& hex, std::string* bytes);

// RC4 of data under key from the start of the key stream (enciphers and deciphers alike).
std::string Rc4(const std::string& key, const std::string& data);

class PosCipher {
 public:
  // publicKey: the server's PUBLICKEYBLOB as hex, with or without its DC1/DC2 frame.
  // Makes a fresh random session key; ok() is false when the blob could not be used.
  explicit PosCipher(const std::string& publicKey);

  bool ok() const { return ok_; }

  // The 16 raw bytes of the RC4 session key.
  const std::string& SessionKey() const { return sessionKey_; }

  // The SIMPLEBLOB that wraps the session key, raw and as upper-case hex (the text a request
  // carries between DC1 and DC2).
  const std::string& KeyBlob() const { return keyBlob_; }
  std::string KeyBlobHex() const { return ToHex(keyBlob_); }

  std::string Encipher(const std::string& clear) const { return Rc4(sessionKey_, clear); }
  std::string Decipher(const std::string& cipher) const { return Rc4(sessionKey_, cipher); }

 private:
  bool ok_ = false;
  std::string sessionKey_;
  std::string keyBlob_;
};

}  // namespace testsupport
