#pragma once
// The card-reader layer under the library's card operations: a reader on a port, the
// reset of its card and one card command given as hexadecimal text, each answering with
// the card's status word (0x9000 success). Backends: PC/SC (pcsc_reader.h) and a
// simulated card for tests (sim_card.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace tevo::client::card {

inline constexpr int kSwOk = 0x9000;
inline constexpr int kSwWrongLength = 0x6700;     // command text not of the stated length
inline constexpr int kSwNotVerified = 0x6982;     // security status not satisfied
inline constexpr int kSwPinBlocked = 0x6983;      // authentication method blocked
inline constexpr int kSwWrongPinBase = 0x63C0;    // | tries left
inline constexpr int kSwWrongAddress = 0x6B00;    // wrong P1 P2
inline constexpr int kSwNoInstruction = 0x6D00;   // instruction not supported
inline constexpr int kSwNoClass = 0x6E00;         // class not supported
inline constexpr int kSwReaderError = 0x6F00;     // no card, reader gone, buffer too small

class CardReader {
 public:
  virtual ~CardReader() = default;

  // ICC_reset: resets the card. answerLength is the capacity of answer on entry and the
  // length of the answer to reset on return. The status word.
  virtual int Reset(std::uint8_t& answerLength, std::uint8_t* answer) = 0;

  // ICC_tsi_apiC: sends a command of commandLength bytes given as 2 * commandLength
  // hexadecimal digits. responseLength is the expected data length on entry and the length
  // of the response text on return: the response data as hexadecimal digits, terminated,
  // within responseCapacity bytes. The status word.
  virtual int Command(int commandLength, const char* hexCommand, int& responseLength, char* response,
                      std::size_t responseCapacity) = 0;
};

using CardReaderPtr = std::unique_ptr<CardReader>;

// CT_open: the reader on a port, or null when it does not open. CT_close is the reader's
// destruction.
using ReaderOpener = std::function<CardReaderPtr(const char* port)>;

}  // namespace tevo::client::card
