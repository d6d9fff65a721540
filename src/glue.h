// R-call glue: unwind protection, allocation and conversions under it, handles, conditions.
#ifndef QORVEX_GLUE_H
#define QORVEX_GLUE_H

#include <Rcpp.h>
#include <cstdint>
#include <exception>
#include <string>

// Runs f() under R_UnwindProtect, so that an R error or interrupt inside it arrives as a C++
// exception (Rcpp::LongjumpException) and destructors run before the entry layer resumes R's
// unwinding; the token stays preserved until then. A C++ exception from f crosses R's frames
// inside f's frame and is rethrown here.
template <typename F> SEXP unwind_protect(F f) {
    struct Frame {
        F& f;
        std::exception_ptr failure;
        static SEXP body(void* data) {
            Frame* frame = static_cast<Frame*>(data);
            try {
                return frame->f();
            } catch (...) {
                frame->failure = std::current_exception();
                return R_NilValue;
            }
        }
        static void clean(void* token, Rboolean jump) {
            if (jump) throw Rcpp::LongjumpException(static_cast<SEXP>(token));
        }
    };
    SEXP token = R_MakeUnwindCont();
    R_PreserveObject(token);
    Frame frame{f, nullptr};
    SEXP result = R_UnwindProtect(Frame::body, &frame, Frame::clean, token, token);
    R_ReleaseObject(token);
    if (frame.failure) std::rethrow_exception(frame.failure);
    return result;
}

// A handle on a new object, protected until the handle holds it.
template <typename V> V handle(SEXP x) {
    PROTECT(x);
    V v(x);
    UNPROTECT(1);
    return v;
}

// bit64's integer64: a double vector whose 8 bytes hold a 64-bit integer, NA the smallest.
bool is_integer64(SEXP x);
const std::int64_t integer64_na = INT64_MIN;

// R allocation and coercion through unwind_protect. as_vector converts as Rcpp does: x itself
// if it has the type, R's coercion for the other atomic types, otherwise Rcpp::not_compatible.
// An integer64 is first read as the doubles of its numbers (NA as NA).
SEXP alloc_vector(SEXPTYPE type, R_xlen_t n);
SEXP as_vector(SEXP x, SEXPTYPE type);

// The argument conversions of the routines, with Rcpp's messages.
int as_int(SEXP x);
Rcpp::LogicalVector as_logical(SEXP x);
Rcpp::NumericVector as_numeric(SEXP x);
Rcpp::List as_list(SEXP x);

// An R error condition of class c(type, "C++Error", "error", "condition") with the user's call.
SEXP condition(const std::string& type, const char* message);
std::string demangle(const char* name);

#endif
