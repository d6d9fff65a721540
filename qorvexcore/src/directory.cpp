// A file's directory, built from an index's slots into one raw vector or handed out in pieces
// of a fixed size, and read back from its bytes in one pass: m u32 set sizes, m widths of 1 or
// 4 bytes, b u32 counts of sets per block, b u32 Adler-32 of the blocks, then each name in UTF-8
// ended by a zero byte (a missing name as the byte FF). Numbers are little-endian. A compact
// directory has no u32 sizes: they follow the blocks as LEB128 varints of 1 to 5 bytes, before
// the names.
#include "directory.h"
#include "checksum.h"
#include "layout.h"
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const unsigned char na_name = 0xFF;

std::uint32_t get32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Whether n bytes are valid UTF-8 (RFC 3629: no overlong forms, surrogates or code points past
// U+10FFFF).
bool valid_utf8(const unsigned char* s, std::size_t n) {
    for (std::size_t i = 0; i < n;) {
        unsigned c = s[i];
        if (c < 0x80) {
            i++;
            continue;
        }
        std::size_t len;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (i + len > n) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t j = 2; j < len; j++) {
            if (s[i + j] < 0x80 || s[i + j] > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

// Whether n bytes are all ASCII, a word at a time.
bool all_ascii(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (load64(s + i) & 0x8080808080808080ULL) return false;
    }
    for (; i < n; i++) {
        if (s[i] >= 0x80) return false;
    }
    return true;
}

// The UTF-8 bytes of name i and their number: as they are when the string is ASCII or UTF-8
// (or native, which the caller has made UTF-8), translated by R from latin1; refused otherwise.
const char* name_text(SEXP s, R_xlen_t i, std::size_t& len) {
    cetype_t enc = Rf_getCharCE(s);
    const char* text = CHAR(s);
    len = std::size_t(LENGTH(s));
    const unsigned char* u = reinterpret_cast<const unsigned char*>(text);
    if (enc != CE_BYTES && all_ascii(u, len)) return text;
    if (enc == CE_LATIN1) {
        const char* out = nullptr;
        safely([&] {
            out = Rf_translateCharUTF8(s);
            return R_NilValue;
        });
        len = std::strlen(out);
        return out;
    }
    if (enc != CE_BYTES && valid_utf8(u, len)) return text;
    fail(Fault::value, "`labels[%.0f]` must be valid UTF-8 text, but is not.", double(i + 1));
}

SEXP list_of(std::initializer_list<std::pair<const char*, SEXP>> fields) {
    R_xlen_t n = R_xlen_t(fields.size());
    SEXP out = PROTECT(alloc_vector(VECSXP, n));
    SEXP names = PROTECT(alloc_vector(STRSXP, n));
    R_xlen_t i = 0;
    for (auto& f : fields) {
        SET_VECTOR_ELT(out, i, f.second);
        SET_STRING_ELT(names, i, safely([&] { return Rf_mkChar(f.first); }));
        i++;
    }
    set_attrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
}

SEXP scalar(double v) {
    SEXP out = alloc_vector(REALSXP, 1);
    REAL(out)[0] = v;
    return out;
}

[[noreturn]] void damaged_directory(const char* what) { fail(Fault::damage, "%s", what); }

bool flag(SEXP x, const char* what) {
    if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL) {
        fail(Fault::argument, "`%s` must be TRUE or FALSE.", what);
    }
    return LOGICAL(x)[0];
}

// The next LEB128 varint of at most 5 bytes before `end` into v, or nullptr where it runs past
// `end`, takes more than 32 bits or ends in a zero byte that a shorter form would not hold.
const unsigned char* get_varint(const unsigned char* p, const unsigned char* end,
                                std::uint32_t& v) {
    std::uint64_t x = 0;
    for (int i = 0; i < 5 && p < end; i++) {
        unsigned char c = *p++;
        x |= std::uint64_t(c & 127) << (7 * i);
        if (c < 128) {
            if ((c == 0 && i > 0) || x > 4294967295u) return nullptr;
            v = std::uint32_t(x);
            return p;
        }
    }
    return nullptr;
}

} // namespace

namespace {

// Bytes laid end to end into a buffer of `cap` bytes, handed to sink(bytes, n) each time it
// fills and once at the end for what is left.
template <typename Sink> struct Pieces {
    unsigned char* buf;
    std::size_t cap, len;
    Sink& sink;
    void put(const unsigned char* p, std::size_t n) {
        if (n <= cap - len) {
            std::memcpy(buf + len, p, n);
            len += n;
            if (len == cap) flush();
            return;
        }
        while (n > 0) {
            std::size_t k = n < cap - len ? n : cap - len;
            std::memcpy(buf + len, p, k);
            len += k;
            p += k;
            n -= k;
            if (len == cap) flush();
        }
    }
    void put32(std::uint32_t v) {
        if (cap - len > 4) {
            unsigned char* q = buf + len;
            q[0] = v & 255;
            q[1] = (v >> 8) & 255;
            q[2] = (v >> 16) & 255;
            q[3] = v >> 24;
            len += 4;
            return;
        }
        unsigned char b[4] = {(unsigned char)(v & 255), (unsigned char)((v >> 8) & 255),
                              (unsigned char)((v >> 16) & 255), (unsigned char)(v >> 24)};
        put(b, 4);
    }
    // v in LEB128: 7 bits a byte from the least significant, the high bit set on all but the last
    void put_varint(std::uint32_t v) {
        unsigned char b[5];
        std::size_t n = 0;
        for (; v >= 128; v >>= 7) b[n++] = (unsigned char)(v & 127) | 128;
        b[n++] = (unsigned char)v;
        if (cap - len > n) {
            std::memcpy(buf + len, b, n);
            len += n;
        } else {
            put(b, n);
        }
    }
    void flush() {
        if (len > 0) sink(buf, len);
        len = 0;
    }
};

// The bytes of v in LEB128.
std::uint64_t varint_bytes(std::uint32_t v) {
    return v < (1u << 7) ? 1 : v < (1u << 14) ? 2 : v < (1u << 21) ? 3 : v < (1u << 28) ? 4 : 5;
}

// The sizes of the sets from `start`, as u32 or varints.
template <typename Sink> void lay_out_sizes(SEXP start, R_xlen_t m, bool compact, Pieces<Sink>& out) {
    const int* v = TYPEOF(start) == INTSXP ? INTEGER(start) : nullptr;
    for (R_xlen_t k = 0; k < m; k++) {
        std::uint32_t size = v != nullptr ? std::uint32_t(v[k + 1] - v[k])
                                          : std::uint32_t(element(start, k + 1) - element(start, k));
        if (compact) {
            out.put_varint(size);
        } else {
            out.put32(size);
        }
    }
}

// The directory's fields before the names, in order: the u32 sizes (none where compact) and the
// widths from `start` and `width`, the blocks' counts and checks, then the compact sizes.
template <typename Sink>
void lay_out_fixed(SEXP start, SEXP width, R_xlen_t m, const std::uint32_t* counts,
                   const std::uint32_t* checks, std::uint64_t b, bool compact, Pieces<Sink>& out) {
    if (!compact) lay_out_sizes(start, m, false, out);
    if (TYPEOF(width) == RAWSXP) {
        out.put(RAW(width), std::size_t(m));
    } else {
        for (R_xlen_t k = 0; k < m; k++) out.put32(std::uint32_t(element(width, k)));
    }
    for (std::uint64_t j = 0; j < b; j++) out.put32(counts[j]);
    for (std::uint64_t j = 0; j < b; j++) out.put32(checks[j]);
    if (compact) lay_out_sizes(start, m, true, out);
}

// Name i in UTF-8 and its zero byte (a missing name as FF), checked; its bytes.
template <typename Sink> std::size_t lay_out_name(SEXP labels, R_xlen_t i, Pieces<Sink>& out) {
    const unsigned char zero = 0;
    SEXP s = STRING_ELT(labels, i);
    std::size_t len = 1;
    if (s == NA_STRING) {
        out.put(&na_name, 1);
    } else {
        const void* vmax = vmaxget();
        const char* text = name_text(s, i, len);
        out.put(reinterpret_cast<const unsigned char*>(text), len);
        vmaxset(vmax);
    }
    out.put(&zero, 1);
    return len + 1;
}

// Pieces of a directory that is summed, not kept.
const std::size_t sum_piece = 1 << 14;

// How an index's sets divide into blocks, with each block's count of sets and Adler-32, and
// the sizes of the directory's parts.
struct Plan {
    std::vector<std::uint32_t> counts, checks;
    std::uint64_t name_bytes = 0, size_bytes = 0, wb = 1, total = 0;
    std::uint32_t crc = 0;
};

// The sets checked and divided into blocks: a set larger than a block is one alone, and
// smaller ones run on until their bytes pass a multiple of `block_bytes` (the set that passes
// it starts the next); the names checked, and the directory's size.
Plan plan_directory(const Slots& x, SEXP labels, SEXP block_bytes, SEXP block_sets, bool compact) {
    R_xlen_t m = x.m;
    SEXP start = x.start;
    if (labels != R_NilValue && (TYPEOF(labels) != STRSXP || XLENGTH(labels) != m)) {
        fail(Fault::argument, "`labels` must be NULL or a character vector of length %.0f.",
             double(m));
    }
    std::uint64_t most_bytes = std::uint64_t(whole_number(block_bytes, "block_bytes", 4294967295.0));
    std::uint64_t most_sets = std::uint64_t(whole_number(block_sets, "block_sets", 2147483647.0));
    if (most_sets == 0) fail(Fault::argument, "`block_sets` must be 1 or more.");
    Plan plan;
    std::uint64_t small = 0, run = 0, run_from = 0;
    bool was_big = false;
    auto close_run = [&](std::uint64_t to) {
        for (std::uint64_t done = 0; done < run; done += most_sets) {
            std::uint64_t n = run - done < most_sets ? run - done : most_sets;
            std::uint64_t a = std::uint64_t(element(start, R_xlen_t(run_from + done)));
            std::uint64_t b = std::uint64_t(element(start, R_xlen_t(run_from + done + n)));
            plan.counts.push_back(std::uint32_t(n));
            plan.checks.push_back(adler_of(x.bits + a, b - a));
        }
        run_from = to;
        run = 0;
    };
    for (R_xlen_t k = 1; k <= m; k++) {
        Span s = set_span(x, k);
        if (s.size > 0 && s.w >= 8 * s.size) {
            fail(Fault::damage, "the %.0f bytes of set %.0f hold no encoded set of width %.0f",
                 double(s.size), double(k), double(s.w));
        }
        if (s.size > 4294967295u) {
            fail(Fault::value, "set %.0f holds %.0f bytes, more than a file's directory takes.",
                 double(k), double(s.size));
        }
        plan.size_bytes += compact ? varint_bytes(std::uint32_t(s.size)) : 4;
        bool big = s.size > most_bytes;
        std::uint64_t now = small + (big ? 0 : s.size);
        if (k > 1 && (big || was_big || now / most_bytes != small / most_bytes)) {
            close_run(std::uint64_t(k - 1));
        }
        run++;
        small = now;
        was_big = big;
    }
    close_run(std::uint64_t(m));
    // the data of the file is the whole buffer
    double first = element(start, 0), last = element(start, m);
    if (!(first == 0 && last == double(x.n_bytes))) {
        fail(Fault::damage, "`start` runs from %s to %s over %.0f bytes", show_number(first).c_str(),
             show_number(last).c_str(), double(x.n_bytes));
    }

    // the directory's CRC-32, summed a piece at a time, with the names' bytes, each checked
    // here and converted again as it is written
    auto sum = [&](const unsigned char* p, std::size_t n) { plan.crc = crc_more(plan.crc, p, n); };
    unsigned char buf[sum_piece];
    Pieces<decltype(sum)> out{buf, sum_piece, 0, sum};
    lay_out_fixed(start, x.width, m, plan.counts.data(), plan.checks.data(), plan.counts.size(),
                  compact, out);
    for (R_xlen_t i = 0; labels != R_NilValue && i < m; i++) {
        plan.name_bytes += lay_out_name(labels, i, out);
    }
    out.flush();
    plan.wb = TYPEOF(x.width) == RAWSXP ? 1 : 4;
    double total = double(plan.size_bytes + plan.wb * std::uint64_t(m) + 8 * plan.counts.size() +
                          plan.name_bytes);
    if (total > 2147483647.0) {
        fail(Fault::value,
             "the directory would take %.0f bytes (the sizes, widths and names of the sets), but "
             "a file's holds at most 2^31 - 1.",
             total);
    }
    plan.total = std::uint64_t(total);
    return plan;
}

} // namespace

SEXP build_directory(SEXP bits, SEXP start, SEXP width, SEXP labels, SEXP block_bytes,
                     SEXP block_sets, SEXP keep, SEXP compact) {
    Slots x = read_slots(bits, start, width);
    bool keeps = flag(keep, "keep"), compacts = flag(compact, "compact");
    Plan plan = plan_directory(x, labels, block_bytes, block_sets, compacts);
    std::uint64_t b = plan.counts.size();
    SEXP directory = R_NilValue;
    if (keeps) directory = alloc_vector(RAWSXP, R_xlen_t(plan.total));
    PROTECT(directory);
    if (keeps) {
        auto none = [](const unsigned char*, std::size_t) {};
        Pieces<decltype(none)> out{RAW(directory), std::size_t(plan.total) + 1, 0, none};
        lay_out_fixed(start, width, x.m, plan.counts.data(), plan.checks.data(), b, compacts, out);
        for (R_xlen_t i = 0; labels != R_NilValue && i < x.m; i++) lay_out_name(labels, i, out);
    }
    SEXP n_crc = PROTECT(scalar(plan.crc));
    SEXP n_blocks = PROTECT(scalar(double(b)));
    // a compact directory's header counts its sizes with its names
    SEXP n_names = PROTECT(scalar(double(plan.name_bytes + (compacts ? plan.size_bytes : 0))));
    SEXP n_bytes = PROTECT(scalar(double(plan.total)));
    // the blocks as signed integers, for the directory's pieces
    SEXP counts = PROTECT(alloc_vector(INTSXP, R_xlen_t(b)));
    SEXP checks = PROTECT(alloc_vector(INTSXP, R_xlen_t(b)));
    for (std::uint64_t j = 0; j < b; j++) {
        INTEGER(counts)[j] = int(plan.counts[j]);
        INTEGER(checks)[j] = int(plan.checks[j]);
    }
    SEXP out = list_of({{"directory", directory}, {"blocks", n_blocks}, {"names", n_names},
                        {"crc", n_crc}, {"bytes", n_bytes}, {"counts", counts},
                        {"checks", checks}});
    UNPROTECT(7);
    return out;
}

SEXP directory_pieces(SEXP start, SEXP width, SEXP labels, SEXP counts, SEXP checks, SEXP put,
                      SEXP piece_bytes, SEXP compact) {
    check_numbers(start, "start");
    bool compacts = flag(compact, "compact");
    R_xlen_t m = XLENGTH(start) - 1;
    bool offsets = m >= 0 && element(start, 0) == 0;
    for (R_xlen_t k = 0; offsets && k < m; k++) {
        double a = element(start, k), b = element(start, k + 1);
        offsets = b >= a && b - a <= 4294967295.0 && b == std::trunc(b);
    }
    if (!offsets) {
        fail(Fault::argument, "`start` must hold the offset of every set and of the end, from 0 "
                              "and rising by less than 2^32.");
    }
    int t = TYPEOF(width);
    bool widths = (t == RAWSXP || t == INTSXP || t == REALSXP) && XLENGTH(width) == m;
    for (R_xlen_t k = 0; widths && t != RAWSXP && k < m; k++) {
        double w = element(width, k);
        widths = w >= 0 && w <= 2147483647.0 && w == std::trunc(w);
    }
    if (!widths) {
        fail(Fault::argument, "`width` must be a raw or integer vector of length %.0f of widths "
                              "0 or more.", double(m));
    }
    if (labels != R_NilValue && (TYPEOF(labels) != STRSXP || XLENGTH(labels) != m)) {
        fail(Fault::argument, "`labels` must be NULL or a character vector of length %.0f.",
             double(m));
    }
    if (TYPEOF(counts) != INTSXP || TYPEOF(checks) != INTSXP || XLENGTH(counts) != XLENGTH(checks)) {
        fail(Fault::argument, "`counts` and `checks` must be integer vectors of one length.");
    }
    if (!Rf_isFunction(put)) fail(Fault::argument, "`put` must be a function.");
    std::size_t cap = std::size_t(whole_number(piece_bytes, "piece_bytes", 2147483647.0));
    if (cap == 0) fail(Fault::argument, "`piece_bytes` must be 1 or more.");
    std::uint64_t b = std::uint64_t(XLENGTH(counts));
    std::vector<std::uint32_t> c(b), k(b);
    for (std::uint64_t j = 0; j < b; j++) {
        c[j] = std::uint32_t(INTEGER(counts)[j]);
        k[j] = std::uint32_t(INTEGER(checks)[j]);
    }
    // the pieces are laid out here, then handed to put() in one raw vector, which is used again
    // for the next piece unless put() keeps it
    std::vector<unsigned char> staged(cap);
    PROTECT_INDEX buf_at;
    SEXP buf = alloc_vector(RAWSXP, R_xlen_t(cap));
    PROTECT_WITH_INDEX(buf, &buf_at);
    SEXP call = PROTECT(safely([&] { return Rf_lang2(put, R_NilValue); }));
    bool any = false;
    auto hand = [&](const unsigned char* p, std::size_t n) {
        if (MAYBE_REFERENCED(buf)) {
            buf = alloc_vector(RAWSXP, R_xlen_t(cap));
            REPROTECT(buf, buf_at);
        }
        SEXP piece = n == cap ? buf : alloc_vector(RAWSXP, R_xlen_t(n));
        if (n > 0) std::memcpy(RAW(piece), p, n);
        SETCADR(call, piece);
        safely([&] { return Rf_eval(call, R_GlobalEnv); });
        SETCADR(call, R_NilValue);
        any = true;
    };
    Pieces<decltype(hand)> out{staged.data(), cap, 0, hand};
    lay_out_fixed(start, width, m, c.data(), k.data(), b, compacts, out);
    for (R_xlen_t i = 0; labels != R_NilValue && i < m; i++) lay_out_name(labels, i, out);
    out.flush();
    // an empty directory is one empty piece
    if (!any) hand(nullptr, 0);
    UNPROTECT(2);
    return R_NilValue;
}

SEXP parse_directory(SEXP bytes, SEXP sets, SEXP width_bytes, SEXP blocks, SEXP names, SEXP data,
                     SEXP named, SEXP compact) {
    check_raw(bytes, "bytes");
    std::uint64_t m = std::uint64_t(whole_number(sets, "m", 2147483646.0));
    double wb = whole_number(width_bytes, "wb", 4);
    std::uint64_t b = std::uint64_t(whole_number(blocks, "blocks", 2147483646.0));
    std::uint64_t n_names = std::uint64_t(whole_number(names, "names", 2147483647.0));
    double total = whole_number(data, "data", 9007199254740991.0);
    if (!(wb == 1 || wb == 4)) fail(Fault::argument, "`wb` must be 1 or 4.");
    bool has_names = flag(named, "named"), compacts = flag(compact, "compact");
    std::uint64_t w = std::uint64_t(wb);
    // where compact, `names` counts the sizes' bytes too
    double need = double((compacts ? w : 4 + w) * m + 8 * b + n_names);
    if (double(XLENGTH(bytes)) != need) {
        fail(Fault::argument, "`bytes` must hold the %.0f bytes of the directory, but holds %.0f.",
             need, double(XLENGTH(bytes)));
    }
    const unsigned char* p = RAW(bytes);
    const unsigned char* end = p + XLENGTH(bytes);
    const unsigned char* sizes_at = compacts ? p + w * m + 8 * b : p;
    const unsigned char* widths_at = compacts ? p : p + 4 * m;
    const unsigned char* blocks_at = widths_at + w * m;

    // offsets stay integer while the data fits
    bool wide = total > 2147483647.0;
    SEXP start = PROTECT(alloc_vector(wide ? REALSXP : INTSXP, R_xlen_t(m + 1)));
    // the vectors' data once, not through R's accessors for every element
    double* start_d = wide ? REAL(start) : nullptr;
    int* start_i = wide ? nullptr : INTEGER(start);
    double sum = 0, largest = 0;
    bool sizes_ok = true;
    const unsigned char* q = sizes_at;
    for (std::uint64_t k = 0; k < m && sizes_ok; k++) {
        std::uint32_t s = 0;
        if (compacts) {
            q = get_varint(q, end, s);
            if (q == nullptr) damaged_directory("its set sizes are not one for each set");
        } else {
            s = get32(q);
            q += 4;
        }
        // a size that R would read as a negative 32-bit integer is refused, as is a sum past
        // the data
        sizes_ok = s <= 2147483647u && sum + s <= total;
        if (s > largest) largest = s;
        if (wide) {
            start_d[k] = sum;
        } else {
            start_i[k] = int(sum);
        }
        sum += s;
    }
    if (!sizes_ok || sum != total) damaged_directory("its set sizes do not add up to its data");
    if (wide) {
        start_d[m] = sum;
    } else {
        start_i[m] = int(sum);
    }
    // the names follow the sizes where compact, else the blocks
    const unsigned char* names_at = compacts ? q : blocks_at + 8 * b;
    if (compacts && !has_names && names_at != end) {
        damaged_directory("its set sizes are not one for each set");
    }

    SEXP width = PROTECT(alloc_vector(w == 1 ? RAWSXP : INTSXP, R_xlen_t(m)));
    unsigned char* width_r = w == 1 ? RAW(width) : nullptr;
    int* width_i = w == 1 ? nullptr : INTEGER(width);
    // the first set whose bytes cannot hold one value of its width, which a read of it refuses
    double unfit = 0;
    for (std::uint64_t k = 0; k < m; k++) {
        std::uint64_t v = w == 1 ? widths_at[k] : get32(widths_at + 4 * k);
        if (v > 2147483647u) damaged_directory("it holds a negative width");
        if (w == 1) {
            width_r[k] = (unsigned char)v;
        } else {
            width_i[k] = int(v);
        }
        std::uint64_t size = std::uint64_t(wide ? start_d[k + 1] - start_d[k]
                                                : start_i[k + 1] - start_i[k]);
        if (unfit == 0 && size > 0 && v >= 8 * size) unfit = double(k + 1);
    }
    p = blocks_at;

    SEXP block_first = PROTECT(alloc_vector(INTSXP, R_xlen_t(b + 1)));
    std::uint64_t covered = 0;
    int* first = INTEGER(block_first);
    first[0] = 1;
    for (std::uint64_t j = 0; j < b; j++) {
        std::uint32_t c = get32(p + 4 * j);
        if (c == 0 || c > 2147483647u || covered + c > m) {
            damaged_directory("its blocks do not cover its sets");
        }
        covered += c;
        first[j + 1] = int(covered + 1);
    }
    if (covered != m) damaged_directory("its blocks do not cover its sets");
    p += 4 * b;
    SEXP block_check = PROTECT(alloc_vector(INTSXP, R_xlen_t(b)));
    // as signed integers, so 2^31 reads as NA, as readBin() reads it
    std::memcpy(INTEGER(block_check), p, std::size_t(4 * b));
#ifdef WORDS_BIGENDIAN
    for (std::uint64_t j = 0; j < b; j++) INTEGER(block_check)[j] = int(get32(p + 4 * j));
#endif
    p = names_at;

    SEXP labels = R_NilValue;
    if (has_names) {
        // one pass counts the names and checks them, without a string made yet
        std::uint64_t ends = 0;
        bool text = true;
        for (const unsigned char* q = p; q < end;) {
            const unsigned char* z = static_cast<const unsigned char*>(std::memchr(q, 0, end - q));
            if (z == nullptr) {
                ends = m + 1;
                break;
            }
            std::size_t len = std::size_t(z - q);
            text = text && ((len == 1 && q[0] == na_name) || valid_utf8(q, len));
            ends++;
            q = z + 1;
        }
        if (ends != m) {
            damaged_directory("its names are not one for each set");
        }
        if (!text) damaged_directory("its names are not UTF-8");
        labels = PROTECT(alloc_vector(STRSXP, R_xlen_t(m)));
        // every name checked, the strings are made under one unwind protection
        safely([&] {
            const unsigned char* q = p;
            for (std::uint64_t k = 0; k < m; k++) {
                const unsigned char* z =
                    static_cast<const unsigned char*>(std::memchr(q, 0, end - q));
                int len = int(z - q);
                SEXP s = len == 1 && q[0] == na_name
                             ? NA_STRING
                             : Rf_mkCharLenCE(reinterpret_cast<const char*>(q), len, CE_UTF8);
                SET_STRING_ELT(labels, R_xlen_t(k), s);
                q = z + 1;
            }
            return R_NilValue;
        });
    } else {
        PROTECT(labels);
    }
    SEXP first_unfit = PROTECT(scalar(unfit));
    SEXP largest_size = PROTECT(scalar(largest));
    SEXP out = list_of({{"start", start}, {"width", width}, {"labels", labels},
                        {"block_first", block_first}, {"block_check", block_check},
                        {"unfit", first_unfit}, {"largest", largest_size}});
    UNPROTECT(7);
    return out;
}
