// One set of an index opened from files, read and answered in one call: the set's block by one
// positional read, then the file's header, which must be the one it was opened with, and the
// block's checksum; the set is then decoded or queried from those bytes by the kernels, as the
// caller's own path does from the same bytes. Anything that is not as the plain case needs gives
// NULL, for that path to answer or refuse in its words.
#include "filequery.h"
#include "checksum.h"
#include "codec.h"
#include "fileio.h"
#include "lookup.h"
#include "query.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

const std::uint64_t header_bytes = 72;
// the opened index keeps the block of one set in this many
const R_xlen_t hint_sets = 64;
// sets of more bytes are queried through the copies with skip samples that the caller keeps
const double small_bytes = 4096;
// AND and OR of at most this many sets
const R_xlen_t few_sets = 16;

enum Slot {
    s_class, s_bits, s_start, s_width, s_labels, s_type, s_paths, s_keys, s_headers, s_data_at,
    s_data_base, s_file_first, s_block_first, s_block_check, s_block_hint, s_file_bytes, s_samples,
    s_piece_check, s_count
};

// The slots of an opened index, each attribute looked up once; NULL for one that is missing.
struct Opened {
    SEXP slot[s_count];
    R_xlen_t m = 0, files = 0, blocks = 0;
};

void read_attributes(Opened& o, SEXP ix) {
    static SEXP names[s_count];
    if (names[0] == nullptr) {
        const char* of[] = {"class", "bits", "start", "width", "labels", "type", "paths", "keys",
                            "headers", "data_at", "data_base", "file_first", "block_first",
                            "block_check", "block_hint", "file_bytes", "samples", "piece_check"};
        safely([&] {
            for (int e = 0; e < s_count; e++) names[e] = Rf_install(of[e]);
            return R_NilValue;
        });
    }
    for (int e = 0; e < s_count; e++) o.slot[e] = R_NilValue;
    for (SEXP a = ATTRIB(ix); a != R_NilValue; a = CDR(a)) {
        for (int e = 0; e < s_count; e++) {
            if (TAG(a) == names[e]) o.slot[e] = CAR(a);
        }
    }
    // a NULL slot is held as a symbol
    SEXP& labels = o.slot[s_labels];
    if (TYPEOF(labels) == SYMSXP && std::strcmp(CHAR(PRINTNAME(labels)), "\001NULL\001") == 0) {
        labels = R_NilValue;
    }
}

bool numbers(SEXP x) {
    return TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP;
}

bool known_type(SEXP type) {
    if (TYPEOF(type) != STRSXP || XLENGTH(type) != 1 || STRING_ELT(type, 0) == NA_STRING) {
        return false;
    }
    const char* t = CHAR(STRING_ELT(type, 0));
    return !std::strcmp(t, "double") || !std::strcmp(t, "integer") || !std::strcmp(t, "integer64");
}

// Whether the slots are those that the caller's checks of an opened index pass (its slots for
// the sets, and the file slots that agree), of the types read here.
bool sound(Opened& o, SEXP ix, SEXP cls) {
    if (!IS_S4_OBJECT(ix) || TYPEOF(cls) != STRSXP || XLENGTH(cls) != 1) return false;
    read_attributes(o, ix);
    SEXP* s = o.slot;
    if (TYPEOF(s[s_class]) != STRSXP || XLENGTH(s[s_class]) != 1 ||
        STRING_ELT(s[s_class], 0) != STRING_ELT(cls, 0)) {
        return false;
    }
    SEXP start = s[s_start];
    if (TYPEOF(s[s_bits]) != RAWSXP || !numbers(start) || OBJECT(start) || XLENGTH(start) == 0 ||
        element(start, 0) != 0) {
        return false;
    }
    o.m = XLENGTH(start) - 1;
    SEXP width = s[s_width], labels = s[s_labels];
    if (!(TYPEOF(width) == RAWSXP || TYPEOF(width) == INTSXP) || XLENGTH(width) != o.m ||
        !(labels == R_NilValue || (TYPEOF(labels) == STRSXP && XLENGTH(labels) == o.m)) ||
        !known_type(s[s_type])) {
        return false;
    }
    o.files = TYPEOF(s[s_paths]) == STRSXP ? XLENGTH(s[s_paths]) : -1;
    R_xlen_t f = o.files;
    if (f < 1 || Rf_xlength(s[s_keys]) != f || TYPEOF(s[s_headers]) != RAWSXP ||
        XLENGTH(s[s_headers]) != f * R_xlen_t(header_bytes) || !numbers(s[s_data_at]) ||
        XLENGTH(s[s_data_at]) != f || !numbers(s[s_data_base]) || XLENGTH(s[s_data_base]) != f ||
        !numbers(s[s_file_first]) || XLENGTH(s[s_file_first]) != f) {
        return false;
    }
    if (TYPEOF(s[s_block_first]) != INTSXP || TYPEOF(s[s_block_check]) != INTSXP ||
        XLENGTH(s[s_block_first]) != XLENGTH(s[s_block_check]) + 1 ||
        TYPEOF(s[s_block_hint]) != INTSXP ||
        XLENGTH(s[s_block_hint]) != (o.m + hint_sets - 1) / hint_sets) {
        return false;
    }
    o.blocks = XLENGTH(s[s_block_check]);
    return true;
}

