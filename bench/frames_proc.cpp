// /proc readers for the frame benchmark (frames_proc.h).
#include "frames_proc.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace frames_bench {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// utime + stime of a process or thread from its stat file, and its name.
std::pair<double, std::string> stat_cpu(const std::string& stat_path) {
    const std::string stat = read_file(stat_path);
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
        return {-1, ""};
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    return {double(utime + stime) / double(sysconf(_SC_CLK_TCK)), stat.substr(open + 1, close - open - 1)};
}

long status_value(const std::string& path, const char* key) {
    std::istringstream status(read_file(path));
    std::string line;
    const std::string k = key;
    while (std::getline(status, line))
        if (line.rfind(k, 0) == 0)
            return std::atol(line.c_str() + k.size());
    return 0;
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::isdigit(static_cast<unsigned char>(e->d_name[0])))
                out.emplace_back(e->d_name);
        closedir(d);
    }
    return out;
}

} // namespace

std::vector<int> process_tree(int root) {
    std::map<int, std::vector<int>> children;
    for (const auto& name : entries("/proc")) {
        const std::string stat = read_file("/proc/" + name + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        children[ppid].push_back(std::atoi(name.c_str()));
    }
    std::vector<int> out{root};
    for (size_t i = 0; i < out.size(); ++i)
        for (int c : children[out[i]])
            out.push_back(c);
    return out;
}

double proc_cpu_s(int pid) {
    return pid > 0 ? std::max(0.0, stat_cpu("/proc/" + std::to_string(pid) + "/stat").first) : 0;
}

void TreeCounters::sample() {
    for (int pid : process_tree(root_)) {
        const std::string dir = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& tid : entries(dir)) {
            auto [cpu, name] = stat_cpu(dir + "/" + tid + "/stat");
            if (cpu < 0)
                continue;
            Task& t = tasks_[std::to_string(pid) + "/" + tid];
            t.name = name;
            t.cpu = std::max(t.cpu, cpu);
            t.switches =
                std::max(t.switches, status_value(dir + "/" + tid + "/status", "voluntary_ctxt_switches:"));
        }
    }
}

double TreeCounters::cpu_s() const {
    double total = 0;
    for (const auto& [key, t] : tasks_)
        total += t.cpu;
    return total;
}

long TreeCounters::wakeups() const {
    long total = 0;
    for (const auto& [key, t] : tasks_)
        total += t.switches;
    return total;
}

std::map<std::string, double> TreeCounters::threads() const {
    std::map<std::string, double> out;
    for (const auto& [key, t] : tasks_) {
        std::string name = t.name;
        while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back())))
            name.pop_back();
        if (!name.empty() &&
            (name.back() == '-' || name.back() == ':' || name.back() == '_' || name.back() == ' '))
            name += "*";
        out[name] += t.cpu;
    }
    return out;
}

double tree_pss_mib(int root) {
    long kb = 0;
    for (int pid : process_tree(root))
        kb += status_value("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
    return double(kb) / 1024.0;
}

int connections_to(int port) {
    std::istringstream tcp(read_file("/proc/net/tcp"));
    std::string line;
    std::getline(tcp, line); // the header
    int n = 0;
    char want[8];
    std::snprintf(want, sizeof(want), "%04X", port);
    while (std::getline(tcp, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state;
        f >> slot >> local >> remote >> state;
        if (state == "01" && remote.size() > 5 && remote.substr(remote.size() - 4) == want)
            ++n;
    }
    return n;
}

std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return "load average: " + a + " " + b + " " + c;
}

} // namespace frames_bench
