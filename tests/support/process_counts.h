// What this process holds now, from /proc: threads, descriptors, resident memory and CPU time.
#pragma once

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

inline int count_dir_entries(const char* dir) {
    int n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}
inline int threads() {
    return count_dir_entries("/proc/self/task");
}
inline int descriptors() {
    return count_dir_entries("/proc/self/fd");
}

// Sockets, pipes, event and timer descriptors: what a session opens. Files are left out: the certificate
// store's database, opened on the first certificate, stays open for the process.
inline int session_kind_descriptors() {
    int n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!target.empty() && target[0] != '/')
            ++n;
    }
    return n;
}

inline size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// User and system CPU time in clock ticks from a stat file of /proc (a process's or a thread's); 0 if unread.
inline unsigned long cpu_ticks(const std::filesystem::path& stat_file) {
    std::ifstream in(stat_file);
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) // utime, stime
            ticks += std::stoul(field);
    return ticks;
}

// User and system CPU time of the whole process, in seconds.
inline double process_cpu_seconds() {
    return double(cpu_ticks("/proc/self/stat")) / double(sysconf(_SC_CLK_TCK));
}

// CPU time of each thread of a process (/proc/self or /proc/<pid>), in clock ticks, by thread id.
inline std::map<std::string, unsigned long> thread_ticks(const std::string& proc = "/proc/self") {
    std::map<std::string, unsigned long> ticks;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec))
        ticks[task.path().filename().string()] = cpu_ticks(task.path() / "stat");
    return ticks;
}

// The largest share of a core one thread of the process took between two readings `seconds` apart.
inline double busiest_thread(const std::map<std::string, unsigned long>& before,
                             const std::map<std::string, unsigned long>& after, double seconds) {
    double busiest = 0;
    for (const auto& [tid, t] : after) {
        const auto b = before.find(tid);
        const unsigned long start = b == before.end() ? 0 : b->second;
        busiest = std::max(busiest, double(t - start) / double(sysconf(_SC_CLK_TCK)) / seconds);
    }
    return busiest;
}
