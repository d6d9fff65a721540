// R-call glue: allocation under unwind protection, and the conditions that carry the engine's
// exceptions to R.
#include "glue.h"
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// One continuation token for the process, reset before each use (as cpp11 does).
SEXP unwind_token() {
    // The static is out of the garbage collector's sight, so R_PreserveObject must keep the token
    // alive for the life of the process.
    static SEXP token = [] {
        SEXP t = R_MakeUnwindCont();
        R_PreserveObject(t);
        return t;
    }();
    return token;
}

void jump_back(void* buffer, Rboolean jump) {
    // R_UnwindProtect calls this on a normal return too, with `jump` FALSE; only a real jump may
    // go back to the setjmp in unwind().
    if (jump) std::longjmp(*static_cast<std::jmp_buf*>(buffer), 1);
}

const char* fault_class(Fault f) {
    switch (f) {
    case Fault::value:
        return "qorvexcore_value_error";
    case Fault::type:
        return "qorvexcore_type_error";
    case Fault::damage:
        return "qorvexcore_damage_error";
    case Fault::system:
        return "qorvexcore_system_error";
    default:
        return "qorvexcore_argument_error";
    }
}

// Signals an error condition with the message and no call, through fail(cond) first where
// `fail` is a function; the caller classes it.
[[noreturn]] void raise(const char* kind, const char* message, SEXP fail) {
    SEXP cond = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(cond, 0, Rf_mkString(message));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, Rf_mkChar("message"));
    SET_STRING_ELT(names, 1, Rf_mkChar("call"));
    Rf_setAttrib(cond, R_NamesSymbol, names);
    // a set that is not a vector of numbers is a value that cannot be stored
    bool type = kind && std::strcmp(kind, "qorvexcore_type_error") == 0;
    const char* classes[] = {kind, "qorvexcore_value_error", "qorvexcore_error", "error",
                             "condition"};
    // The number of class names left out. A value error skips 1 and gets four classes: its kind,
    // then entries 2 to 4. A type error skips 0 and keeps the value error as its second class.
    // Without a kind, 2 are skipped and "qorvexcore_error" comes first.
    int skip = kind ? (type ? 0 : 1) : 2;
    SEXP cls = PROTECT(Rf_allocVector(STRSXP, 5 - skip));
    for (int i = 0; i < 5 - skip; i++) {
        int c = i == 0 && kind ? 0 : i + skip;
        SET_STRING_ELT(cls, i, Rf_mkChar(classes[c]));
    }
    Rf_setAttrib(cond, R_ClassSymbol, cls);
    if (Rf_isFunction(fail)) {
        SEXP handled = PROTECT(Rf_lang2(fail, cond));
        Rf_eval(handled, R_GlobalEnv);
        UNPROTECT(1);
    }
    SEXP stop = PROTECT(Rf_lang2(Rf_install("stop"), cond));
    // Evaluation in the base namespace finds R's own stop(), whatever the user has defined under
    // that name. It jumps away, so the lines below only satisfy [[noreturn]].
    Rf_eval(stop, R_BaseNamespace);
    UNPROTECT(4);
    Rf_error("unreachable");
}

} // namespace

void fail(Fault f, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut. Error copies the buffer into its own string, so the
    // local array may go when the throw leaves.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw Error(f, message);
}

SEXP unwind(SEXP (*fun)(void*), void* data) {
    SEXP token = unwind_token();
    SETCAR(token, R_NilValue);
    std::jmp_buf buffer;
    // Reached when jump_back returns here a second time. The longjmp skips the frames of `fun`, so
    // `fun` must hold no object whose destructor matters; from this frame up the exception runs
    // them.
    if (setjmp(buffer)) throw Unwind{token};
    return R_UnwindProtect(fun, data, jump_back, &buffer, token);
}

// The result is not protected: the caller must PROTECT it before the next allocation.
SEXP alloc_vector(SEXPTYPE type, R_xlen_t n) {
    return safely([&] { return Rf_allocVector(type, n); });
}

void set_attrib(SEXP x, SEXP name, SEXP value) {
    safely([&] {
        Rf_setAttrib(x, name, value);
        return R_NilValue;
    });
}

SEXP make_string(const char* s) {
    return safely([&] { return Rf_mkString(s); });
}

