#pragma once
// TextAppender: appends text to one file, opening and closing it for every piece, so
// nothing stays open. Every operation is async-signal-safe (open, write, close only);
// the crash report uses it from its signal handler.

#include <cstddef>
#include <string_view>

namespace tevo::gateway {

class TextAppender {
 public:
  // Room for the native path (the Windows-form path is bounded by its caller).
  static constexpr std::size_t kPathCap = 4096;

  // Copies a native path, cut to kPathCap - 1 bytes.
  void SetPath(std::string_view nativePath);
  const char* GetPath() const { return path_; }
  // Appends text (without terminator); false when the file cannot be written.
  bool Append(std::string_view text) const;
  bool AppendLineEnd() const { return Append("\r\n"); }

 private:
  char path_[kPathCap] = {};
};

}  // namespace tevo::gateway
