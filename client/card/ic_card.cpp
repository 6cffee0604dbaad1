// The card operations of a session over the card-reader layer.
#include "tobrin/ic_card.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "client/card/card_reader.h"
#include "client/card/hex.h"
#include "client/card/pcsc_reader.h"
#include "client/card/texts.h"
#include "client/services/registry_values.h"

namespace tevo::client {
namespace {

// Offset and count share the 88 bytes from card address 40 up to 128: offset 80 allows at most 8
// bytes, and offset 88 only a count of 0.
constexpr int kAreaOffsetLimit = 88;   // highest offset of the caller
constexpr int kAreaBase = 40;          // card address of offset 0
constexpr int kAreaEnd = 128;          // reads and writes end here at the latest
constexpr std::size_t kPinDigits = 4;

bool IsPin(std::string_view pin) {
  if (pin.size() != kPinDigits) return false;
  for (char c : pin) {
    if (card::HexDigit(c) < 0) return false;
  }
  return true;
}

}  // namespace

IcCardAccess::IcCardAccess() : IcCardAccess(Opener(&card::OpenPcscReader)) {}

IcCardAccess::IcCardAccess(Opener opener) : opener_(std::move(opener)) {
  std::string pin;
  int length = 0;
  if (regvalues::ReadRegString(card::text::kWritePinValue, pin, length) == 1) SetCardWritePin(pin);
}

IcCardAccess::~IcCardAccess() = default;

// A text that is not four hexadecimal digits clears the stored PIN instead of keeping the earlier
// one, and Write_IC then refuses to write.
void IcCardAccess::SetCardWritePin(const std::string& pin) { writePin_ = IsPin(pin) ? pin : std::string(); }

IcHandle IcCardAccess::InitIc(const char* port) {
  if (m_bUseIc == 0 || !opener_) return nullptr;
  auto reader = opener_(port);
  if (!reader) return nullptr;
  // The object keeps ownership and the caller gets a plain pointer, which dies when a later InitIc
  // succeeds. A failed open returns earlier and leaves the present reader in place.
  m_hIcCard = std::move(reader);
  return m_hIcCard.get();
}

int IcCardAccess::VertPass(IcHandle handle, char* pin) {
  if (handle == nullptr || pin == nullptr) return -1;
  // The cut is made in the caller's own buffer: "123456" is "1234" there afterwards.
  if (std::strlen(pin) > kPinDigits) pin[kPinDigits] = '\0';
  // Only four hexadecimal digits go into the command text, so a PIN cannot make it
  // another command.
  if (!IsPin(pin)) return -1;
  char command[32];
  std::snprintf(command, sizeof command, card::text::kVerify, pin);
  char response[100];
  int length = sizeof response;
  // The ten fixed digits of kVerify and four of PIN make 14, the 7 bytes announced here.
  return handle->Command(7, command, length, response, sizeof response) == card::kSwOk ? 1 : -1;
}

int IcCardAccess::ChangePass(IcHandle handle, const char* oldPin, const char* newPin) {
  if (handle == nullptr || oldPin == nullptr || newPin == nullptr || !IsPin(oldPin) || !IsPin(newPin)) return -1;
  char command[32];
  std::snprintf(command, sizeof command, card::text::kChangePin, oldPin, newPin);
  char response[10];
  int length = sizeof response;
  // Twelve fixed digits and two PINs of four make 20, hence 10 bytes.
  return handle->Command(10, command, length, response, sizeof response) == card::kSwOk ? 1 : -1;
}

// Opens a reader on m_strComPort only if none is held, but resets the card on each call, so a read
// or write starts from a freshly reset card.
bool IcCardAccess::OpenAndReset() {
  if (!m_hIcCard && InitIc(m_strComPort.c_str()) == nullptr) return false;
  std::uint8_t answer[100];
  std::uint8_t answerLength = sizeof answer;
  return m_hIcCard->Reset(answerLength, answer) == card::kSwOk;
}

namespace {

bool InArea(std::uint16_t offset, int count) {
  return offset <= kAreaOffsetLimit && count >= 0 && offset + kAreaBase + count <= kAreaEnd;
}

}  // namespace

int IcCardAccess::Read_IC(std::uint16_t offset, int count, char* buffer) {
  if (!InArea(offset, count) || m_bUseIc == 0 || (count > 0 && buffer == nullptr)) return -1;
  // A read of nothing sends no command: a length byte of 0 would ask the card for 256.
  if (count == 0) return 0;
  if (!OpenAndReset()) return -1;
  char command[32];
  // Offset 10 with count 16 becomes address 50 and the text 00B0003210, five bytes.
  std::snprintf(command, sizeof command, card::text::kReadBinary, offset + kAreaBase, count);
  // The text needs two digits a byte and a terminator, 2 * count + 1, which 3 * count covers from
  // a count of 1 upward.
  std::vector<char> response(3 * static_cast<std::size_t>(count));
  int length = count;
  if (m_hIcCard->Command(5, command, length, response.data(), response.size()) != card::kSwOk) return -1;
  // The data as hexadecimal text, never more than was asked for.
  if (length < 0 || length % 2 != 0 || length > 2 * count) return -1;
  for (int i = 0; i < length / 2; ++i) {
    const int hi = card::HexDigit(response[static_cast<std::size_t>(2 * i)]);
    const int lo = card::HexDigit(response[static_cast<std::size_t>(2 * i + 1)]);
    if (hi < 0 || lo < 0) return -1;
    buffer[i] = static_cast<char>(hi * 16 + lo);
  }
  return length / 2;
}

int IcCardAccess::Write_IC(std::uint16_t offset, int count, const char* data) {
  if (!InArea(offset, count) || m_bUseIc == 0 || (count > 0 && data == nullptr)) return -1;
  if (count == 0) return 0;
  if (!OpenAndReset()) return -1;
  if (writePin_.empty()) return -1;
  // VertPass takes a writable buffer and may shorten it, so it gets a copy. It has to follow the
  // reset, which can drop an earlier verification.
  std::string pin = writePin_;
  if (VertPass(m_hIcCard.get(), pin.data()) != 1) return -1;
  char head[32];
  std::snprintf(head, sizeof head, card::text::kUpdateBinary, offset + kAreaBase, count);
  std::string command(head);
  for (int i = 0; i < count; ++i) {
    char digits[4];
    // Without the cast a negative char would be widened with its sign and print as ffffffe9 rather
    // than e9.
    std::snprintf(digits, sizeof digits, card::text::kDataByte, static_cast<unsigned char>(data[i]));
    command += digits;
  }
  std::vector<char> response(3 * static_cast<std::size_t>(count));
  int length = count;
  // Five bytes of class, instruction, address and count stand in front of the data.
  if (m_hIcCard->Command(count + 5, command.c_str(), length, response.data(), response.size()) != card::kSwOk) {
    return -1;
  }
  return length;
}

int IcCardAccess::atox(char* text) {
  if (text == nullptr) return 0;
  const std::size_t n = std::strlen(text);
  if (n < 1 || n > 2) return 0;
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int digit = card::HexDigit(text[i]);
    if (digit < 0) return 0;
    value = value * 16 + digit;
  }
  // Lower-casing waits until each digit has passed, so refused text stays unchanged. "1F" returns
  // 31 and becomes "1f".
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  return value;
}

}  // namespace tevo::client
