#pragma once
// Card commands (hexadecimal text) and the setting of the card write PIN.

namespace tevo::client::card::text {

inline constexpr char kVerify[] = "0020000002%s";          // VERIFY, two bytes of PIN
inline constexpr char kChangePin[] = "802400000502%s%s";   // old PIN, new PIN
inline constexpr char kReadBinary[] = "00B0%04x%02x";      // card address, count
inline constexpr char kUpdateBinary[] = "00D0%04x%02x";    // card address, count, then the data
inline constexpr char kDataByte[] = "%02x";
inline constexpr char kWritePinValue[] = "IcWritePin";     // string value of SOFTWARE\TEVO2000

}  // namespace tevo::client::card::text
