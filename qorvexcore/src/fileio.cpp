// Positional reads of a file by path, and appends to one: open, read or write, close within
// one call, so that no connection or descriptor is held between calls.
#include "fileio.h"
#include "checksum.h"
#include "codec.h"
#include "layout.h"
#include "threads.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// A descriptor closed however the call ends.
void close_fd(int fd) {
    if (fd >= 0) {
#ifdef _WIN32
        _close(fd);
#else
        close(fd);
#endif
    }
}

struct File {
    int fd;
    ~File() { close_fd(fd); }
};

// Up to n bytes at offset `at`; fewer only at the end of the file.
long long read_some(int fd, unsigned char* p, std::uint64_t n, std::uint64_t at) {
#ifdef _WIN32
    if (_lseeki64(fd, (long long)at, SEEK_SET) < 0) return -1;
    unsigned len = n > (1u << 30) ? (1u << 30) : unsigned(n);
    return _read(fd, p, len);
#else
    std::size_t len = n > (std::size_t(1) << 30) ? (std::size_t(1) << 30) : std::size_t(n);
    return pread(fd, p, len, off_t(at));
#endif
}

// Up to n bytes from p at the end of the file; fewer where the system takes fewer.
long long write_some(int fd, const unsigned char* p, std::uint64_t n) {
#ifdef _WIN32
    unsigned len = n > (1u << 30) ? (1u << 30) : unsigned(n);
    return _write(fd, p, len);
#else
    std::size_t len = n > (std::size_t(1) << 30) ? (std::size_t(1) << 30) : std::size_t(n);
    return write(fd, p, len);
#endif
}

} // namespace

FileReader::FileReader(const char* name) {
    bool known = false, folder = false;
#ifdef _WIN32
    fd = _open(name, _O_RDONLY | _O_BINARY);
    struct _stati64 info;
    if (fd >= 0 && _fstati64(fd, &info) == 0) {
        known = true;
        folder = (info.st_mode & _S_IFDIR) != 0;
        regular = (info.st_mode & _S_IFREG) != 0;
    }
#else
    // without blocking, so that a FIFO with no writer is refused, not waited for
    fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0) {
        known = true;
        folder = S_ISDIR(info.st_mode);
        regular = S_ISREG(info.st_mode);
    }
#endif
    if (fd < 0 || !known) {
        error = errno;
    } else if (folder) {
        error = EISDIR;
    }
    if (regular) {
        size = std::uint64_t(info.st_size);
    } else if (fd >= 0) {
        close_fd(fd);
        fd = -1;
        errno = error;
    }
}

FileReader::~FileReader() {
    close_fd(fd);
}

namespace {

// n bytes from byte `at` of the open file fd into p, `got` of them so far: 0 once read, 1 where
// the file ends first, -1 for a failure of the system (errno says which). Shares nothing, so
// that threads may read slices of one file at once.
int read_fully(int fd, unsigned char* p, std::uint64_t n, std::uint64_t at, std::uint64_t& got) {
    got = 0;
    while (got < n) {
        long long part = read_some(fd, p + got, n - got, at + got);
        if (part < 0 && errno == EINTR) continue;
        if (part < 0) return -1;
        if (part == 0) return 1;
        got += std::uint64_t(part);
    }
    return 0;
}

} // namespace

int FileReader::read(unsigned char* p, std::uint64_t n, std::uint64_t at) {
    return read_fully(fd, p, n, at, got);
}

namespace {

bool ascii(const char* s) {
    for (; *s; s++) {
        if (static_cast<unsigned char>(*s) > 0x7f) return false;
    }
    return true;
}

// The file at `path`, a single path, as the system names it. A string of encoding "bytes" is
// never translated, and R rewrites a character that the native encoding lacks as "<U+00FC>",
// which would name another file: both are refused.
const char* file_name(SEXP path) {
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING) {
        fail(Fault::argument, "`path` must be a single file path.");
    }
    SEXP s = STRING_ELT(path, 0);
    cetype_t ce = Rf_getCharCE(s);
    if (ce == CE_BYTES) {
        fail(Fault::argument, "`path` must be text of a known encoding, not of encoding \"bytes\".");
    }
    const char* native = Rf_translateChar(s);
    if (ce != CE_NATIVE && !ascii(CHAR(s))) {
        // what the native string reads as: the path itself only where nothing was rewritten
        SEXP back = PROTECT(Rf_mkCharCE(native, CE_NATIVE));
        bool same = std::strcmp(Rf_translateCharUTF8(back), Rf_translateCharUTF8(s)) == 0;
        UNPROTECT(1);
        if (!same) fail(Fault::argument, "`path` has characters that the session's encoding cannot hold.");
    }
    return R_ExpandFileName(native);
}

