// Shared between the entry layer (init.cpp) and the codec (codec.cpp).
#ifndef QORVEX_H
#define QORVEX_H

#include <Rcpp.h>
#include <exception>
#include <vector>

// Codec
std::vector<bool> int2bin(int x);
Rcpp::List eliasFanoCoding(Rcpp::List x, Rcpp::NumericVector l);
Rcpp::NumericVector eliasFanoDecoding(Rcpp::LogicalVector H, Rcpp::LogicalVector L, int l);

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

// R allocation and coercion through unwind_protect. as_vector converts as Rcpp does: x itself
// if it has the type, R's coercion for the other atomic types, otherwise Rcpp::not_compatible.
SEXP alloc_vector(SEXPTYPE type, R_xlen_t n);
SEXP as_vector(SEXP x, SEXPTYPE type);

// A handle on a new object, protected until the handle holds it.
template <typename V> V handle(SEXP x) {
    PROTECT(x);
    V v(x);
    UNPROTECT(1);
    return v;
}

#endif
