// Routine registration and the .Call wrappers: each runs one kernel under guard(), which turns
// the engine's exceptions into R errors once the kernel's frames are gone.
#include "codec.h"
#include "directory.h"
#include "filequery.h"
#include "lookup.h"
#include "query.h"
#include "threads.h"
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

// build
extern "C" SEXP C_build(SEXP x, SEXP width, SEXP every, SEXP min_bytes) {
    // The lambda holds the arguments by reference, which works because guard() runs it before this
    // function returns. With no `fail` given, the default R_NilValue sends raise() straight to
    // stop().
    return guard([&] { return build_sets(x, width, every, min_bytes); });
}

// count
extern "C" SEXP C_count(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP fail, SEXP integer) {
    // `fail` goes to guard() and not to the kernel. It is called only for C++ exceptions that
    // become a condition; an R error or interrupt inside safely() resumes its own unwinding and
    // passes it by. NULL from R gives the plain error.
    return guard([&] { return count_sets(bits, start, width, k, integer); }, fail);
}

// decode
extern "C" SEXP C_decode(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP type, SEXP from,
                         SEXP to, SEXP fail) {
    // .Call matches arguments by position, and `fail` is last here but fifth in C_count. A change
    // of order must be made in the R calls as well, since the registered argument count would not
    // reveal it.
    return guard([&] { return decode_set(bits, start, width, k, type, from, to); }, fail);
}

// decode_file
extern "C" SEXP C_decode_file(SEXP path, SEXP offset, SEXP n, SEXP header, SEXP check,
                              SEXP start, SEXP width, SEXP type, SEXP fail) {
    // guarded() has left the kernel's frames before it calls `fail`, so whatever the kernel held
    // in C++ objects is already released, and `fail` may raise an R error of its own without
    // skipping their destructors.
    return guard([&] { return decode_file(path, offset, n, header, check, start, width, type); },
                 fail);
}

// decode_sets
extern "C" SEXP C_decode_sets(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP type,
                              SEXP fail) {
    return guard([&] { return decode_sets(bits, start, width, k, type); }, fail);
}

// lookup
extern "C" SEXP C_lookup(SEXP x, SEXP i) {
    // The one wrapper that calls its kernel without guard(). No C++ exception may leave
    // lookup_set, because nothing here would turn it into an R error.
    return lookup_set(x, i);
}

// match_name
extern "C" SEXP C_match_name(SEXP labels, SEXP name) {
    // Under guard(), so a refusal thrown by fail() in the kernel arrives in R as a classed
    // condition.
    return guard([&] { return match_name(labels, name); });
}

// samples
extern "C" SEXP C_samples(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP every) {
    return guard([&] { return sample_sets(bits, start, width, k, every); });
}

// samples_part
extern "C" SEXP C_samples_part(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP every, SEXP piece) {
    return guard([&] { return samples_part(bits, start, width, k, every, piece); });
}

// adler32
extern "C" SEXP C_adler32(SEXP bytes, SEXP from, SEXP sizes) {
    return guard([&] { return adler32(bytes, from, sizes); });
}

// crc32
extern "C" SEXP C_crc32(SEXP bytes, SEXP from, SEXP n) {
    return guard([&] { return crc32(bytes, from, n); });
}

// append
extern "C" SEXP C_append(SEXP path, SEXP bytes) {
    return guard([&] { return append_bytes(path, bytes); });
}

// gather
extern "C" SEXP C_gather(SEXP bytes, SEXP from, SEXP size) {
    return guard([&] { return gather_bytes(bytes, from, size); });
}

// sound
extern "C" SEXP C_sound(SEXP bits, SEXP start, SEXP width) {
    return guard([&] { return sound_sets(bits, start, width); });
}

// join
extern "C" SEXP C_join(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP min_bytes) {
    return guard([&] { return join_sets(bits, start, width, k, min_bytes); });
}