// Stops unless `file` is open: a folder or anything but a regular file is refused.
void check_open(const FileReader& file) {
    if (file.fd >= 0) return;
    if (file.error == 0) fail(Fault::system, "cannot open the file: it is not a regular file");
    fail(Fault::system, "cannot open the file: %s", std::strerror(file.error));
}

// n bytes of `file` from byte `at` into p: 0, or 1 where the file ends first.
int read_checked(FileReader& file, unsigned char* p, std::uint64_t n, std::uint64_t at) {
    int r = file.read(p, n, at);
    if (r < 0) fail(Fault::system, "cannot read the file: %s", std::strerror(errno));
    return r;
}

// Whether the file, as it was opened, holds bytes at to at + n - 1: asked before memory is taken
// for a read that cannot be whole.
bool has_room(const FileReader& file, double n, double at) {
    return at + n <= double(file.size);
}

void check_room(const FileReader& file, double n, double at) {
    if (has_room(file, n, at)) return;
    double got = double(file.size) > at ? double(file.size) - at : 0;
    fail(Fault::damage, "the file ends after %.0f of the %.0f bytes from byte %.0f", got, n, at);
}

} // namespace

SEXP read_at(SEXP path, SEXP offset, SEXP n) {
    const char* name = file_name(path);
    double at = whole_number(offset, "offset", 9007199254740991.0);
    double len = whole_number(n, "n", 4503599627370496.0);
    FileReader file(name);
    check_open(file);
    check_room(file, len, at);
    SEXP out = PROTECT(alloc_vector(RAWSXP, R_xlen_t(len)));
    if (read_checked(file, RAW(out), std::uint64_t(len), std::uint64_t(at)) != 0) {
        fail(Fault::damage, "the file ends after %.0f of the %.0f bytes from byte %.0f",
             double(file.got), len, at);
    }
    UNPROTECT(1);
    return out;
}

SEXP read_u32(SEXP path, SEXP offset, SEXP n) {
    const char* name = file_name(path);
    double at = whole_number(offset, "offset", 9007199254740991.0);
    double len = whole_number(n, "n", 1125899906842624.0);
    FileReader file(name);
    check_open(file);
    check_room(file, 4 * len, at);
    SEXP values = PROTECT(alloc_vector(INTSXP, R_xlen_t(len)));
    unsigned char* p = reinterpret_cast<unsigned char*>(INTEGER(values));
    std::uint64_t bytes = 4 * std::uint64_t(len);
    if (read_checked(file, p, bytes, std::uint64_t(at)) != 0) {
        fail(Fault::damage, "the file ends after %.0f of the %.0f bytes from byte %.0f",
             double(file.got), 4 * len, at);
    }
    double check = adler_of(p, bytes);
    // little-endian numbers on any machine
    int* v = INTEGER(values);
    for (R_xlen_t i = 0; i < R_xlen_t(len); i++) {
        const unsigned char* q = p + 4 * std::uint64_t(i);
        v[i] = int(std::uint32_t(q[0]) | std::uint32_t(q[1]) << 8 | std::uint32_t(q[2]) << 16 |
                   std::uint32_t(q[3]) << 24);
    }
    SEXP out = PROTECT(alloc_vector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, values);
    SEXP sum = alloc_vector(REALSXP, 1);
    SET_VECTOR_ELT(out, 1, sum);
    REAL(sum)[0] = check;
    const char* names[] = {"values", "adler"};
    set_names(out, names, 2);
    UNPROTECT(2);
    return out;
}

