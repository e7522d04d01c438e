#ifndef BENCHCPU_H
#define BENCHCPU_H

#include <algorithm>
#include <ctime>
#include <vector>

// CPU time of the calling thread in ms: on a busy machine the wall clock also counts
// other programs.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

#endif // BENCHCPU_H
