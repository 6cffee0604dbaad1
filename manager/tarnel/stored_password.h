#pragma once
// Passwords the gateway keeps in the registry ("ProxyPass", "PassWord"): enciphered with
// the password cipher under the stored-password key the manager shares with the gateway
// (first line of "c:\tevo2000\passkey.conf", else the built-in default) and stored as
// lower-case hexadecimal, two digits per byte.

#include <optional>
#include <string>
#include <string_view>

namespace tevo::manager {

std::string StoredPasswordKey();
// The hexadecimal text of the enciphered password; nullopt when the cipher fails.
std::optional<std::string> EncipherStoredPassword(std::string_view plain);
// The password of a hexadecimal text; nullopt when it is not hexadecimal or does not
// decipher.
std::optional<std::string> DecipherStoredPassword(std::string_view hex);

}  // namespace tevo::manager
