/*
 * Talks to a smart card through the PC/SC service and hides the T=0 length exchanges from its
 * caller. Opening picks a reader name and hands over a context, but the card is not touched until
 * the first Reset, which makes the connection; a Command before that is refused. Commands arrive
 * as hexadecimal text, go out as bytes and come back as text plus the status word. PC/SC failures
 * end as kSwReaderError, or as a null reader while opening.
 */
#include "client/card/pcsc_reader.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/card/hex.h"

namespace tevo::client::card {
namespace {

constexpr DWORD kMaxResponse = 258;  // 256 data bytes and the status word

class PcscReader : public CardReader {
 public:
  PcscReader(SCARDCONTEXT context, std::string name) : context_(context), name_(std::move(name)) {}
  ~PcscReader() override {
    // The card connection was made through the context, so it is closed first.
    if (connected_) SCardDisconnect(card_, SCARD_UNPOWER_CARD);
    SCardReleaseContext(context_);
  }
  PcscReader(const PcscReader&) = delete;
  PcscReader& operator=(const PcscReader&) = delete;

  int Reset(std::uint8_t& answerLength, std::uint8_t* answer) override {
    LONG rc;
    // The first successful call connects; later ones keep the handle and ask for a warm reset.
    // protocol_ is refreshed either way, as Transmit depends on it.
    if (connected_) {
      rc = SCardReconnect(card_, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, SCARD_RESET_CARD,
                          &protocol_);
    } else {
      rc = SCardConnect(context_, name_.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_,
                        &protocol_);
      connected_ = rc == SCARD_S_SUCCESS;
    }
    if (rc != SCARD_S_SUCCESS) return kSwReaderError;
    BYTE atr[MAX_ATR_SIZE];
    DWORD atrLength = sizeof atr;
    DWORD state = 0;
    DWORD protocol = 0;
    char readerName[MAX_READERNAME];
    DWORD nameLength = sizeof readerName;
    if (SCardStatus(card_, readerName, &nameLength, &state, &protocol, atr, &atrLength) != SCARD_S_SUCCESS) {
      return kSwReaderError;
    }
    // A capacity smaller than the answer to reset cuts it short without an error.
    const std::size_t n = std::min<std::size_t>(answerLength, atrLength);
    if (answer != nullptr) std::memcpy(answer, atr, n);
    answerLength = static_cast<std::uint8_t>(n);
    return kSwOk;
  }

  int Command(int commandLength, const char* hexCommand, int& responseLength, char* response,
              std::size_t responseCapacity) override {
    responseLength = 0;
    if (!connected_) return kSwReaderError;
    if (commandLength < 4 || hexCommand == nullptr) return kSwWrongLength;
    auto apdu = HexToBytes(hexCommand, static_cast<std::size_t>(commandLength));
    if (!apdu) return kSwWrongLength;
    std::vector<std::uint8_t> data;
    int sw = Transmit(*apdu, data);
    // T=0 cards: fetch waiting response bytes, or resend with the length the card wants.
    for (int round = 0; round < 8; ++round) {
      // 0x6110 means 16 more bytes wait: GET RESPONSE asks for them and they are appended. 0x6C08
      // means the card wants a length of 8: the command goes again with that last byte. A failed
      // transmission is -1, which matches neither pattern and leaves the loop. The limit of 8
      // rounds stops a card that keeps answering this way.
      if ((sw & 0xFF00) == 0x6100) {
        std::vector<std::uint8_t> more;
        sw = Transmit({0x00, 0xC0, 0x00, 0x00, static_cast<std::uint8_t>(sw & 0xFF)}, more);
        data.insert(data.end(), more.begin(), more.end());
      } else if ((sw & 0xFF00) == 0x6C00 && apdu->size() == 5) {
        (*apdu)[4] = static_cast<std::uint8_t>(sw & 0xFF);
        data.clear();
        sw = Transmit(*apdu, data);
      } else {
        break;
      }
    }
    if (sw < 0) return kSwReaderError;
    if (!PutResponse(BytesToHex(data.data(), data.size()), responseLength, response, responseCapacity)) {
      responseLength = 0;
      return kSwReaderError;
    }
    return sw;
  }

 private:
  // The status word, the data in front of it into data; -1 when the transmission fails.
  int Transmit(const std::vector<std::uint8_t>& apdu, std::vector<std::uint8_t>& data) {
    BYTE received[kMaxResponse];
    DWORD length = sizeof received;
    const SCARD_IO_REQUEST* pci = protocol_ == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
    if (SCardTransmit(card_, pci, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr, received, &length) !=
            SCARD_S_SUCCESS ||
        length < 2) {
      return -1;
    }
    data.assign(received, received + length - 2);
    // The status word is the last two bytes, high byte first: 90 00 becomes 0x9000.
    return (received[length - 2] << 8) | received[length - 1];
  }

  SCARDCONTEXT context_;
  std::string name_;
  SCARDHANDLE card_ = 0;
  DWORD protocol_ = 0;
  bool connected_ = false;
};

// The reader names PC/SC lists.
std::vector<std::string> ListReaders(SCARDCONTEXT context) {
  // Asked twice: first without a buffer to learn the size, then to fill one.
  DWORD size = 0;
  if (SCardListReaders(context, nullptr, nullptr, &size) != SCARD_S_SUCCESS || size == 0) return {};
  std::vector<char> buf(size);
  if (SCardListReaders(context, nullptr, buf.data(), &size) != SCARD_S_SUCCESS) return {};
  std::vector<std::string> names;
  // Names lie one after another, each with its own terminator, and an empty name ends the list.
  for (const char* p = buf.data(); p < buf.data() + size && *p != '\0'; p += std::strlen(p) + 1) names.emplace_back(p);
  return names;
}

}  // namespace

CardReaderPtr OpenPcscReader(const char* port) {
  if (port == nullptr || *port == '\0') return nullptr;
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return nullptr;
  const std::vector<std::string> readers = ListReaders(context);
  const std::string wanted(port);
  const std::string* chosen = nullptr;
  if (wanted.size() > 3 && ::strncasecmp(port, "COM", 3) == 0 &&
      wanted.find_first_not_of("0123456789", 3) == std::string::npos) {
    const long n = std::strtol(port + 3, nullptr, 10);
    // COM2 picks readers[1]. A number out of range finds nothing and is not tried as a name
    // prefix, whereas plain COM without digits is.
    if (n >= 1 && static_cast<std::size_t>(n) <= readers.size()) chosen = &readers[static_cast<std::size_t>(n) - 1];
  } else {
    for (const std::string& name : readers) {
      if (name.compare(0, wanted.size(), wanted) == 0) {
        chosen = &name;
        break;
      }
    }
  }
  if (chosen == nullptr) {
    SCardReleaseContext(context);
    return nullptr;
  }
  // From here the reader owns the context and releases it in its destructor.
  return std::make_unique<PcscReader>(context, *chosen);
}

}  // namespace tevo::client::card
