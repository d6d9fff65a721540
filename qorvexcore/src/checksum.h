// The checksums of the file format over bytes in memory, for the kernels that build and read
// a file's directory.
#ifndef QORVEXCORE_CHECKSUM_H
#define QORVEXCORE_CHECKSUM_H

#include <cstdint>

// zlib's Adler-32 and CRC-32 of n bytes from p.
std::uint32_t adler_of(const unsigned char* p, std::uint64_t n);
std::uint32_t crc_of(const unsigned char* p, std::uint64_t n);
// The CRC-32 of bytes that follow, from `crc`, that of the bytes before them (zlib's crc32()).
std::uint32_t crc_more(std::uint32_t crc, const unsigned char* p, std::uint64_t n);

#endif
