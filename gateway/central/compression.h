#pragma once
// Compression of large frames on the central link. A frame is one DiriBuf: the 9-byte
// central header (PkgSize, ZipFlag, PlainSize) and PkgSize data bytes. Data of up to
// 4096 bytes goes as it is, up to 16384 bytes as one zlib stream (compress / uncompress),
// larger data as gzip through a temporary file "Diri%09d.tmp" of the current directory,
// in pieces of at most 2 MiB.
//
// SendToHalvik calls TransToHalvik on the frame before writing it; the receive calls
// TransFromHalvik on the whole frame it has read.

#include "protocol/diri_buf.h"

namespace tevo::gateway {

inline constexpr int kZipMinSize = 4096;    // larger data is compressed
inline constexpr int kGzipMinSize = 16384;  // larger data goes through gzip

// ZipFlag of the central header.
inline constexpr char kZipNone = '0';
inline constexpr char kZipStream = '1';  // zlib stream
inline constexpr char kZipGzip = '2';    // gzip file format

// Compresses the frame when its size calls for it; the buffer may be replaced by a new one.
// 1 done or not needed: the frame is ready to send (compressed, or uncompressed with
// ZipFlag '0' and PlainSize = PkgSize when compression is not needed or could not write
// its gzip file). 0 failed: the frame is left a whole uncompressed frame, or was not a
// whole frame to begin with (its buffer holds other than 9 + PkgSize bytes).
int TransToHalvik(protocol::DiriBuf& frame);

// Expands a compressed frame (ZipFlag '1' or '2') into a new buffer that replaces it: the
// header keeps its ZipFlag and PlainSize and carries PkgSize = PlainSize. Other flags
// leave the frame as it is. 1 done or not needed; 0 refused (damaged, truncated or
// mis-sized compressed data, or no memory or file): the frame stays as it was.
int TransFromHalvik(protocol::DiriBuf& frame);

}  // namespace tevo::gateway
