#pragma once
// The boundary between the system's GBK texts and Qt's strings.

#include <QString>
#include <string>
#include <string_view>

namespace tevo::manager {

// GBK bytes as a QString (bytes that are not GBK are shown as U+FFFD).
QString ToQ(std::string_view gbk);
// A QString as GBK bytes (characters GBK cannot hold become '?').
std::string ToGbk(const QString& text);
// A GBK format with one "%s" filled with arg.
std::string FillText(const char* format, std::string_view arg);
// Blanks and tabs removed at both ends.
std::string Trimmed(std::string_view s);
// Left-justified in n characters ("%-8s"), not cut.
std::string LeftIn(std::string_view s, std::size_t n);

}  // namespace tevo::manager
