// The programs a benchmark starts (the simulated phone, the daemon, the application) are found
// by their path from the benchmark's own folder (tv_bench_programs in cmake/TvHelpers.cmake): a
// benchmark runs by hand, not through ctest, and a path compiled in would keep a fresh clone
// from finding the benchmark in the compiler cache. tv_bench_programs defines each name as a
// call of this function.
#pragma once

#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

inline const char* tvBenchProgram(const char* fromOwnFolder) {
    static std::mutex lock;
    static std::deque<std::string> paths;  // a deque keeps each returned string where it is
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::lock_guard<std::mutex> hold(lock);
    paths.push_back((self.parent_path() / fromOwnFolder).lexically_normal().string());
    return paths.back().c_str();
}