namespace {

// Slices of at least this many bytes are read and summed on threads of their own.
const std::uint64_t slice_bytes = std::uint64_t(1) << 20;

} // namespace

bool read_with_header(SEXP path, std::unique_ptr<Scratch>& bytes, std::uint64_t n,
                      std::uint64_t at, unsigned char* head, std::uint64_t head_n,
                      std::uint32_t& adler) {
    FileReader file(file_name(path));
    check_open(file);
    if (!has_room(file, double(n), double(at))) return false;
    bytes.reset(new Scratch(n));
    unsigned char* p = bytes->p;
#ifdef _WIN32
    // a read there moves the file's one offset: in one piece
    unsigned t = 1;
#else
    unsigned t = threads_for(n, slice_bytes);
#endif
    if (t == 1) {
        if (read_checked(file, p, n, at) != 0) return false;
        adler = adler_of(p, n);
    } else {
        std::vector<int> state(t, 0), err(t, 0);
        std::vector<std::uint32_t> sums(t);
        in_parallel(t, [&](unsigned i) {
            std::uint64_t from = n * i / t, to = n * (i + 1) / t, got = 0;
            state[i] = read_fully(file.fd, p + from, to - from, at + from, got);
            if (state[i] < 0) err[i] = errno;
            if (state[i] == 0) sums[i] = adler_here(p + from, to - from);
        });
        for (unsigned i = 0; i < t; i++) {
            if (state[i] < 0) fail(Fault::system, "cannot read the file: %s", std::strerror(err[i]));
        }
        for (unsigned i = 0; i < t; i++) {
            if (state[i] > 0) return false;
        }
        adler = sums[0];
        for (unsigned i = 1; i < t; i++) {
            adler = adler_join(adler, sums[i], n * (i + 1) / t - n * i / t);
        }
    }
    return read_checked(file, head, head_n, 0) == 0;
}

SEXP append_bytes(SEXP path, SEXP bytes) {
    const char* name = file_name(path);
    check_raw(bytes, "bytes");
#ifdef _WIN32
    File file{_open(name, _O_WRONLY | _O_APPEND | _O_BINARY)};
#else
    File file{open(name, O_WRONLY | O_APPEND | O_CLOEXEC)};
#endif
    if (file.fd < 0) fail(Fault::system, "cannot open the file: %s", std::strerror(errno));
    const unsigned char* p = RAW(bytes);
    std::uint64_t done = 0, want = std::uint64_t(XLENGTH(bytes));
    while (done < want) {
        long long put = write_some(file.fd, p + done, want - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            fail(Fault::system, "cannot write the file: %s",
                 put < 0 ? std::strerror(errno) : "the system took none of the bytes");
        }
        done += std::uint64_t(put);
    }
#ifdef _WIN32
    int closed = _close(file.fd);
#else
    int closed = close(file.fd);
#endif
    file.fd = -1;
    if (closed != 0) fail(Fault::system, "cannot write the file: %s", std::strerror(errno));
    return R_NilValue;
}

namespace {

const std::uint64_t kept_bytes = std::uint64_t(1) << 25;

std::unique_ptr<unsigned char[]>& kept() {
    static std::unique_ptr<unsigned char[]> p;
    return p;
}
std::uint64_t kept_size = 0;
bool busy = false;

} // namespace

Scratch::Scratch(std::uint64_t n) {
    if (n == 0) n = 1;
    if (n <= kept_bytes && !busy) {
        if (kept_size < n) {
            kept().reset();
            kept_size = 0;
            kept().reset(new unsigned char[n]);
            kept_size = n;
        }
        p = kept().get();
        busy = held = true;
    } else {
        own.reset(new unsigned char[n]);
        p = own.get();
    }
}

Scratch::~Scratch() {
    if (held) busy = false;
}

namespace {

// the kept pieces, the most recently asked for first
std::vector<std::shared_ptr<KeptPieces>>& all_kept() {
    static std::vector<std::shared_ptr<KeptPieces>> kept;
    return kept;
}
const std::uint64_t kept_piece_bytes = std::uint64_t(1) << 26;
const std::size_t kept_sets = 256;

} // namespace

