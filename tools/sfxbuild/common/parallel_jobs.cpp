// The thread pool behind runJobs; mingw's win32 thread model has none, and
// there the jobs run one after another. No thread outlives the call.
#include "tools/sfxbuild/common/parallel_jobs.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

// mingw's win32 thread model has no std::thread; that build runs the jobs
// one after another on the calling thread.
#if defined(_GLIBCXX_HAS_GTHREADS) || !defined(_WIN32)
#include <chrono>
#include <condition_variable>
#include <thread>
#define SFX_THREADS 1
#endif

void runJobs(size_t count, unsigned threads, const std::function<void(size_t)> &job,
             const std::function<void()> &tick) {
#ifdef SFX_THREADS
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (threads > count) threads = count ? (unsigned)count : 1;
    std::atomic<size_t> next(0);
    std::atomic<bool> failed(false);
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable finished;
    unsigned running = threads;
    auto worker = [&] {
        for (size_t i; !failed && (i = next++) < count;) {
            try {
                job(i);
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                if (!failure) failure = std::current_exception();
                failed = true;
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        running--;
        finished.notify_all();
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++) pool.emplace_back(worker);
    {
        std::unique_lock<std::mutex> guard(lock);
        while (running)
            if (!finished.wait_for(guard, std::chrono::milliseconds(200), [&] { return running == 0; }) && tick) {
                guard.unlock();
                tick();
                guard.lock();
            }
    }
    for (std::thread &t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
#else
    (void)threads;
    for (size_t i = 0; i < count; i++) {
        job(i);
        if (tick) tick();
    }
#endif
}
