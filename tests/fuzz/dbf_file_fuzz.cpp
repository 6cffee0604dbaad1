// dBASE files as the central side or another program may have written them: the header,
// every field of every record (bounded), through both reading interfaces.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tobrin/dbf.h"
#include "tobrin/dbf_impl.h"

using namespace tevo::client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = tevo::fuzz::WriteScratchFile("fuzz.dbf", {data, size});
  (void)isDBF(path.c_str());
  (void)StructureCompare(path.c_str(), path.c_str());
  {
    // The inner block ends this object's life before the second interface opens the same file.
    dbase db(path.c_str(), kDbfReadOnly);
    if (db.valid()) {
      // Lengths come from the unchecked header, so the size is clamped: a record length of -5
      // still gives 2 bytes.
      std::vector<char> record(static_cast<std::size_t>(std::max(db.RecLength(), 1)) + 1);
      // A header may claim millions of records; 64 bounds the time per input, and zero or less
      // skips the loop.
      const long records = std::min<long>(db.RecNum(), 64);
      for (long r = 0; r < records; ++r) {
        if (db.GetRec(r, record.data()) != 0) break;
        for (int f = 0; f < db.FieldsNum(); ++f) {
          std::vector<char> out(static_cast<std::size_t>(std::max(db.FieldWidth(f), 0)) + 1);
          (void)db.GetFieldData(f, out.data(), record.data());
        }
      }
      char line[256];
      db.FormatFields(line, 0, sizeof line);
      (void)db.DispLength();
    }
  }
  CDbfImpl impl;
  if (impl.Open(path, kDbfReadOnly) > 0) {
    std::string out;
    // Row and column run to 7 without asking the file's counts, so small files also get
    // out-of-range requests.
    for (long r = 0; r < 8; ++r)
      for (long f = 0; f < 8; ++f) (void)impl.GetField(r, f, out);
  }
  return 0;
}