std::shared_ptr<KeptPieces> kept_pieces(const std::string& key, std::uint64_t size) {
    std::vector<std::shared_ptr<KeptPieces>>& kept = all_kept();
    for (std::size_t e = 0; e < kept.size(); e++) {
        if (kept[e]->key == key && kept[e]->size == size) {
            std::shared_ptr<KeptPieces> found = kept[e];
            kept.erase(kept.begin() + std::ptrdiff_t(e));
            kept.insert(kept.begin(), found);
            return found;
        }
    }
    std::shared_ptr<KeptPieces> one = std::make_shared<KeptPieces>();
    one->key = key;
    one->size = size;
    // uninitialised, so that only the pages of the pieces read take memory
    one->bytes.reset(new (std::nothrow) unsigned char[size + 8]);
    if (!one->bytes) return nullptr;
    one->loaded.assign((size / PieceReader::piece_bytes + 64) / 64, 0);
    kept.insert(kept.begin(), one);
    return one;
}

void trim_kept_pieces(bool all, double* sets, double* bytes) {
    std::vector<std::shared_ptr<KeptPieces>>& kept = all_kept();
    if (all) kept.clear();
    std::uint64_t total = 0;
    std::size_t e = 0;
    for (; e < kept.size() && e < kept_sets; e++) {
        std::uint64_t pieces = 0;
        for (std::uint64_t w : kept[e]->loaded) pieces += popcount(w);
        // the most recent set too, where its pieces alone pass the limit
        if (total + pieces * PieceReader::piece_bytes > kept_piece_bytes) break;
        total += pieces * PieceReader::piece_bytes;
    }
    kept.resize(e);
    if (sets != nullptr) *sets = double(kept.size());
    if (bytes != nullptr) *bytes = double(total);
}

void need_bytes(const PieceReader& p, std::uint64_t at, std::uint64_t n) {
    const std::uint64_t P = PieceReader::piece_bytes;
    if (n == 0 || at >= p.size) return;
    std::uint64_t end = at + n < p.size ? at + n : p.size;
    std::vector<std::uint64_t>& loaded = p.kept->loaded;
    auto is_loaded = [&](std::uint64_t e) { return (loaded[e / 64] >> (e % 64)) & 1; };
    for (std::uint64_t a = at / P, last = (end - 1) / P; a <= last;) {
        if (is_loaded(a)) {
            a++;
            continue;
        }
        // a run of pieces not yet read, in one read
        std::uint64_t b = a;
        while (b < last && !is_loaded(b + 1)) b++;
        std::uint64_t from = a * P, to = std::min((b + 1) * P, p.size);
        if (p.file->read(p.bytes + from, to - from, p.at + from) != 0) {
            fail(Fault::system, "a piece of a set could not be read");
        }
        for (std::uint64_t e = a; e <= b; e++) {
            std::uint64_t len = std::min(P, p.size - e * P);
            if (adler_of(p.bytes + e * P, len) != std::uint32_t(p.checks[e])) {
                fail(Fault::damage, "a piece of a set does not match its checksum");
            }
            loaded[e / 64] |= std::uint64_t(1) << (e % 64);
            p.kept->read++;
        }
        a = b + 1;
    }
}

namespace {

// Fewer runs of pieces than this are read one after another, on the calling thread.
const std::size_t ahead_runs = 16;

} // namespace

bool all_read(const PieceReader& p) {
    return p.kept->read == (p.size + PieceReader::piece_bytes - 1) / PieceReader::piece_bytes;
}

bool ends_read(const PieceReader& p, std::uint64_t from, std::uint64_t to) {
    const std::uint64_t P = PieceReader::piece_bytes;
    const std::vector<std::uint64_t>& loaded = p.kept->loaded;
    to = std::min(to, p.size);
    if (from >= to) return true;
    std::uint64_t a = from / P, b = (to - 1) / P;
    return ((loaded[a / 64] >> (a % 64)) & 1) && ((loaded[b / 64] >> (b % 64)) & 1);
}

