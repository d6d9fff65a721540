// Routine registration and the .Call wrappers. Each wrapper enters Rcpp's RNG scope, converts
// its arguments last first, calls one codec function and turns every failure into an R
// condition of class c(<exception type>, "C++Error", "error", "condition").
#include "qorvex.h"
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

SEXP base_function(const char* name) {
    return Rf_findFun(Rf_install(name), R_BaseNamespace);
}

int as_int(SEXP x) {
    R_xlen_t n = Rf_xlength(x);
    if (n != 1) throw Rcpp::not_compatible("Expecting a single value: [extent=%i].", n);
    return INTEGER(as_vector(x, INTSXP))[0];
}

// as.list(x) looked up from and evaluated in the global environment, with errors and
// interrupts caught as values: tryCatch(list(evalq(as.list(quote(x)), .GlobalEnv)), ...).
// quote() keeps a symbol or call in x from being evaluated.
Rcpp::List as_list(SEXP x) {
    if (TYPEOF(x) == VECSXP) return Rcpp::List(x);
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

// Rcpp's callables come from its namespace; without it the first Rcpp call would fail inside
// a static initialiser and leave later calls stuck.
bool rcpp_loaded() {
    return Rf_findVarInFrame(R_NamespaceRegistry, Rf_install("Rcpp")) != R_UnboundValue;
}

// The shared call sequence. body() converts the arguments and calls the codec; the result
// stays held while the RNG scope is left, and failures are signalled only after every handle
// of the call has been released.
template <typename Body> SEXP call_routine(Body body) {
    SEXP result = R_NilValue, cond = R_NilValue, token = R_NilValue;
    bool interrupted = false;
    try {
        if (!rcpp_loaded()) {
            throw std::runtime_error("The Rcpp package must be loaded before qorvex's routines "
                                     "are called: use library(qorvex).");
        }
        Rcpp::RObject held;
        Rcpp::RNGScope scope;
        held = body();
        result = held;
    } catch (Rcpp::internal::InterruptedException&) {
        interrupted = true;
    } catch (Rcpp::LongjumpException& e) {
        token = e.token;
    } catch (std::exception& e) {
        cond = PROTECT(condition(demangle(typeid(e).name()), e.what()));
    } catch (...) {
        cond = PROTECT(condition("unknown", "c++ exception (unknown reason)"));
    }
    if (token != R_NilValue) {
        PROTECT(token);
        R_ReleaseObject(token);
        R_ContinueUnwind(token);
    }
    if (interrupted) {
        Rf_onintr();
        return R_NilValue;
    }
    if (cond != R_NilValue) {
        SEXP stop = PROTECT(Rf_lang2(Rf_install("stop"), cond));
        Rf_eval(stop, R_BaseNamespace);
    }
    return result;
}

Rcpp::LogicalVector as_logical(SEXP x) {
    return handle<Rcpp::LogicalVector>(as_vector(x, LGLSXP));
}

} // namespace

SEXP alloc_vector(SEXPTYPE type, R_xlen_t n) {
    return unwind_protect([&] { return Rf_allocVector(type, n); });
}

SEXP as_vector(SEXP x, SEXPTYPE type) {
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

// int2bin
extern "C" SEXP _qorvex_int2bin(SEXP xSEXP) {
    return call_routine([&]() -> Rcpp::RObject {
        int x = as_int(xSEXP);
        std::vector<bool> bits = int2bin(x);
        Rcpp::LogicalVector out = handle<Rcpp::LogicalVector>(alloc_vector(LGLSXP, bits.size()));
        for (std::size_t k = 0; k < bits.size(); k++) out[k] = bits[k];
        return out;
    });
}

// eliasFanoCoding
extern "C" SEXP _qorvex_eliasFanoCoding(SEXP xSEXP, SEXP lSEXP) {
    return call_routine([&]() -> Rcpp::RObject {
        Rcpp::NumericVector l = handle<Rcpp::NumericVector>(as_vector(lSEXP, REALSXP));
        Rcpp::List x = as_list(xSEXP);
        return eliasFanoCoding(x, l);
    });
}

// eliasFanoDecoding
extern "C" SEXP _qorvex_eliasFanoDecoding(SEXP HSEXP, SEXP LSEXP, SEXP lSEXP) {
    return call_routine([&]() -> Rcpp::RObject {
        int l = as_int(lSEXP);
        Rcpp::LogicalVector L = as_logical(LSEXP);
        Rcpp::LogicalVector H = as_logical(HSEXP);
        return eliasFanoDecoding(H, L, l);
    });
}

static const R_CallMethodDef CallEntries[] = {
    {"_qorvex_int2bin",           (DL_FUNC)&_qorvex_int2bin,           1},
    {"_qorvex_eliasFanoCoding",   (DL_FUNC)&_qorvex_eliasFanoCoding,   2},
    {"_qorvex_eliasFanoDecoding", (DL_FUNC)&_qorvex_eliasFanoDecoding, 3},
    {NULL, NULL, 0}
};

extern "C" attribute_visible void R_init_qorvex(DllInfo* info) {
    R_registerRoutines(info, NULL, CallEntries, NULL, NULL);
    R_useDynamicSymbols(info, FALSE);
}