// The position of the set that i names, or 0 unless i is one position from 1 to m (a whole
// number, or any where `truncate`, as `[[` takes it) or one name that find_name() finds.
R_xlen_t position(const Opened& o, SEXP i, bool truncate) {
    if (!(TYPEOF(i) == STRSXP || numbers(i)) || XLENGTH(i) != 1 || !bare(i)) return 0;
    if (TYPEOF(i) == STRSXP) {
        if (TYPEOF(o.slot[s_labels]) != STRSXP) return 0;
        R_xlen_t k = find_name(o.slot[s_labels], STRING_ELT(i, 0));
        return k > 0 ? k : 0;
    }
    if (!numbers(i)) return 0;
    double k = element(i, 0);
    if (!(k >= 1 && k < double(o.m) + 1) || (!truncate && k != std::trunc(k))) return 0;
    return R_xlen_t(k);
}

// Where set k lies: its block's bytes in file f, from byte `at` of the file, and the set's
// bytes from `from` to `to` in the block.
struct Place {
    R_xlen_t block, f;
    double at, n, from, to;
};

// Set k's place, found as the caller finds it; false where the slots do not give one.
bool place_of(const Opened& o, R_xlen_t k, Place& p) {
    const int* first = INTEGER(o.slot[s_block_first]);
    R_xlen_t b = INTEGER(o.slot[s_block_hint])[(k - 1) / hint_sets];
    if (!(b >= 1 && b <= o.blocks && first[b - 1] != NA_INTEGER && first[b - 1] >= 1 &&
          first[b - 1] <= k)) {
        return false;
    }
    // the set is fewer than `hint_sets` sets after the hint's, so as many blocks
    for (R_xlen_t step = 0; b < o.blocks && first[b] != NA_INTEGER && first[b] <= k; step++) {
        if (step > hint_sets) return false;
        b++;
    }
    if (!(first[b] != NA_INTEGER && first[b] > k && first[b] <= o.m + 1)) return false;
    // the file of the block's first set: the last whose first set precedes it
    SEXP file_first = o.slot[s_file_first];
    double before = double(first[b - 1]) - 1;
    R_xlen_t f = 0;
    if (!(element(file_first, 0) <= before)) return false;
    for (R_xlen_t g = 1; g < o.files; g++) {
        double here = element(file_first, g);
        if (!(here >= element(file_first, g - 1))) return false;
        if (here <= before) f = g;
    }
    SEXP start = o.slot[s_start];
    double from = element(start, first[b - 1] - 1), to = element(start, first[b] - 1);
    double at = element(o.slot[s_data_at], f) + from - element(o.slot[s_data_base], f);
    p = {b, f, at, to - from, element(start, k - 1) - from, element(start, k) - from};
    return at >= 0 && at == std::trunc(at) && p.n >= 0 && p.n == std::trunc(p.n) &&
           p.n < 4503599627370496.0 && p.from >= 0 && p.from <= p.to && p.to <= p.n &&
           p.from == std::trunc(p.from) && p.to == std::trunc(p.to);
}

