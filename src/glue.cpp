// R-call glue: allocation and conversions under unwind protection, and the conditions that
// carry C++ failures to R.
#include "glue.h"
#include <cxxabi.h>
#include <cstdlib>
#include <cstring>

namespace {

SEXP base_function(const char* name) {
    return Rf_findFun(Rf_install(name), R_BaseNamespace);
}

// The numbers of an integer64 as doubles, exact below 2^53.
SEXP integer64_as_double(SEXP x) {
    R_xlen_t n = XLENGTH(x);
    SEXP out = alloc_vector(REALSXP, n);
    const double* in = REAL_RO(x);
    double* v = REAL(out);
    for (R_xlen_t i = 0; i < n; i++) {
        std::int64_t w;
        std::memcpy(&w, in + i, sizeof w);
        v[i] = w == integer64_na ? NA_REAL : double(w);
    }
    return out;
}

// The innermost closure call: sys.status() lists the calls down to its own, so the one
// before last made the .Call (only its own when .Call ran at top level).
SEXP caller() {
    SEXP status = PROTECT(Rf_lang1(base_function("sys.status")));
    SEXP calls = PROTECT(Rf_eval(status, R_GlobalEnv));
    SEXP call = R_NilValue;
    for (SEXP c = VECTOR_ELT(calls, 0); c != R_NilValue && CDR(c) != R_NilValue; c = CDR(c)) {
        call = CAR(c);
    }
    UNPROTECT(2);
    return call;
}

} // namespace

bool is_integer64(SEXP x) {
    return TYPEOF(x) == REALSXP && OBJECT(x) && Rf_inherits(x, "integer64");
}

SEXP alloc_vector(SEXPTYPE type, R_xlen_t n) {
    return unwind_protect([&] { return Rf_allocVector(type, n); });
}

SEXP as_vector(SEXP x, SEXPTYPE type) {
    if (is_integer64(x)) {
        SEXP v = PROTECT(integer64_as_double(x));
        SEXP out = type == REALSXP ? v : unwind_protect([&] { return Rf_coerceVector(v, type); });
        UNPROTECT(1);
        return out;
    }
    if (TYPEOF(x) == type) return x;
    switch (TYPEOF(x)) {
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case CPLXSXP:
    case RAWSXP:
        return unwind_protect([&] { return Rf_coerceVector(x, type); });
    default:
        throw Rcpp::not_compatible("Not compatible with requested type: [type=%s; target=%s].",
                                   Rf_type2char(TYPEOF(x)), Rf_type2char(type));
    }
}

int as_int(SEXP x) {
    R_xlen_t n = Rf_xlength(x);
    if (n != 1) throw Rcpp::not_compatible("Expecting a single value: [extent=%i].", n);
    return INTEGER(as_vector(x, INTSXP))[0];
}

Rcpp::LogicalVector as_logical(SEXP x) {
    return handle<Rcpp::LogicalVector>(as_vector(x, LGLSXP));
}

Rcpp::NumericVector as_numeric(SEXP x) {
    return handle<Rcpp::NumericVector>(as_vector(x, REALSXP));
}

// as.list(x) looked up from and evaluated in the global environment, with errors and
// interrupts caught as values: tryCatch(list(evalq(as.list(quote(x)), .GlobalEnv)), ...).
// quote() keeps a symbol or call in x from being evaluated.
Rcpp::List as_list(SEXP x) {
    if (TYPEOF(x) == VECSXP) return Rcpp::List(x);
    // an integer64 becomes a list of its numbers, also where bit64 is not loaded
    if (is_integer64(x)) {
        SEXP numbers = PROTECT(as_vector(x, REALSXP));
        Rcpp::List list = as_list(numbers);
        UNPROTECT(1);
        return list;
    }
    SEXP value = PROTECT(unwind_protect([x] {
        SEXP identity = base_function("identity");
        SEXP quoted = PROTECT(Rf_lang2(base_function("quote"), x));
        SEXP convert = PROTECT(Rf_lang2(Rf_install("as.list"), quoted));
        SEXP global = PROTECT(Rf_lang3(base_function("evalq"), convert, R_GlobalEnv));
        SEXP boxed = PROTECT(Rf_lang2(base_function("list"), global));
        SEXP guarded = PROTECT(Rf_lang4(base_function("tryCatch"), boxed, identity, identity));
        SET_TAG(CDDR(guarded), Rf_install("error"));
        SET_TAG(CDR(CDDR(guarded)), Rf_install("interrupt"));
        SEXP result = Rf_eval(guarded, R_BaseEnv);
        UNPROTECT(5);
        return result;
    }));
    // Success is the unclassed one-element box; a caught condition carries a class.
    bool boxed = TYPEOF(value) == VECSXP && ATTRIB(value) == R_NilValue && XLENGTH(value) == 1;
    if (!boxed && Rf_inherits(value, "interrupt")) {
        UNPROTECT(1);
        throw Rcpp::internal::InterruptedException();
    }
    if (!boxed || TYPEOF(VECTOR_ELT(value, 0)) != VECSXP) {
        UNPROTECT(1);
        throw Rcpp::not_compatible("Could not convert using R function: %s.", "as.list");
    }
    Rcpp::List list(VECTOR_ELT(value, 0));
    UNPROTECT(1);
    return list;
}

std::string demangle(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && readable ? readable : name;
    std::free(readable);
    return out;
}

SEXP condition(const std::string& type, const char* message) {
    SEXP cond = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(cond, 0, Rf_mkString(message));
    SET_VECTOR_ELT(cond, 1, caller());
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(names, 0, Rf_mkChar("message"));
    SET_STRING_ELT(names, 1, Rf_mkChar("call"));
    SET_STRING_ELT(names, 2, Rf_mkChar("cppstack"));
    Rf_setAttrib(cond, R_NamesSymbol, names);
    SEXP classes = PROTECT(Rf_allocVector(STRSXP, 4));
    SET_STRING_ELT(classes, 0, Rf_mkChar(type.c_str()));
    SET_STRING_ELT(classes, 1, Rf_mkChar("C++Error"));
    SET_STRING_ELT(classes, 2, Rf_mkChar("error"));
    SET_STRING_ELT(classes, 3, Rf_mkChar("condition"));
    Rf_setAttrib(cond, R_ClassSymbol, classes);
    UNPROTECT(3);
    return cond;
}
