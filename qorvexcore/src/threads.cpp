// The engine's number of threads: by default half the machine's logical cores, at most
// OMP_THREAD_LIMIT where that is set, and at most 2 where _R_CHECK_LIMIT_CORES_ asks for it.
#include "threads.h"
#include <cstdlib>
#include <cstring>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

unsigned default_threads() {
    unsigned t = std::thread::hardware_concurrency() / 2;
    if (const char* limit = std::getenv("OMP_THREAD_LIMIT")) {
        // only the whole of the text as a number counts, compared before it is narrowed
        char* end = nullptr;
        long v = std::strtol(limit, &end, 10);
        if (end != limit && *end == '\0' && v > 0 && v < long(t)) t = unsigned(v);
    }
    const char* check = std::getenv("_R_CHECK_LIMIT_CORES_");
    if (check && *check && std::strcmp(check, "false") != 0 && std::strcmp(check, "FALSE") != 0 &&
        t > 2) {
        t = 2;
    }
    return t > 0 ? t : 1;
}

unsigned chosen = 0;

} // namespace

unsigned engine_threads() {
    if (chosen == 0) chosen = default_threads();
    return chosen;
}

#if defined(_OPENMP) && !defined(_WIN32)
namespace {
// the process that loaded the engine: any other is a child forked from it, whose OpenMP may
// hold threads that the engine's, or any other code's, jobs started before the fork
pid_t owner = 0;
} // namespace
#endif

void note_owner() {
#if defined(_OPENMP) && !defined(_WIN32)
    owner = getpid();
#endif
}

bool openmp_here() {
#if !defined(_OPENMP)
    return false;
#elif defined(_WIN32)
    return true;
#else
    return owner != 0 && getpid() == owner;
#endif
}

SEXP set_threads(SEXP n) {
    unsigned before = engine_threads();
    if (!Rf_isNull(n)) {
        double v = whole_number(n, "n", 1024);
        if (v < 1) fail(Fault::argument, "`n` must be a whole number from 1 to 1024, but is 0.");
        chosen = unsigned(v);
    }
    SEXP out = alloc_vector(INTSXP, 1);
    INTEGER(out)[0] = int(before);
    return out;
}
