#pragma once
// A simulated card in a simulated reader, for tests: 256 bytes of memory, a two-byte PIN
// with three tries, and the commands VERIFY (00 20), CHANGE REFERENCE DATA (80 24, data
// 02 old new), READ BINARY (00 B0) and UPDATE BINARY (00 D0, only after a verified PIN
// since the last reset). The state is shared with the test, which can look at it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/card/card_reader.h"

namespace tevo::client::card {

struct SimCardState {
  std::array<std::uint8_t, 256> memory {};
  std::uint16_t pin = 0x1234;
  int triesLeft = 3;
  bool verified = false;
  bool cardPresent = true;
  int resets = 0;
  int opened = 0;                     // readers opened
  int closed = 0;                     // readers closed
  std::vector<std::string> commands;  // every command text received
};

// An opener whose reader is on the given port only (other ports do not open).
ReaderOpener SimulatedOpener(std::shared_ptr<SimCardState> state, std::string port);

}  // namespace tevo::client::card
