#pragma once
// The simulated Windows machine: its prefix directory and the mapping of Windows-form
// paths ("c:\tevogate.err", "%sLog\Gate%s.log", "localpub/cdip.conf") to native ones.

#include <filesystem>
#include <string>
#include <string_view>

namespace tevo::platform {

// Root of this machine: $TEVO_PREFIX, else /var/lib/tevo for root and $HOME/.tevo for
// others. Read from the environment on every call (tests switch prefixes); created on use.
std::filesystem::path MachinePrefix();

// Maps a Windows-form path of GBK bytes to a native path: "x:" -> $TEVO_PREFIX/drive_x,
// '\' and '/' both separate, repeated separators collapse, each component matches an
// existing entry without regard to ASCII letter case (exact match first), a relative path
// is taken against the current directory. GBK-aware: a trail byte 0x5C is no separator.
std::filesystem::path NativePath(std::string_view windowsPath);

// NativePath as a string, for the C-style interfaces that take char paths.
std::string NativePathString(std::string_view windowsPath);

}  // namespace tevo::platform
