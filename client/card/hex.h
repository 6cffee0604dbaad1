#pragma once
// Hexadecimal text of card commands and responses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevo::client::card {

// The value of one hexadecimal digit, or -1.
int HexDigit(char c);
// Exactly 2 * length digits to bytes; nullopt for any other text.
std::optional<std::vector<std::uint8_t>> HexToBytes(std::string_view text, std::size_t length);
// Bytes as upper-case hexadecimal digits.
std::string BytesToHex(const std::uint8_t* data, std::size_t size);
// Writes hex text into response (capacity bytes, terminated) and its length; false when
// it does not fit.
bool PutResponse(const std::string& hex, int& responseLength, char* response, std::size_t capacity);

}  // namespace tevo::client::card