// threads
extern "C" SEXP C_threads(SEXP n) {
    return guard([&] { return set_threads(n); });
}

// read_at
extern "C" SEXP C_read_at(SEXP path, SEXP offset, SEXP n) {
    return guard([&] { return read_at(path, offset, n); });
}

// read_u32
extern "C" SEXP C_read_u32(SEXP path, SEXP offset, SEXP n) {
    return guard([&] { return read_u32(path, offset, n); });
}

// directory
extern "C" SEXP C_directory(SEXP bits, SEXP start, SEXP width, SEXP labels, SEXP block_bytes,
                            SEXP block_sets, SEXP fail, SEXP keep, SEXP compact) {
    // `fail` is the seventh of the nine arguments, between `block_sets` and `keep`; the kernel
    // gets the other eight in their order.
    return guard(
        [&] {
            return build_directory(bits, start, width, labels, block_bytes, block_sets, keep,
                                   compact);
        },
        fail);
}

// directory_pieces
extern "C" SEXP C_directory_pieces(SEXP start, SEXP width, SEXP labels, SEXP counts,
                                   SEXP checks, SEXP put, SEXP piece_bytes, SEXP compact) {
    // Takes no `fail`, unlike C_directory, so an exception here is signalled directly with the
    // classes that raise() gives it.
    return guard([&] {
        return directory_pieces(start, width, labels, counts, checks, put, piece_bytes, compact);
    });
}

// dir_fields
extern "C" SEXP C_dir_fields(SEXP bytes, SEXP m, SEXP wb, SEXP blocks, SEXP names, SEXP data,
                             SEXP named, SEXP compact) {
    return guard(
        [&] { return parse_directory(bytes, m, wb, blocks, names, data, named, compact); });
}

// check
extern "C" SEXP C_check(SEXP x, SEXP width) {
    return guard([&] { return check_sets(x, width); });
}

// build_columns
extern "C" SEXP C_build_columns(SEXP i, SEXP p, SEXP x, SEXP width, SEXP every,
                                SEXP min_bytes) {
    return guard([&] { return build_columns(i, p, x, width, every, min_bytes); });
}

// select
extern "C" SEXP C_select(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP j,
                         SEXP type) {
    // From here to C_count_between, `samples` comes before `k`, while in C_count and C_decode `k`
    // follows `width` directly. Every argument is a SEXP, so the compiler cannot notice two that
    // are swapped.
    return guard([&] { return select_values(bits, start, width, samples, k, j, type); });
}

// rank
extern "C" SEXP C_rank(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP v) {
    return guard([&] { return rank_values(bits, start, width, samples, k, v); });
}

// next
extern "C" SEXP C_next(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP v,
                       SEXP type) {
    return guard([&] { return next_values(bits, start, width, samples, k, v, type); });
}

// range
extern "C" SEXP C_range(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP from,
                        SEXP to, SEXP type) {
    return guard([&] { return range_values(bits, start, width, samples, k, from, to, type); });
}

// count_between
extern "C" SEXP C_count_between(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k,
                                SEXP from, SEXP to) {
    return guard([&] { return count_between(bits, start, width, samples, k, from, to); });
}

// across
extern "C" SEXP C_across(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP queries,
                         SEXP type, SEXP all) {
    // There is no `k` here: `queries` takes the place after `samples`.
    return guard([&] { return across_sets(bits, start, width, samples, queries, type, all); });
}

// plain_query
extern "C" SEXP C_plain_query(SEXP kind, SEXP ix, SEXP i, SEXP v, SEXP cls, SEXP b) {
    // `b` comes after `cls` here, but before it in C_file_query, so an argument list cannot be
    // copied from one to the other.
    return guard([&] { return plain_query(kind, ix, i, v, cls, b); });
}

