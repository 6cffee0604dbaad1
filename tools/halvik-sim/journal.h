#pragma once
// frames.log (one line per frame received or sent) and halvik.log (events) of a run.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

namespace tevo::tools::halvik {

struct FrameNote {
  std::string_view server;
  unsigned conn = 0;
  bool sent = false;
  char zipFlag = '0';
  std::uint32_t pkgSize = 0;
  std::uint32_t plainSize = 0;
  std::string_view message;  // code and head (and more) after expansion
  std::string_view fault;    // empty = none
};

class Journal {
 public:
  bool Open(const std::filesystem::path& dir);
  void Frame(const FrameNote& f);
  // One event line: "TIME SERVER text".
  void Event(std::string_view server, std::string_view text);

 private:
  std::mutex mutex_;
  std::ofstream frames_;  // guarded by mutex_
  std::ofstream events_;  // guarded by mutex_
};

std::string TimeStamp();

}  // namespace tevo::tools::halvik
