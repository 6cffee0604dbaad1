#include "tools/tevo-client/output.h"

#include "platform/gbk.h"

namespace tevo::tools::client {
namespace {

// GBK as UTF-8; bytes that are not GBK become U+FFFD rather than breaking the document.
std::string Utf8Of(const std::string& gbk) {
  std::string out;
  if (platform::GbkToUtf8(gbk, out)) return out;
  out.clear();
  for (unsigned char c : gbk) out += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string("\xEF\xBF\xBD");
  return out;
}

void PrintPadded(std::FILE* out, const std::string& shown, int width) {
  std::fputs(shown.c_str(), out);
  // Pad by characters shown, not bytes: count UTF-8 lead bytes (others take one each).
  int len = 0;
  for (unsigned char c : shown) len += (c & 0xC0) != 0x80 ? 1 : 0;
  for (int i = len; i < width; ++i) std::fputc(' ', out);
}

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void Table::Print(const OutputFormat& format, std::FILE* out) const {
  if (format.json) {
    std::fputs("[", out);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      std::fputs(r == 0 ? "\n  {" : ",\n  {", out);
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        const std::string value = c < rows_[r].size() ? Utf8Of(rows_[r][c]) : std::string();
        std::fprintf(out, "%s%s: %s", c == 0 ? "" : ", ", JsonString(columns_[c].name).c_str(), JsonString(value).c_str());
      }
      std::fputs("}", out);
    }
    std::fputs(rows_.empty() ? "]\n" : "\n]\n", out);
    return;
  }
  auto line = [&](const std::vector<std::string>& shown) {
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const bool last = c + 1 == columns_.size();
      PrintPadded(out, c < shown.size() ? shown[c] : std::string(), last ? 0 : columns_[c].width);
      if (!last) std::fputc(' ', out);
    }
    std::fputc('\n', out);
  };
  if (format.header) {
    std::vector<std::string> names;
    for (const Column& c : columns_) names.push_back(c.name);
    line(names);
  }
  for (const auto& row : rows_) {
    std::vector<std::string> shown;
    for (const std::string& v : row) shown.push_back(platform::GbkToConsole(v));
    line(shown);
  }
}

Record& Record::Add(std::string name, std::string gbkValue, bool numeric) {
  fields_.push_back({std::move(name), std::move(gbkValue), numeric, false, {}, {}});
  return *this;
}

Record& Record::AddBool(std::string name, bool value) {
  fields_.push_back({std::move(name), value ? "true" : "false", true, false, value ? "yes" : "no", {}});
  return *this;
}

Record& Record::AddList(std::string name, std::vector<std::string> gbkValues) {
  fields_.push_back({std::move(name), {}, false, true, {}, std::move(gbkValues)});
  return *this;
}

void Record::Print(const OutputFormat& format, std::FILE* out) const {
  if (!format.json) {
    for (const Field& f : fields_) {
      if (!f.isList) {
        std::fprintf(out, "%s: %s\n", f.name.c_str(), platform::GbkToConsole(f.text.empty() ? f.value : f.text).c_str());
        continue;
      }
      if (format.header) std::fprintf(out, "%s:\n", f.name.c_str());
      for (const std::string& v : f.list) std::fprintf(out, "%s\n", platform::GbkToConsole(v).c_str());
    }
    return;
  }
  std::fputs("{", out);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const Field& f = fields_[i];
    std::fprintf(out, "%s\n  %s: ", i == 0 ? "" : ",", JsonString(f.name).c_str());
    if (f.isList) {
      std::fputs("[", out);
      for (std::size_t j = 0; j < f.list.size(); ++j)
        std::fprintf(out, "%s%s", j == 0 ? "" : ", ", JsonString(Utf8Of(f.list[j])).c_str());
      std::fputs("]", out);
    } else if (f.numeric) {
      std::fputs(f.value.c_str(), out);
    } else {
      std::fputs(JsonString(Utf8Of(f.value)).c_str(), out);
    }
  }
  std::fputs(fields_.empty() ? "}\n" : "\n}\n", out);
}

}  // namespace tevo::tools::client