// file_query
extern "C" SEXP C_file_query(SEXP kind, SEXP ix, SEXP i, SEXP a, SEXP b, SEXP cls, SEXP kept,
                             SEXP fail) {
    // A NULL returned by the kernel goes back to R as an ordinary result and does not call `fail`;
    // only an exception does.
    return guard([&] { return file_query(kind, ix, i, a, b, cls, kept); }, fail);
}

// file_state
extern "C" SEXP C_file_state(SEXP path, SEXP header, SEXP size) {
    return guard([&] { return file_state(path, header, size); });
}

// kept_state
extern "C" SEXP C_kept_state(SEXP drop) {
    return guard([&] { return kept_state(drop); });
}

// Each number must equal the wrapper's count of SEXP parameters, `fail` included: C_file_query has
// seven for its kernel and one for guard(), so 8. R checks it at each .Call, and the cast to
// DL_FUNC hides a mismatch from the compiler. A new wrapper needs a row before the NULL row, which
// ends the table.
static const R_CallMethodDef CallEntries[] = {
    {"C_build",         (DL_FUNC)&C_build,         4},
    {"C_count",         (DL_FUNC)&C_count,         6},
    {"C_decode",        (DL_FUNC)&C_decode,        8},
    {"C_decode_sets",   (DL_FUNC)&C_decode_sets,   6},
    {"C_decode_file",   (DL_FUNC)&C_decode_file,   9},
    {"C_lookup",        (DL_FUNC)&C_lookup,        2},
    {"C_match_name",    (DL_FUNC)&C_match_name,    2},
    {"C_samples",       (DL_FUNC)&C_samples,       5},
    {"C_samples_part",  (DL_FUNC)&C_samples_part,  6},
    {"C_adler32",       (DL_FUNC)&C_adler32,       3},
    {"C_crc32",         (DL_FUNC)&C_crc32,         3},
    {"C_read_at",       (DL_FUNC)&C_read_at,       3},
    {"C_read_u32",      (DL_FUNC)&C_read_u32,      3},
    {"C_gather",        (DL_FUNC)&C_gather,        3},
    {"C_append",        (DL_FUNC)&C_append,        2},
    {"C_sound",         (DL_FUNC)&C_sound,         3},
    {"C_join",          (DL_FUNC)&C_join,          5},
    {"C_threads",       (DL_FUNC)&C_threads,       1},
    {"C_directory",     (DL_FUNC)&C_directory,     9},
    {"C_directory_pieces", (DL_FUNC)&C_directory_pieces, 8},
    {"C_dir_fields",    (DL_FUNC)&C_dir_fields,    8},
    {"C_check",         (DL_FUNC)&C_check,         2},
    {"C_build_columns", (DL_FUNC)&C_build_columns, 6},
    {"C_select",        (DL_FUNC)&C_select,        7},
    {"C_rank",          (DL_FUNC)&C_rank,          6},
    {"C_next",          (DL_FUNC)&C_next,          7},
    {"C_range",         (DL_FUNC)&C_range,         8},
    {"C_count_between", (DL_FUNC)&C_count_between, 7},
    {"C_across",        (DL_FUNC)&C_across,        7},
    {"C_plain_query",   (DL_FUNC)&C_plain_query,   6},
    {"C_file_query",    (DL_FUNC)&C_file_query,    8},
    {"C_file_state",    (DL_FUNC)&C_file_state,    3},
    {"C_kept_state",    (DL_FUNC)&C_kept_state,    1},
    {NULL, NULL, 0}
};

extern "C" attribute_visible void R_init_qorvexcore(DllInfo* info) {
    // Only the .Call table is filled; the NULLs stand for the .C, .Fortran and .External routines,
    // of which there are none.
    R_registerRoutines(info, NULL, CallEntries, NULL, NULL);
    // With dynamic lookup off, R finds only registered routines in this library, so a wrapper left
    // out of the table cannot be called by its name.
    R_useDynamicSymbols(info, FALSE);
    // Runs once each time R loads the library, before any wrapper can be called, and outside
    // guard().
    note_owner();
}
