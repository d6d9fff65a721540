// A file read by path with positional reads, for the routines that read an opened index.
#ifndef QORVEXCORE_FILEIO_H
#define QORVEXCORE_FILEIO_H

#include <cstdint>
#include <memory>
#include <string>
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

// The pieces of one large set of a file that queries have read and checked: `bytes` has room for
// the whole set, and holds the pieces whose bit in `loaded` is set.
struct KeptPieces {
    std::string key;
    std::uint64_t size;
    std::unique_ptr<unsigned char[]> bytes;
    std::vector<std::uint64_t> loaded;
    std::uint64_t read = 0; // the pieces whose bit is set
};

// The kept pieces of the set named `key` (its file's path and id, and its place there) of `size`
// bytes, none yet where no query kept them; null where there is no memory for them. They are
// kept for later queries, which use them only once they have found the file's header to be the
// one it was opened with and the file to have at least its bytes then.
std::shared_ptr<KeptPieces> kept_pieces(const std::string& key, std::uint64_t size);
// Drops the pieces of the sets least recently asked for beyond 2^26 bytes of pieces, or all of
// them where `all`; the sets kept and the bytes of their pieces.
void trim_kept_pieces(bool all = false, double* sets = nullptr, double* bytes = nullptr);

// The bytes of one set of a file, for a query that reads only those it asks for: each piece of
// `piece_bytes` (the last one shorter) is read when first asked for, and must match its Adler-32
// in `checks`, into the set's kept pieces; only those pieces may be read from `bytes`.
struct PieceReader {
    static const std::uint64_t piece_bytes = 1024;
    FileReader* file;
    std::uint64_t at;     // the set's first byte in the file
    std::uint64_t size;   // its bytes
    const int* checks;    // the Adler-32 of each piece, as signed integers
    std::shared_ptr<KeptPieces> kept;
    unsigned char* bytes;
    PieceReader(FileReader* f, std::uint64_t at_, std::shared_ptr<KeptPieces> kept_)
        : file(f), at(at_), size(kept_->size), checks(nullptr), kept(kept_),
          bytes(kept_->bytes.get()) {}
};

#endif