// The bytes of the block at p, read and checked: NULL where the file cannot be read in full, its
// header is not the one it was opened with, or the block does not match its checksum.
SEXP checked_block(const Opened& o, const Place& p) {
    const char* name = R_ExpandFileName(Rf_translateChar(STRING_ELT(o.slot[s_paths], p.f)));
    SEXP bytes = PROTECT(alloc_vector(RAWSXP, R_xlen_t(p.n)));
    bool ok;
    {
        FileReader file(name);
        unsigned char head[header_bytes];
        ok = file.fd >= 0 && file.read(RAW(bytes), std::uint64_t(p.n), std::uint64_t(p.at)) == 0 &&
             file.read(head, header_bytes, 0) == 0 &&
             std::memcmp(head, RAW(o.slot[s_headers]) + p.f * header_bytes, header_bytes) == 0;
    }
    ok = ok && adler_of(RAW(bytes), std::uint64_t(p.n)) ==
                   std::uint32_t(INTEGER(o.slot[s_block_check])[p.block - 1]);
    UNPROTECT(1);
    return ok ? bytes : R_NilValue;
}

// The width of set k as a one-element vector of the slot's type, or NULL where it is NA or
// negative.
SEXP width_of(const Opened& o, R_xlen_t k) {
    SEXP width = o.slot[s_width];
    if (TYPEOF(width) == RAWSXP) {
        SEXP w = alloc_vector(RAWSXP, 1);
        RAW(w)[0] = RAW(width)[k - 1];
        return w;
    }
    int w = INTEGER(width)[k - 1];
    if (w == NA_INTEGER || w < 0) return R_NilValue;
    SEXP out = alloc_vector(INTSXP, 1);
    INTEGER(out)[0] = w;
    return out;
}

SEXP doubles(std::initializer_list<double> v) {
    SEXP out = alloc_vector(REALSXP, R_xlen_t(v.size()));
    std::copy(v.begin(), v.end(), REAL(out));
    return out;
}

// x as doubles, itself where it is.
SEXP as_doubles(SEXP x) {
    if (TYPEOF(x) == REALSXP) return x;
    R_xlen_t n = XLENGTH(x);
    SEXP out = alloc_vector(REALSXP, n);
    for (R_xlen_t e = 0; e < n; e++) REAL(out)[e] = element(x, e);
    return out;
}

// The bytes from..to of block `bytes`, in a vector of their own.
SEXP set_bytes(SEXP bytes, const Place& p) {
    SEXP out = alloc_vector(RAWSXP, R_xlen_t(p.to - p.from));
    std::uint64_t n = std::uint64_t(p.to - p.from);
    if (n > 0) std::memcpy(RAW(out), RAW(bytes) + std::uint64_t(p.from), n);
    return out;
}

// Query op on the set k alone (its bytes, start and width as one index).
SEXP ask(int op, SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP a, SEXP b, SEXP type) {
    SEXP k = PROTECT(alloc_vector(INTSXP, 1));
    INTEGER(k)[0] = 1;
    SEXP out;
    switch (op) {
    case 0: out = select_values(bits, start, width, samples, k, a, type); break;
    case 1: out = rank_values(bits, start, width, samples, k, a); break;
    case 2: out = next_values(bits, start, width, samples, k, a, type); break;
    case 3: {
        SEXP from = PROTECT(doubles({element(a, 0)}));
        SEXP to = PROTECT(doubles({element(b, 0)}));
        out = range_values(bits, start, width, samples, k, from, to, type);
        UNPROTECT(2);
        break;
    }
    default: {
        SEXP from = PROTECT(as_doubles(a));
        SEXP to = PROTECT(as_doubles(b));
        out = count_between(bits, start, width, samples, k, from, to);
        UNPROTECT(2);
    }
    }
    UNPROTECT(1);
    return out;
}

