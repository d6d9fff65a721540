// Shared between the entry layer (init.cpp) and the codec (codec.cpp).
#ifndef QORVEX_H
#define QORVEX_H

#include <Rcpp.h>
#include <vector>

// Codec
std::vector<bool> int2bin(int x);
Rcpp::List eliasFanoCoding(Rcpp::List x, Rcpp::NumericVector l);
Rcpp::NumericVector eliasFanoDecoding(Rcpp::LogicalVector H, Rcpp::LogicalVector L, int l);

// R allocation and coercion whose R errors arrive as a C++ exception (Rcpp::LongjumpException),
// so that destructors run before the entry layer resumes R's unwinding. as_vector converts as
// Rcpp does: x itself if it has the type, R's coercion for the other atomic types, otherwise
// Rcpp::not_compatible.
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
