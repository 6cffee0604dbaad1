#pragma once
// The figures of a run, each beside the limit it is held against and the ratio it must
// reach, printed at the end as a JSON list so that one run can be compared with the next:
//   [{"figure": "...", "value": V, "limit": L, "ratio": R, "target": {"at_least": T}}, ...]
// ("target" is {"at_most": T} for figures that must stay below, null for those shown for
// comparison only).

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tevo::bench {

enum class Bound { kNone, kAtLeast, kAtMost };

struct Figure {
  std::string name;
  double value = 0;
  double limit = 0;
  double ratio = 0;
  Bound bound = Bound::kNone;
  double target = 0;
};

class Figures {
 public:
  void Add(std::string name, double value, double limit, double ratio, Bound bound = Bound::kNone,
           double target = 0) {
    list_.push_back({std::move(name), value, limit, ratio, bound, target});
  }

  void PrintJson(std::FILE* out) const {
    std::fputs("[\n", out);
    for (std::size_t i = 0; i < list_.size(); ++i) {
      const Figure& f = list_[i];
      std::fprintf(out, "  {\"figure\": \"%s\", \"value\": %s, \"limit\": %s, \"ratio\": %s, \"target\": ",
                   Escaped(f.name).c_str(), Number(f.value).c_str(), Number(f.limit).c_str(),
                   Number(f.ratio).c_str());
      if (f.bound == Bound::kNone)
        std::fputs("null", out);
      else
        std::fprintf(out, "{\"%s\": %s}", f.bound == Bound::kAtLeast ? "at_least" : "at_most",
                     Number(f.target).c_str());
      std::fputs(i + 1 < list_.size() ? "},\n" : "}\n", out);
    }
    std::fputs("]\n", out);
  }

 private:
  static std::string Number(double v) {
    if (!std::isfinite(v)) return "null";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
  }
  static std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  }

  std::vector<Figure> list_;
};

}  // namespace tevo::bench