void read_ahead(const PieceReader& p, std::vector<std::uint64_t>& want) {
    const std::uint64_t P = PieceReader::piece_bytes;
    const std::vector<std::uint64_t>& loaded = p.kept->loaded;
    std::uint64_t first = ~std::uint64_t(0), last = 0, n = 0;
    for (std::size_t e = 0; e + 1 < want.size(); e += 2) {
        std::uint64_t to = std::min(want[e + 1], p.size);
        if (want[e] >= to) continue;
        first = std::min(first, want[e] / P);
        last = std::max(last, (to - 1) / P);
        n++;
    }
    if (n == 0) return;
    // runs of pieces in a row not yet read, [from, to), from the pieces asked for in order
    std::vector<std::uint64_t> runs;
    auto add = [&](std::uint64_t a) {
        if (!runs.empty() && runs.back() == a) {
            runs.back() = a + 1;
        } else {
            runs.push_back(a);
            runs.push_back(a + 1);
        }
    };
    auto each_piece = [&](std::uint64_t from, std::uint64_t to, auto use) {
        for (std::uint64_t a = from / P; a <= (to - 1) / P; a++) use(a);
    };
    std::uint64_t base = first / 64 * 64, words = (last - base) / 64 + 1;
    if (words <= 4 * n) {
        // as bits from piece `base` on, where the pieces lie close together
        std::vector<std::uint64_t> asked(words, 0);
        for (std::size_t e = 0; e + 1 < want.size(); e += 2) {
            std::uint64_t to = std::min(want[e + 1], p.size);
            if (want[e] >= to) continue;
            each_piece(want[e], to, [&](std::uint64_t a) {
                asked[(a - base) / 64] |= std::uint64_t(1) << (a % 64);
            });
        }
        for (std::uint64_t q = 0; q < words; q++) {
            for (std::uint64_t v = asked[q] & ~loaded[base / 64 + q]; v != 0; v &= v - 1) {
                add(base + 64 * q + std::uint64_t(__builtin_ctzll(v)));
            }
        }
    } else {
        // sorted, where they are few and far apart
        std::vector<std::uint64_t> pieces;
        for (std::size_t e = 0; e + 1 < want.size(); e += 2) {
            std::uint64_t to = std::min(want[e + 1], p.size);
            if (want[e] >= to) continue;
            each_piece(want[e], to, [&](std::uint64_t a) {
                if (!((loaded[a / 64] >> (a % 64)) & 1)) pieces.push_back(a);
            });
        }
        std::sort(pieces.begin(), pieces.end());
        pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
        for (std::uint64_t a : pieces) add(a);
    }
    std::size_t n_runs = runs.size() / 2;
    if (n_runs == 0) return;
#ifdef _WIN32
    // a read there moves the file's one offset
    unsigned t = 1;
#else
    unsigned t = n_runs < ahead_runs ? 1 : threads_for(n_runs, ahead_runs / 2);
#endif
    // whether each piece of the runs, one after another, was read and matched
    std::vector<std::size_t> at(n_runs + 1, 0);
    for (std::size_t r = 0; r < n_runs; r++) at[r + 1] = at[r] + (runs[2 * r + 1] - runs[2 * r]);
    std::vector<unsigned char> ok(at[n_runs], 0);
    in_parallel(t, [&](unsigned i) {
        for (std::size_t r = n_runs * i / t; r < n_runs * (i + 1) / t; r++) {
            std::uint64_t a = runs[2 * r], b = runs[2 * r + 1];
            std::uint64_t from = a * P, to = std::min(b * P, p.size), got = 0;
            if (read_fully(p.file->fd, p.bytes + from, to - from, p.at + from, got) != 0) continue;
            for (std::uint64_t e = a; e < b; e++) {
                std::uint64_t len = std::min(P, p.size - e * P);
                ok[at[r] + (e - a)] = adler_here(p.bytes + e * P, len) == std::uint32_t(p.checks[e]);
            }
        }
    });
    std::vector<std::uint64_t>& marks = p.kept->loaded;
    for (std::size_t r = 0; r < n_runs; r++) {
        for (std::uint64_t e = runs[2 * r]; e < runs[2 * r + 1]; e++) {
            if (ok[at[r] + (e - runs[2 * r])]) {
                marks[e / 64] |= std::uint64_t(1) << (e % 64);
                p.kept->read++;
            }
        }
    }
}