// The copy of set k that the caller keeps in `kept` (a list of indexes of one set, named by
// the file's key, the set's place in the file and the type), or NULL.
SEXP kept_copy(const Opened& o, const Place& p, R_xlen_t k, SEXP kept) {
    SEXP names = Rf_getAttrib(kept, R_NamesSymbol);
    if (TYPEOF(kept) != VECSXP || TYPEOF(names) != STRSXP || TYPEOF(o.slot[s_keys]) != STRSXP) {
        return R_NilValue;
    }
    SEXP file_key = STRING_ELT(o.slot[s_keys], p.f);
    if (file_key == NA_STRING) return R_NilValue;
    char tail[64];
    double place = double(k) - element(o.slot[s_file_first], p.f);
    const char* type = CHAR(STRING_ELT(o.slot[s_type], 0));
    int len = std::snprintf(tail, sizeof tail, " %.0f %s", place, type);
    if (len < 0 || len >= int(sizeof tail)) return R_NilValue;
    R_xlen_t head = LENGTH(file_key);
    for (R_xlen_t e = 0; e < XLENGTH(names); e++) {
        SEXP name = STRING_ELT(names, e);
        // the sets of one file differ in their place, at the end
        if (name != NA_STRING && LENGTH(name) == head + len &&
            std::memcmp(CHAR(name) + head, tail, len) == 0 &&
            std::memcmp(CHAR(name), CHAR(file_key), head) == 0) {
            return VECTOR_ELT(kept, e);
        }
    }
    return R_NilValue;
}

// Whether file f has the header it was opened with and at least its bytes then.
bool unchanged(const Opened& o, R_xlen_t f) {
    double size = element(o.slot[s_file_bytes], f);
    if (!(size >= 0)) return false;
    const char* name = R_ExpandFileName(Rf_translateChar(STRING_ELT(o.slot[s_paths], f)));
    FileReader file(name);
    unsigned char head[header_bytes];
    return file.fd >= 0 && double(file.size) >= size && file.read(head, header_bytes, 0) == 0 &&
           std::memcmp(head, RAW(o.slot[s_headers]) + f * header_bytes, header_bytes) == 0;
}

// Query op on set k's kept copy, through its skip samples, while its file is unchanged.
SEXP kept_query(const Opened& o, int op, const Place& p, R_xlen_t k, SEXP a, SEXP b, SEXP kept) {
    SEXP one = kept_copy(o, p, k, kept);
    if (one == R_NilValue || !IS_S4_OBJECT(one) || !numbers(o.slot[s_file_bytes]) ||
        XLENGTH(o.slot[s_file_bytes]) != o.files) {
        return R_NilValue;
    }
    Opened c;
    read_attributes(c, one);
    SEXP type = c.slot[s_type];
    if (!known_type(type) || STRING_ELT(type, 0) != STRING_ELT(o.slot[s_type], 0) ||
        !unchanged(o, p.f)) {
        return R_NilValue;
    }
    return ask(op, c.slot[s_bits], c.slot[s_start], c.slot[s_width], c.slot[s_samples], a, b, type);
}

// The file of set k's place p opened, with the header it was opened with and at least the bytes
// it had then; null where it cannot be read or is not so.
std::unique_ptr<FileReader> opened_file(const Opened& o, const Place& p) {
    const char* name = R_ExpandFileName(Rf_translateChar(STRING_ELT(o.slot[s_paths], p.f)));
    std::unique_ptr<FileReader> file(new FileReader(name));
    unsigned char head[header_bytes];
    double size = numbers(o.slot[s_file_bytes]) && XLENGTH(o.slot[s_file_bytes]) == o.files
                      ? element(o.slot[s_file_bytes], p.f)
                      : NA_REAL;
    if (file->fd < 0 || !(double(file->size) >= size) || file->read(head, header_bytes, 0) != 0 ||
        std::memcmp(head, RAW(o.slot[s_headers]) + p.f * header_bytes, header_bytes) != 0) {
        file.reset();
    }
    return file;
}

// The pieces of large set k (at p) kept by earlier queries, read through `file`; null where the
// slots do not name the set.
std::unique_ptr<PieceReader> set_pieces(const Opened& o, const Place& p, R_xlen_t k,
                                        FileReader* file) {
    SEXP keys = o.slot[s_keys];
    if (TYPEOF(keys) != STRSXP || STRING_ELT(keys, p.f) == NA_STRING) return nullptr;
    char place[32];
    std::snprintf(place, sizeof place, " %.0f", double(k) - element(o.slot[s_file_first], p.f));
    std::shared_ptr<KeptPieces> kept = kept_pieces(std::string(CHAR(STRING_ELT(keys, p.f))) + place,
                                                   std::uint64_t(p.to - p.from));
    if (!kept) return nullptr;
    return std::unique_ptr<PieceReader>(new PieceReader(file, std::uint64_t(p.at + p.from), kept));
}

