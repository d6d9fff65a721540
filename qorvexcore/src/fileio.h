// A file read by path with positional reads, for the routines that read an opened index.
#ifndef QORVEXCORE_FILEIO_H
#define QORVEXCORE_FILEIO_H

#include <cstdint>
#include <memory>
#include <vector>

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

// Memory for the n bytes of one read from a file: a buffer kept from one read to the next for up
// to 32 MiB, as a fresh one would fault in fresh pages at every read; its own where the read is
// larger or the kept one is in use (by a read in a finalizer that an allocation ran).
class Scratch {
    std::unique_ptr<unsigned char[]> own;
    bool held = false;

  public:
    unsigned char* p;
    explicit Scratch(std::uint64_t n);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// The bytes of one set of a file, for a query that reads only those it asks for: each piece of
// `piece_bytes` (the last one shorter) is read when first asked for and must match its Adler-32
// in `checks`; `bytes` has room for the whole set, and only the pieces read may be read from it.
struct PieceReader {
    static const std::uint64_t piece_bytes = 4096;
    FileReader* file;
    std::uint64_t at;     // the set's first byte in the file
    std::uint64_t size;   // its bytes
    const int* checks;    // the Adler-32 of each piece, as signed integers
    unsigned char* bytes;
    mutable std::vector<std::uint64_t> loaded; // a bit for each piece
    PieceReader(FileReader* f, std::uint64_t at_, std::uint64_t size_, const int* checks_,
           unsigned char* bytes_)
        : file(f), at(at_), size(size_), checks(checks_), bytes(bytes_),
          loaded((size_ / piece_bytes + 64) / 64, 0) {}
};

#endif
