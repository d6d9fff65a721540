// R-call glue: allocation under unwind protection, the engine's exceptions, reading arguments.
#ifndef QORVEXCORE_GLUE_H
#define QORVEXCORE_GLUE_H

#include <R.h>
#include <Rinternals.h>
#include <cstdint>
#include <stdexcept>
#include <string>

// What went wrong, which becomes the condition's class beside "qorvexcore_error": an argument
// of the wrong type or length, values that cannot be stored (among them a set that is not a
// vector of numbers, also of class "qorvexcore_type_error"), bytes that hold no set, a failure
// of the file system.
enum class Fault { argument, value, type, damage, system };

struct Error : std::runtime_error {
    Fault fault;
    Error(Fault f, const std::string& message) : std::runtime_error(message), fault(f) {}
};

// An R error or interrupt during an allocation, carried as a C++ exception so that destructors
// run before R resumes its unwinding.
struct Unwind {
    SEXP token;
};

[[noreturn]] void fail(Fault f, const char* format, ...);

// Runs fun(data), a call of R's API, so that an error in it throws Unwind instead of jumping
// over C++ frames.
SEXP unwind(SEXP (*fun)(void*), void* data);

template <typename F> SEXP safely(F f) {
    return unwind([](void* d) { return (*static_cast<F*>(d))(); }, &f);
}

SEXP alloc_vector(SEXPTYPE type, R_xlen_t n);
// Sets an attribute, through safely().
void set_attrib(SEXP x, SEXP name, SEXP value);
SEXP make_string(const char* s);
// Gives x the n names `names`.
void set_names(SEXP x, const char* const* names, int n);

// Runs body() for a .Call: every exception becomes an R error once its frames are gone. Where
// `fail` is an R function, it is called with the error condition first, so that the caller may
// raise its own (the error is raised as usual if it returns).
SEXP guarded(SEXP (*body)(void*), void* data, SEXP fail);

template <typename F> SEXP guard(F f, SEXP fail = R_NilValue) {
    return guarded([](void* d) { return (*static_cast<F*>(d))(); }, &f, fail);
}

// The argument readers; each refuses, naming `name`, what the routine cannot take.
bool is_integer64(SEXP x);
const std::int64_t integer64_na = INT64_MIN;
// A number that is whole, from 0 to limit.
double whole_number(SEXP x, const char* name, double limit);
// An element of an integer, double or raw vector as a double (NA as NaN).
double element(SEXP x, R_xlen_t i);
void check_numbers(SEXP x, const char* name);
void check_raw(SEXP x, const char* name);
// "double" 0, "integer" 1, "integer64" 2.
int set_type(SEXP x);

// Whole numbers in full, others to 15 digits, as R's format() shows them.
std::string show_number(double x);

// Little-endian loads and stores of 8 bytes at any address.
inline std::uint64_t load64(const unsigned char* p) {
    std::uint64_t v;
    __builtin_memcpy(&v, p, 8);
#ifdef WORDS_BIGENDIAN
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void store64(unsigned char* p, std::uint64_t v) {
#ifdef WORDS_BIGENDIAN
    v = __builtin_bswap64(v);
#endif
    __builtin_memcpy(p, &v, 8);
}

#endif
