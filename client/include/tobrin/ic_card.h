#pragma once
// Smart-card access of a session: a reader on a port (PC/SC by default), verifying and
// changing the card's PIN, reading and writing its data area. ShareClass derives from
// IcCardAccess, so these members are ShareClass's under the same names.
//
// The data area: offsets 0 to 88 of the caller are card addresses 40 to 128, and a read
// or write must end at card address 128 at the latest, so at most 88 bytes can be used.
// The card write PIN (4 hexadecimal digits, presented before every write) is a setting:
// the string value "IcWritePin" of HKEY_LOCAL_MACHINE "SOFTWARE\TEVO2000", read when the
// object is made, or SetCardWritePin. Without a valid one every write fails.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tobrin/export.h"

namespace tevo::client {

namespace card {
class CardReader;
}

// The reader handle of the original interface.
using IcHandle = card::CardReader*;

class TOBRIN_API IcCardAccess {
 public:
  using Opener = std::function<std::unique_ptr<card::CardReader>(const char* port)>;

  int m_bUseIc = 0;                 // card use enabled; set by the calling program
  std::string m_strComPort = "COM1";  // reader port (registry value "Com")
  std::unique_ptr<card::CardReader> m_hIcCard;  // the open reader, closed with this object

  // Opens the reader on port and keeps it in m_hIcCard (closing the one before); null
  // when m_bUseIc is 0 or the reader does not open (m_hIcCard then stays as it was).
  IcHandle InitIc(const char* port);
  // Presents the PIN (4 hexadecimal digits; a longer one is cut to 4 in the caller's
  // buffer). 1 accepted, -1 otherwise.
  int VertPass(IcHandle handle, char* pin);
  // Changes the PIN (each 4 hexadecimal digits). 1 changed, -1 otherwise.
  int ChangePass(IcHandle handle, const char* oldPin, const char* newPin);
  // Reads count bytes from offset of the data area into buffer: the number read, -1 on
  // failure. A count of 0 reads nothing and gives 0.
  int Read_IC(std::uint16_t offset, int count, char* buffer);
  // Writes count bytes of data at offset, after presenting the card write PIN: the
  // response length reported by the reader (0 for a card that answers with no data), -1
  // on failure.
  int Write_IC(std::uint16_t offset, int count, const char* data);
  // The value of one or two hexadecimal digits (turned to lower case in text); 0 for any
  // other text.
  int atox(char* text);

  // Sets the card write PIN (4 hexadecimal digits; anything else clears it).
  void SetCardWritePin(const std::string& pin);
  bool HasCardWritePin() const { return !writePin_.empty(); }

 protected:
  // Readers through PC/SC.
  IcCardAccess();
  // Readers from opener (a simulated card in tests).
  explicit IcCardAccess(Opener opener);
  ~IcCardAccess();
  IcCardAccess(const IcCardAccess&) = delete;
  IcCardAccess& operator=(const IcCardAccess&) = delete;

 private:
  // Steps shared by reading and writing: the reader (opened on m_strComPort when none
  // is open) and the reset of its card. False to fail.
  bool OpenAndReset();

  Opener opener_;
  std::string writePin_;
};

}  // namespace tevo::client
