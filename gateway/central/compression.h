#pragma once
// Compression of large frames on the central link. A frame is one DiriBuf: the 9-byte
// central header (PkgSize, ZipFlag, PlainSize) and PkgSize data bytes. Data of up to
// 4096 bytes goes as it is, up to 16384 bytes as one zlib stream (compress / uncompress),
// larger data as gzip, compressed in memory in pieces of at most 2 MiB into a buffer
// that spills to its file as any large frame does. Data that does not shrink goes as it
// is, with ZipFlag '0'. A received gzip body is expanded in memory the same way, piece by
// piece into a buffer that spills as any large frame does.
//
// SendToHalvik calls TransToHalvik on the frame before writing it; the receive calls
// TransFromHalvik on the whole frame it has read.

#include "protocol/diri_buf.h"

namespace tevo::gateway {

inline constexpr int kZipMinSize = 4096;    // larger data is compressed
inline constexpr int kGzipMinSize = 16384;  // larger data goes through gzip

// The compression level, the registry value "ZipLevel" of the gateway's key: 0 sends every
// frame uncompressed, 1-9 are zlib's levels. Level 1 is the default: on settlement text it
// compresses about six times faster than level 6 and the result is some 15 % larger.
inline constexpr const char* kZipLevelValue = "ZipLevel";
inline constexpr int kDefaultZipLevel = 1;
int ZipLevel();

// Data whose sample (kZipSampleSlices slices of kZipSampleSlice bytes spread over it), or
// whose stream so far, saves less than this share is sent uncompressed, as it is.
inline constexpr int kMinSavingPercent = 5;
inline constexpr int kZipSampleSlices = 4;
inline constexpr int kZipSampleSlice = 8192;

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
// mis-sized compressed data, or no memory): the frame stays as it was.
int TransFromHalvik(protocol::DiriBuf& frame);

}  // namespace tevo::gateway
