// Positional reads of a file by path, and appends to one: open, read or write, close within
// one call, so that no connection or descriptor is held between calls.
#include "fileio.h"
#include "codec.h"
#include <cerrno>
#include <cstring>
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
#ifdef _WIN32
    fd = _open(name, _O_RDONLY | _O_BINARY);
    struct _stati64 info;
    if (fd >= 0 && _fstati64(fd, &info) == 0 && (info.st_mode & _S_IFREG)) {
        regular = true;
        size = std::uint64_t(info.st_size);
    }
#else
    fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        regular = true;
        size = std::uint64_t(info.st_size);
    }
#endif
    if (fd >= 0 && !regular) {
        int e = errno;
        close_fd(fd);
        fd = -1;
        errno = e;
    }
}

FileReader::~FileReader() {
    close_fd(fd);
}

int FileReader::read(unsigned char* p, std::uint64_t n, std::uint64_t at) {
    std::uint64_t done = 0;
    while (done < n) {
        long long got = read_some(fd, p + done, n - done, at + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) return 1;
        done += std::uint64_t(got);
    }
    return 0;
}

namespace {

// The file at `path`, opened for reading; a folder or anything but a regular file is refused.
int open_reading(SEXP path) {
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING) {
        fail(Fault::argument, "`path` must be a single file path.");
    }
    const char* name = R_ExpandFileName(Rf_translateChar(STRING_ELT(path, 0)));
#ifdef _WIN32
    int fd = _open(name, _O_RDONLY | _O_BINARY);
#else
    // without blocking, so that a FIFO with no writer is refused below, not waited for
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
#endif
    if (fd < 0) fail(Fault::system, "cannot open the file: %s", std::strerror(errno));
    return fd;
}

void check_regular(int fd) {
#ifndef _WIN32
    struct stat info;
    if (fstat(fd, &info) != 0) fail(Fault::system, "cannot open the file: %s", std::strerror(errno));
    if (S_ISDIR(info.st_mode)) fail(Fault::system, "cannot open the file: %s", std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode)) fail(Fault::system, "cannot open the file: it is not a regular file");
#else
    (void)fd;
#endif
}

// `want` bytes at offset `at` into p: the bytes read, fewer only where the file ends first.
std::uint64_t read_fully(int fd, unsigned char* p, std::uint64_t want, std::uint64_t at) {
    std::uint64_t done = 0;
    while (done < want) {
        long long got = read_some(fd, p + done, want - done, at + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(Fault::system, "cannot read the file: %s", std::strerror(errno));
        if (got == 0) break;
        done += std::uint64_t(got);
    }
    return done;
}

} // namespace

SEXP read_at(SEXP path, SEXP offset, SEXP n) {
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING) {
        fail(Fault::argument, "`path` must be a single file path.");
    }
    double at = whole_number(offset, "offset", 9007199254740991.0);
    double len = whole_number(n, "n", 4503599627370496.0);
    SEXP out = PROTECT(alloc_vector(RAWSXP, R_xlen_t(len)));
    File file{open_reading(path)};
    check_regular(file.fd);
    std::uint64_t done = read_fully(file.fd, RAW(out), std::uint64_t(len), std::uint64_t(at));
    if (done < std::uint64_t(len)) {
        fail(Fault::damage, "the file ends after %.0f of the %.0f bytes from byte %.0f",
             double(done), len, at);
    }
    UNPROTECT(1);
    return out;
}

bool read_with_header(SEXP path, unsigned char* p, std::uint64_t n, std::uint64_t at,
                      unsigned char* head, std::uint64_t head_n) {
    File file{open_reading(path)};
    check_regular(file.fd);
    if (read_fully(file.fd, p, n, at) < n) return false;
    return read_fully(file.fd, head, head_n, 0) == head_n;
}

SEXP append_bytes(SEXP path, SEXP bytes) {
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING) {
        fail(Fault::argument, "`path` must be a single file path.");
    }
    check_raw(bytes, "bytes");
    const char* name = R_ExpandFileName(Rf_translateChar(STRING_ELT(path, 0)));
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
