/*
 * Answers card commands from a state object instead of hardware, so that tests can prepare the
 * card and inspect it afterwards. The opener checks the port name and makes a reader on the shared
 * state. Command records and decodes the text, then branches on class and instruction; updates
 * need a Verify that succeeded since the last Reset. PIN, tries left and memory live in the state
 * and so outlast a single reader.
 */
#include "client/card/sim_card.h"

#include <strings.h>

#include <cstring>

#include "client/card/hex.h"

namespace tevo::client::card {
namespace {

constexpr std::uint8_t kAnswerToReset[] = {0x3B, 0x02, 0x14, 0x50};

class SimulatedReader : public CardReader {
 public:
  explicit SimulatedReader(std::shared_ptr<SimCardState> state) : state_(std::move(state)) { ++state_->opened; }
  ~SimulatedReader() override { ++state_->closed; }

  int Reset(std::uint8_t& answerLength, std::uint8_t* answer) override {
    if (!state_->cardPresent) return kSwReaderError;
    ++state_->resets;
    state_->verified = false;
    const std::size_t n = std::min<std::size_t>(answerLength, sizeof kAnswerToReset);
    if (answer != nullptr) std::memcpy(answer, kAnswerToReset, n);
    answerLength = static_cast<std::uint8_t>(n);
    return kSwOk;
  }

  int Command(int commandLength, const char* hexCommand, int& responseLength, char* response,
              std::size_t responseCapacity) override {
    if (!state_->cardPresent) return kSwReaderError;
    const std::string_view text = hexCommand == nullptr ? std::string_view() : std::string_view(hexCommand);
    // Recorded before the text is checked, so malformed commands show up in the list too; commands
    // sent with no card present do not.
    state_->commands.emplace_back(text);
    responseLength = 0;
    if (commandLength < 4) return kSwWrongLength;
    const auto apdu = HexToBytes(text, static_cast<std::size_t>(commandLength));
    if (!apdu) return kSwWrongLength;
    const std::vector<std::uint8_t>& a = *apdu;
    const int address = (a[2] << 8) | a[3];
    if (a[0] == 0x00 && a[1] == 0x20) return Verify(a);
    if (a[0] == 0x80 && a[1] == 0x24) return Change(a);
    if (a[0] == 0x00 && a[1] == 0xB0) {
      if (a.size() != 5) return kSwWrongLength;
      // A length byte of 0 stands for 256, which fits the 256-byte memory only from address 0.
      const int le = a[4] == 0 ? 256 : a[4];
      if (address + le > static_cast<int>(state_->memory.size())) return kSwWrongAddress;
      const std::string hex = BytesToHex(&state_->memory[static_cast<std::size_t>(address)], static_cast<std::size_t>(le));
      return PutResponse(hex, responseLength, response, responseCapacity) ? kSwOk : kSwReaderError;
    }
    if (a[0] == 0x00 && a[1] == 0xD0) {
      // Five header bytes and then the data: a count of 3 needs exactly 8 bytes.
      if (a.size() < 5 || a.size() != 5u + a[4]) return kSwWrongLength;
      if (!state_->verified) return kSwNotVerified;
      if (address + a[4] > static_cast<int>(state_->memory.size())) return kSwWrongAddress;
      if (a[4] > 0) std::memcpy(&state_->memory[static_cast<std::size_t>(address)], a.data() + 5, a[4]);
      if (response != nullptr && responseCapacity > 0) response[0] = '\0';
      return kSwOk;
    }
    return a[0] == 0x00 || a[0] == 0x80 ? kSwNoInstruction : kSwNoClass;
  }

 private:
  int CheckPin(std::uint16_t pin) {
    // Once blocked, the right PIN is refused too, and the reader does not restore the tries. Wrong
    // PINs from a fresh card give 0x63C2, 0x63C1 and then 0x6983.
    if (state_->triesLeft == 0) return kSwPinBlocked;
    if (pin != state_->pin) {
      --state_->triesLeft;
      return state_->triesLeft == 0 ? kSwPinBlocked : kSwWrongPinBase | state_->triesLeft;
    }
    state_->triesLeft = 3;
    return kSwOk;
  }

  int Verify(const std::vector<std::uint8_t>& a) {
    if (a.size() != 7 || a[4] != 2) return kSwWrongLength;
    const int sw = CheckPin(static_cast<std::uint16_t>((a[5] << 8) | a[6]));
    // A failed check also withdraws an earlier verification.
    state_->verified = sw == kSwOk;
    return sw;
  }

  int Change(const std::vector<std::uint8_t>& a) {
    if (a.size() != 10 || a[4] != 5 || a[5] != 2) return kSwWrongLength;
    const int sw = CheckPin(static_cast<std::uint16_t>((a[6] << 8) | a[7]));
    // The new PIN is stored only after the old one passes. verified is left alone, so a change by
    // itself does not permit an update.
    if (sw == kSwOk) state_->pin = static_cast<std::uint16_t>((a[8] << 8) | a[9]);
    return sw;
  }

  std::shared_ptr<SimCardState> state_;
};

}  // namespace

ReaderOpener SimulatedOpener(std::shared_ptr<SimCardState> state, std::string port) {
  return [state = std::move(state), port = std::move(port)](const char* name) -> CardReaderPtr {
    if (name == nullptr || ::strcasecmp(name, port.c_str()) != 0) return nullptr;
    return std::make_unique<SimulatedReader>(state);
  };
}

}  // namespace tevo::client::card
