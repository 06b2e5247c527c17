// What the frame benchmark reads about a client from /proc: CPU time, by process tree and by thread,
// wake-ups (voluntary context switches), proportional memory (PSS) and its connections to the server.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace frames_bench {

// A process and all its descendants (a client started through a wrapper such as dbus-run-session).
std::vector<int> process_tree(int root);

// CPU seconds (user + system) of a process or thread from its stat file.
double proc_cpu_s(int pid);

// Counters of a process tree that only grow; a process or thread gone meanwhile keeps what it had.
class TreeCounters {
  public:
    explicit TreeCounters(int root) : root_(root) {}
    void sample();
    double cpu_s() const;
    long wakeups() const;
    // CPU seconds by thread name, numbered pools folded ("llvmpipe-3" counts as "llvmpipe-*").
    std::map<std::string, double> threads() const;

  private:
    struct Task {
        std::string name;
        double cpu = 0;
        long switches = 0;
    };
    int root_;
    std::map<std::string, Task> tasks_; // by "pid/tid"
};

// Proportional set size of a process tree, MiB.
double tree_pss_mib(int root);

// Established TCP connections to 127.0.0.1:port from this machine's clients.
int connections_to(int port);

// "load average: 1.0 2.0 3.0" as `uptime` prints it.
std::string load_average();

} // namespace frames_bench
