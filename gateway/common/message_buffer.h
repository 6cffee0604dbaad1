#pragma once
// The message buffer through which a gateway routine hands the text of a failure to its
// caller: a fixed 256-byte array, passed by reference so its size travels with it.

#include <cstddef>

namespace tevo::gateway {

inline constexpr std::size_t kMsgBufLen = 256;
using MsgBuf = char[kMsgBufLen];

}  // namespace tevo::gateway
