#pragma once
// PIN_SERVICE: the administrator's change of the gateway's PIN. The PIN file, the private
// key file (when the key is kept in a file) and the six record tables are enciphered
// under the new PIN beside the old files and switched over in one step that a restart
// completes or rolls back (security/file_switch.h); the running PIN changes only once the
// switch is done. "01" is answered as cancelled.

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "gateway/admin/gate_service_reply.h"
#include "gateway/security/file_switch.h"
#include "gateway/security/running_pin.h"
#include "gateway/store/record_tables.h"
#include "protocol/msg_head.h"

namespace tevo::gateway::admin {

struct PinChangeContext {
  std::string gatePath;  // GatePath, Windows form, ending in a backslash
  security::RunningPin& pin;
  store::TableSet& tables;
  const store::TableFiles& files;
  security::SwitchObserver observe;  // tests: called after each step of the switch
};

// The journal of the file switch: "<GatePath>Data\PinSwitch.dat", native.
std::filesystem::path PinSwitchJournal(const std::string& gatePath);

// The reply to a PIN_SERVICE request (DataSize already checked to be 16).
ServiceReply PinService(const PinChangeContext& ctx, const protocol::RequestHead& head,
                        std::span<const unsigned char> body);

}  // namespace tevo::gateway::admin
