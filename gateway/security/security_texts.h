#pragma once
// The security layer's own texts and file names: PIN file, check text.

namespace tevo::gateway::security {

// The fixed text enciphered under the PIN in the PIN file. The installer (tevoinit), the
// start-up check and the PIN change all take it from here, so they can never disagree.
inline constexpr char kPinCheckText[] = "TEVO PIN CHECK";
inline constexpr int kPinCheckTextLen = 14;
static_assert(sizeof(kPinCheckText) - 1 == kPinCheckTextLen);

// The PIN file, relative to GatePath (which ends in a backslash).
inline constexpr char kPinFileName[] = "Data\\GatePin.dat";

}  // namespace tevo::gateway::security
