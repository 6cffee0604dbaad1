#pragma once
// JSON output read by a real parser (Python's json module): a Python expression of the
// parsed document `d`, as text. A document that does not parse is an error, trailing
// text included.

#include <chrono>
#include <string>

#include "tests/support/run_program.h"

namespace tevo::testing {

struct JsonResult {
  bool ok = false;
  std::string value;  // the expression's str(), or the parser's complaint
};

inline bool HavePython() {
  return RunProgram("/usr/bin/env", {"python3", "-c", "pass"}, "", std::chrono::seconds(30)).status == 0;
}

inline JsonResult JsonQuery(const std::string& document, const std::string& expression) {
  const std::string script =
      "import json, sys\n"
      "d = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
      "sys.stdout.buffer.write(str(" + expression + ").encode('utf-8'))\n";
  const ProgramResult r =
      RunProgram("/usr/bin/env", {"python3", "-c", script}, document, std::chrono::seconds(30));
  return {r.status == 0, r.status == 0 ? r.out : r.err};
}

}  // namespace tevo::testing
