// The first bytes of a business-hall connection, the tunnel token: read against one
// logged-in session, as the tunnel thread checks it before any byte goes on.
#include <cstring>
#include <string>

#include "gateway/admin/http_tunnel.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tevo::gateway::admin;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const TunnelKeyLookup lookup = [](std::string_view user, std::string_view flag, tevo::protocol::SessionKey& key) {
    if (user != "OPER01  " || flag != "10010002") return false;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
    return true;
  };
  (void)TokenMatches(input, "127.0.0.1", "40000", lookup);
  (void)TokenMatches(input.substr(0, std::min<std::size_t>(input.size(), kTokenLen)), "127.0.0.1", "40000", lookup);
  return 0;
}
