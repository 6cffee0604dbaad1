#pragma once
// Reads the gateway's registry settings once at start-up and the proxy settings for every
// proxied connection. Value names match without regard to case (the registry layer).

#include <cstddef>
#include <string>
#include <string_view>

#include "gateway/common/gate_config.h"

namespace tevo::gateway {

// Fills cfg from the key (created when absent), logging each fall-back. 1 when the key was
// opened, 0 when it could not be and the defaults were used.
int ReadGateConfig(GateConfig& cfg);
// Fills proxy; 1 when the key was opened (also with no proxy configured), else 0.
int ReadProxyConfig(ProxyConfig& proxy);

// One string value of the key: read (buf left empty when missing; 1 read, 0 missing,
// -1 registry failure) and write (1 done, else 0 or -1).
int ReadConfigString(const char* name, char* buf, std::size_t cap);
int WriteConfigString(const char* name, const char* text);

// Removes trailing blanks in place (values of the fetched configuration files).
void TrimTrailingSpaces(char* text);

// The stored-password key that deciphers PassWord and ProxyPass (the manager program
// enciphers them with the same key): the first line of "c:\tevo2000\passkey.conf", or
// the built-in default when that file is missing or empty.
std::string StoredPasswordKey();

// Deciphers a stored password: lowercase hexadecimal text of the enciphered bytes, under
// the stored-password key. 1 with the plain text in out (cut to cap - 1), 0 when it does
// not decipher (out empty).
int DecipherStoredPassword(std::string_view hex, char* out, std::size_t cap);

}  // namespace tevo::gateway
