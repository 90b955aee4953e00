// Runs independent jobs on several threads. Each job writes only its own
// result, so the results do not depend on how many threads ran them.
#pragma once
#include <stddef.h>

#include <functional>

// 0 threads: one per core. tick, when given, runs on the calling thread
// about five times a second while jobs run. The first
// exception a job throws is rethrown here after every thread has stopped;
// jobs not yet started are then skipped.
void runJobs(size_t count, unsigned threads, const std::function<void(size_t)> &job,
             const std::function<void()> &tick);
