// A file read by path with positional reads, for the routines that read an opened index.
#ifndef QORVEXCORE_FILEIO_H
#define QORVEXCORE_FILEIO_H

#include <cstdint>

// A regular file opened for reading, closed when this goes. `fd` is -1 where it could not be
// opened or is not a regular file (`regular` false); `error` then says why (the system's error
// number, EISDIR for a folder, 0 for anything else that is not a regular file).
struct FileReader {
    int fd = -1;
    bool regular = false;
    int error = 0;
    std::uint64_t size = 0;
    // the bytes that the last read() read
    std::uint64_t got = 0;
    explicit FileReader(const char* name);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    // n bytes from byte `at` into p: 0 once read, 1 where the file ends first, -1 for a failure
    // of the system (errno says which).
    int read(unsigned char* p, std::uint64_t n, std::uint64_t at);
};

#endif
