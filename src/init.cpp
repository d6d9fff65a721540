// Routine registration and the .Call wrappers. Each wrapper enters Rcpp's RNG scope, converts
// its arguments last first, calls one codec function and turns every failure into an R
// condition of class c(<exception type>, "C++Error", "error", "condition").
#include "codec.h"
#include "glue.h"
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>
#include <exception>
#include <stdexcept>
#include <typeinfo>

namespace {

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

} // namespace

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
        Rcpp::NumericVector l = as_numeric(lSEXP);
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
