// Work divided among threads: the engine's setting for their number, and a runner of jobs that
// touch no R object's API.
#ifndef QORVEXCORE_THREADS_H
#define QORVEXCORE_THREADS_H

#include "glue.h"
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

// The number of threads whole-set work may use, at least 1.
unsigned engine_threads();

// The threads for `work` units that come in pieces of at least `piece` units.
inline unsigned threads_for(std::uint64_t work, std::uint64_t piece) {
    std::uint64_t t = engine_threads(), most = work / piece;
    return unsigned(t < most ? t : (most > 0 ? most : 1));
}

// Whether OpenMP's threads may run jobs in this process: where the compiler has OpenMP, and only
// in the process that loaded the engine (note_owner()), not in a child forked from it, as the
// threads that OpenMP had started there before the fork are not there (parallel::mclapply()
// forks), whatever code started them.
bool openmp_here();
void note_owner();

// Runs job(i) for i in 0 to n - 1, job 0 on this thread and each other on a thread of its own:
// OpenMP's, which it keeps from one call to the next, where it can (starting a thread takes tens
// of microseconds); else a thread started for the job (this one where none can be started).
// Once all have ended, the exception of the lowest job that threw is rethrown: the one a loop
// over the jobs in order would have met.
template <typename Job> void in_parallel(unsigned n, Job job) {
    std::vector<std::exception_ptr> thrown(n);
    auto run = [&](unsigned i) {
        try {
            job(i);
        } catch (...) {
            thrown[i] = std::current_exception();
        }
    };
    if (n > 1 && openmp_here()) {
#ifdef _OPENMP
#pragma omp parallel for num_threads(n) schedule(static, 1)
        for (int i = 0; i < int(n); i++) run(unsigned(i));
#endif
    } else {
        std::vector<std::thread> pool;
        pool.reserve(n);
        for (unsigned i = 1; i < n; i++) {
            try {
                pool.emplace_back(run, i);
            } catch (...) {
                run(i);
            }
        }
        run(0);
        for (auto& t : pool) t.join();
    }
    for (auto& e : thrown) {
        if (e) std::rethrow_exception(e);
    }
}

// The number of threads (NULL: leave it), as a number: the one before.
SEXP set_threads(SEXP n);

#endif
