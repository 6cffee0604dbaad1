// The rights description file "Right.Conf" the central side delivers: loaded whole, then
// looked up the way the client library and the manager look rights up.
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tobrin/right_table.h"

using namespace tevo::client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = tevo::fuzz::WriteScratchFile("Right.Conf", {data, size});
  CRightTable table;
  (void)table.LoadRightList(path);
  CRightList list;
  (void)table.GetRightList("*ALL", "FILE", "**", list);
  (void)table.GetRightInfo("TEVO", "FILE", "00", list);
  tagRightTable record{};
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)table.GetLineInfo(std::string(input.substr(0, input.find('\n'))), &record);
  return 0;
}