// The width of set k, or -1 where it is NA or negative.
double width_at(const Opened& o, R_xlen_t k) {
    SEXP width = o.slot[s_width];
    int w = TYPEOF(width) == RAWSXP ? RAW(width)[k - 1] : INTEGER(width)[k - 1];
    return w == NA_INTEGER || w < 0 ? -1 : w;
}

// Query op on large set k, its bytes read in pieces as the query asks for them, with the skip
// samples and piece checksums that its file holds; NULL where the opened index has none for it
// or anything read is refused.
SEXP piece_query(const Opened& o, int op, const Place& p, R_xlen_t k, SEXP a, SEXP b) {
    SEXP samples = o.slot[s_samples];
    double w = width_at(o, k);
    if (TYPEOF(samples) != VECSXP || XLENGTH(samples) == 0 || w < 0) return R_NilValue;
    std::unique_ptr<FileReader> file = opened_file(o, p);
    std::unique_ptr<PieceReader> src = file ? set_pieces(o, p, k, file.get()) : nullptr;
    if (!src) return R_NilValue;
    SEXP out = query_pieces(op, *src, samples, o.slot[s_piece_check], double(k),
                            element(o.slot[s_start], k - 1), std::uint64_t(w), a, b, o.slot[s_type]);
    src.reset();
    trim_kept_pieces();
    return out;
}

// Set k read and decoded (op 5) or queried (0 to 4); NULL where the caller's path must decide.
// The kernels' errors (bytes that match their checksum but hold no set) are raised.
SEXP one_set(const Opened& o, int op, R_xlen_t k, SEXP a, SEXP b, SEXP kept) {
    Place p;
    if (!place_of(o, k, p)) return R_NilValue;
    // a large set is read by the caller's path, which decodes it from the engine's own buffer
    if (p.to - p.from > small_bytes) {
        if (op == 5) return R_NilValue;
        SEXP out = piece_query(o, op, p, k, a, b);
        return out != R_NilValue ? out : kept_query(o, op, p, k, a, b, kept);
    }
    SEXP bytes = PROTECT(checked_block(o, p));
    SEXP width = PROTECT(bytes == R_NilValue ? R_NilValue : width_of(o, k));
    if (width == R_NilValue) {
        UNPROTECT(2);
        return R_NilValue;
    }
    SEXP out;
    if (op == 5) {
        SEXP start = PROTECT(doubles({p.from, p.to}));
        SEXP one = PROTECT(doubles({1}));
        out = decode_set(bytes, start, width, one, o.slot[s_type], R_NilValue, R_NilValue);
    } else {
        SEXP bits = PROTECT(set_bytes(bytes, p));
        SEXP start = PROTECT(doubles({0, p.to - p.from}));
        out = ask(op, bits, start, width, R_NilValue, a, b, o.slot[s_type]);
    }
    UNPROTECT(4);
    return out;
}

