#pragma once
// Card readers through PC/SC (pcsclite). A port name "COMn" (any letter case) is the n-th
// reader that PC/SC lists; any other name is the first reader whose name begins with it.

#include "client/card/card_reader.h"

namespace tevo::client::card {

// CT_open over PC/SC: null when the PC/SC service is not running or no such reader exists.
CardReaderPtr OpenPcscReader(const char* port);

}  // namespace tevo::client::card
