// The checksums of the file format over bytes in memory, for the kernels that build and read
// a file's directory.
#ifndef QORVEXCORE_CHECKSUM_H
#define QORVEXCORE_CHECKSUM_H

#include <cstdint>

// zlib's Adler-32 and CRC-32 of n bytes from p.
std::uint32_t adler_of(const unsigned char* p, std::uint64_t n);
std::uint32_t crc_of(const unsigned char* p, std::uint64_t n);
// The Adler-32 of n bytes from p on this thread alone, and that of two runs end to end from
// theirs and the second's length (zlib's adler32_combine()).
std::uint32_t adler_here(const unsigned char* p, std::uint64_t n);
std::uint32_t adler_join(std::uint32_t first, std::uint32_t second, std::uint64_t len);
// The CRC-32 of bytes that follow, from `crc`, that of the bytes before them (zlib's crc32()).
std::uint32_t crc_more(std::uint32_t crc, const unsigned char* p, std::uint64_t n);

#endif
