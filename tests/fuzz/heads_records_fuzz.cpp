// Message heads and every record of the converter's catalogue, read from wire bytes the way
// the gateway and the client library read them from a packet.
#include <algorithm>
#include <cstring>
#include <vector>

#include "protocol/msg_head.h"
#include "protocol/record_tables.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tevo::protocol;
  unsigned char head[MSGHEAD_LEN] = {};
  std::memcpy(head, data, std::min<std::size_t>(size, sizeof head));
  const RequestHead req = UnpackRequestHead(head + 2);
  const ReplyHead rep = UnpackReplyHead(head + 2);
  (void)DataSizeOf(req.DataSize);
  (void)DataSizeOf(rep.DataSize);
  (void)MsgType::At(head);

  // Every table of the catalogue over the same bytes (wire -> structure for the inbound
  // tables, structure -> wire for the others: both are fed data nobody checked).
  for (const RecordTableInfo& info : RecordTableCatalogue()) {
    std::vector<unsigned char> wire(info.wireLen + 1, 0);
    std::vector<unsigned char> record(info.structSize + 1, 0);
    std::memcpy(wire.data(), data, std::min(size, info.wireLen));
    std::memcpy(record.data(), data, std::min(size, info.structSize));
    if (info.inbound) {
      Convert(record.data(), wire.data(), info.table);
    } else {
      // A structure's text fields are NUL-terminated by the caller: keep that promise.
      std::vector<unsigned char> out(info.wireLen + 1, 0);
      Convert(out.data(), record.data(), info.table);
    }
  }
  return 0;
}
