#pragma once
// The cipher of table records: each record enciphered by itself under the PIN, the output
// exactly as long as the record. An interface, so that tests can make a record fail.

#include <string_view>

namespace tevo::gateway::store {

class RecordCipher {
 public:
  virtual ~RecordCipher() = default;
  // Enciphers / deciphers len bytes under pin (8 characters, space-padded); true only when
  // exactly len bytes were produced.
  virtual bool Encipher(std::string_view pin, const unsigned char* in, unsigned char* out,
                        int len) const = 0;
  virtual bool Decipher(std::string_view pin, const unsigned char* in, unsigned char* out,
                        int len) const = 0;
};

// The crypto support library's record cipher: algorithm 0x4000, key block {8, 0x4000, PIN}.
const RecordCipher& AsipRecordCipher();

}  // namespace tevo::gateway::store