// AND (op 6) or OR (7) of the sets that the vector i names, NA for a set that is not there: a
// small set's block read and checked, a large one read in pieces as the query needs them; NULL
// where the caller's path must decide.
SEXP across(const Opened& o, int op, SEXP i) {
    if (!(TYPEOF(i) == STRSXP || numbers(i)) || !bare(i) || XLENGTH(i) > few_sets) {
        return R_NilValue;
    }
    std::vector<R_xlen_t> ks;
    bool missing = false;
    for (R_xlen_t e = 0; e < XLENGTH(i); e++) {
        R_xlen_t k;
        if (TYPEOF(i) == STRSXP) {
            SEXP labels = o.slot[s_labels];
            k = TYPEOF(labels) == STRSXP ? find_name(labels, STRING_ELT(i, e)) : 0;
            if (k < 0) return R_NilValue;
        } else {
            double v = element(i, e);
            if (std::isnan(v)) {
                k = 0;
            } else if (v >= 1 && v <= double(o.m) && v == std::trunc(v)) {
                k = R_xlen_t(v);
            } else {
                return R_NilValue;
            }
        }
        if (k == 0) missing = true; else ks.push_back(k);
    }
    std::sort(ks.begin(), ks.end());
    ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
    SEXP small = PROTECT(alloc_vector(VECSXP, R_xlen_t(ks.size())));
    std::vector<std::unique_ptr<FileReader>> files;
    std::vector<std::unique_ptr<PieceReader>> readers;
    std::vector<FileSet> sets;
    for (std::size_t e = 0; e < ks.size(); e++) {
        R_xlen_t k = ks[e];
        Place p;
        double w = -1;
        if (!place_of(o, k, p) || (w = width_at(o, k)) < 0) {
            UNPROTECT(1);
            return R_NilValue;
        }
        std::uint64_t width = std::uint64_t(w);
        std::uint64_t size = std::uint64_t(p.to - p.from);
        double from = element(o.slot[s_start], k - 1);
        if (p.to - p.from > small_bytes) {
            std::unique_ptr<FileReader> file = opened_file(o, p);
            std::unique_ptr<PieceReader> src = file ? set_pieces(o, p, k, file.get()) : nullptr;
            if (!src || TYPEOF(o.slot[s_samples]) != VECSXP) {
                UNPROTECT(1);
                return R_NilValue;
            }
            files.push_back(std::move(file));
            readers.push_back(std::move(src));
            sets.push_back({nullptr, size, width, readers.back().get(), double(k), from});
        } else {
            SEXP bytes = checked_block(o, p);
            if (bytes == R_NilValue) {
                UNPROTECT(1);
                return R_NilValue;
            }
            SET_VECTOR_ELT(small, R_xlen_t(e), set_bytes(PROTECT(bytes), p));
            UNPROTECT(1);
            SEXP one = VECTOR_ELT(small, R_xlen_t(e));
            sets.push_back({RAW(one), size, width, nullptr, double(k), from});
        }
    }
    SEXP out = across_file_sets(sets, missing, o.slot[s_samples], o.slot[s_piece_check], op == 6,
                                o.slot[s_type]);
    readers.clear();
    trim_kept_pieces();
    UNPROTECT(1);
    return out;
}

} // namespace

SEXP file_query(SEXP kind, SEXP ix, SEXP i, SEXP a, SEXP b, SEXP cls, SEXP kept) {
    Opened o;
    int op = TYPEOF(kind) == INTSXP && XLENGTH(kind) == 1 ? INTEGER(kind)[0] : -1;
    if (op < 0 || op > 7 || !sound(o, ix, cls)) return R_NilValue;
    // the ends of a count of one length, as count_between() takes them
    if (op <= 4 && !(plain_arguments(op, a, b) && (op != 4 || XLENGTH(a) == XLENGTH(b)))) {
        return R_NilValue;
    }
    if (op >= 6) return across(o, op, i);
    R_xlen_t k = position(o, i, op == 5);
    return k == 0 ? R_NilValue : one_set(o, op, k, a, b, kept);
}

SEXP kept_state(SEXP drop) {
    if (TYPEOF(drop) != LGLSXP || XLENGTH(drop) != 1 || LOGICAL(drop)[0] == NA_LOGICAL) {
        fail(Fault::argument, "`drop` must be TRUE or FALSE.");
    }
    double sets = 0, bytes = 0;
    trim_kept_pieces(LOGICAL(drop)[0] == TRUE, &sets, &bytes);
    SEXP out = PROTECT(doubles({sets, bytes}));
    const char* names[] = {"sets", "bytes"};
    set_names(out, names, 2);
    UNPROTECT(1);
    return out;
}

SEXP file_state(SEXP path, SEXP header, SEXP size) {
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING) {
        fail(Fault::argument, "`path` must be a single file path.");
    }
    check_raw(header, "header");
    if (XLENGTH(header) != R_xlen_t(header_bytes)) {
        fail(Fault::argument, "`header` must hold 72 bytes.");
    }
    double bytes = whole_number(size, "size", 9007199254740991.0);
    const char* name = R_ExpandFileName(Rf_translateChar(STRING_ELT(path, 0)));
    SEXP out = PROTECT(alloc_vector(INTSXP, 1));
    unsigned char head[header_bytes];
    int state;
    {
        FileReader file(name);
        int got = file.fd < 0 ? -1 : file.read(head, header_bytes, 0);
        if (got < 0) {
            state = 3;
        } else if (got > 0 || double(file.size) < bytes) {
            state = 2;
        } else {
            state = std::memcmp(head, RAW(header), header_bytes) == 0 ? 0 : 1;
        }
    }
    INTEGER(out)[0] = state;
    UNPROTECT(1);
    return out;
}
