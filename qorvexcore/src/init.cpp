// Routine registration and the .Call wrappers: each runs one kernel under guard(), which turns
// the engine's exceptions into R errors once the kernel's frames are gone.
#include "codec.h"
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

// build
extern "C" SEXP C_build(SEXP x, SEXP width, SEXP every, SEXP min_bytes) {
    return guard([&] { return build_sets(x, width, every, min_bytes); });
}

// count
extern "C" SEXP C_count(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP fail) {
    return guard([&] { return count_sets(bits, start, width, k); }, fail);
}

// decode
extern "C" SEXP C_decode(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP type, SEXP from,
                         SEXP to, SEXP fail) {
    return guard([&] { return decode_set(bits, start, width, k, type, from, to); }, fail);
}

// decode_sets
extern "C" SEXP C_decode_sets(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP type,
                              SEXP fail) {
    return guard([&] { return decode_sets(bits, start, width, k, type); }, fail);
}

// samples
extern "C" SEXP C_samples(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP every) {
    return guard([&] { return sample_sets(bits, start, width, k, every); });
}

// adler32
extern "C" SEXP C_adler32(SEXP bytes, SEXP from, SEXP sizes) {
    return guard([&] { return adler32(bytes, from, sizes); });
}

// crc32
extern "C" SEXP C_crc32(SEXP bytes, SEXP from, SEXP n) {
    return guard([&] { return crc32(bytes, from, n); });
}

// read_at
extern "C" SEXP C_read_at(SEXP path, SEXP offset, SEXP n) {
    return guard([&] { return read_at(path, offset, n); });
}

static const R_CallMethodDef CallEntries[] = {
    {"C_build",       (DL_FUNC)&C_build,       4},
    {"C_count",       (DL_FUNC)&C_count,       5},
    {"C_decode",      (DL_FUNC)&C_decode,      8},
    {"C_decode_sets", (DL_FUNC)&C_decode_sets, 6},
    {"C_samples",     (DL_FUNC)&C_samples,     5},
    {"C_adler32",     (DL_FUNC)&C_adler32,     3},
    {"C_crc32",       (DL_FUNC)&C_crc32,       3},
    {"C_read_at",     (DL_FUNC)&C_read_at,     3},
    {NULL, NULL, 0}
};

extern "C" attribute_visible void R_init_qorvexcore(DllInfo* info) {
    R_registerRoutines(info, NULL, CallEntries, NULL, NULL);
    R_useDynamicSymbols(info, FALSE);
}