void set_names(SEXP x, const char* const* names, int n) {
    SEXP nm = PROTECT(alloc_vector(STRSXP, n));
    for (int i = 0; i < n; i++) {
        // Rf_mkChar may collect garbage, hence the protected `nm`. If it fails, the throw passes
        // over UNPROTECT, and R restores its protection stack when the jump resumes.
        SET_STRING_ELT(nm, i, safely([&] { return Rf_mkChar(names[i]); }));
    }
    set_attrib(x, R_NamesSymbol, nm);
    UNPROTECT(1);
}

SEXP guarded(SEXP (*body)(void*), void* data, SEXP fail) {
    char message[1024];
    message[0] = 0;
    const char* kind = nullptr;
    SEXP token = R_NilValue;
    // Error and bad_alloc derive from std::exception, so their handlers must stand before the
    // general one, or the fault class would be lost. Texts are copied out because the exception
    // object dies with its handler.
    try {
        return body(data);
    } catch (const Unwind& u) {
        token = u.token;
    } catch (const Error& e) {
        kind = fault_class(e.fault);
        std::snprintf(message, sizeof message, "%s", e.what());
    } catch (const std::bad_alloc&) {
        std::snprintf(message, sizeof message, "The engine could not allocate its memory.");
    } catch (const std::exception& e) {
        std::snprintf(message, sizeof message, "%s", e.what());
    } catch (...) {
        std::snprintf(message, sizeof message, "An unknown C++ exception.");
    }
    // every frame of the body is gone
    if (token != R_NilValue) R_ContinueUnwind(token);
    raise(kind, message, fail);
}

bool is_integer64(SEXP x) {
    // Such vectors store 64-bit integers in the bits of doubles, so element() would read wrong
    // numbers from them; check_numbers() refuses them for that reason.
    return TYPEOF(x) == REALSXP && OBJECT(x) && Rf_inherits(x, "integer64");
}

double element(SEXP x, R_xlen_t i) {
    switch (TYPEOF(x)) {
    case INTSXP: {
        int v = INTEGER_ELT(x, i);
        return v == NA_INTEGER ? NA_REAL : v;
    }
    case REALSXP:
        return REAL_ELT(x, i);
    case LGLSXP: {
        int v = LOGICAL_ELT(x, i);
        return v == NA_LOGICAL ? NA_REAL : v;
    }
    case RAWSXP:
        return RAW(x)[i];
    default:
        // Other types read as NaN, which fails the range tests of callers such as whole_number().
        return NAN;
    }
}

void check_numbers(SEXP x, const char* name) {
    int t = TYPEOF(x);
    if (!(t == INTSXP || t == REALSXP || t == RAWSXP || t == LGLSXP) || is_integer64(x)) {
        fail(Fault::argument, "`%s` must be a numeric or raw vector, but is %s.", name,
             is_integer64(x) ? "an integer64 vector" : Rf_type2char(TYPEOF(x)));
    }
}

void check_raw(SEXP x, const char* name) {
    if (TYPEOF(x) != RAWSXP) {
        fail(Fault::argument, "`%s` must be a raw vector, but is %s.", name,
             Rf_type2char(TYPEOF(x)));
    }
}

double whole_number(SEXP x, const char* name, double limit) {
    check_numbers(x, name);
    double v = Rf_xlength(x) == 1 ? element(x, 0) : NAN;
    // Written as a negated condition so that NaN, which fails every comparison, is refused: this
    // covers NA and, through the line above, a length other than 1. With limit 5, 5 passes while
    // 2.5, 6 and -1 do not.
    if (!(v >= 0 && v <= limit && v == std::trunc(v))) {
        fail(Fault::argument, "`%s` must be a single whole number from 0 to %.0f.", name, limit);
    }
    return v;
}

int set_type(SEXP x) {
    const char* types[] = {"double", "integer", "integer64"};
    if (TYPEOF(x) == STRSXP && XLENGTH(x) == 1) {
        for (int t = 0; t < 3; t++) {
            if (std::strcmp(CHAR(STRING_ELT(x, 0)), types[t]) == 0) return t;
        }
    }
    fail(Fault::argument, "`type` must be \"double\", \"integer\" or \"integer64\".");
}

std::string show_number(double x) {
    char out[64];
    // NA is itself a NaN to C++, so it must be tested before isnan().
    if (R_IsNA(x)) return "NA";
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    // 123456789012 prints in full, 1e17 as "1e+17", and 0.1 + 0.2 as "0.3".
    if (x == std::trunc(x) && std::fabs(x) < 1e17) {
        std::snprintf(out, sizeof out, "%.0f", x);
    } else {
        std::snprintf(out, sizeof out, "%.15g", x);
    }
    return out;
}
