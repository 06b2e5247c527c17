// The real program, started with its sessions opening by themselves (tests/e2e/session_driver_main.cpp), its
// output kept in files of a directory of its own.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/event_loop.h"

struct ProgramOptions {
    std::string display;
    std::string ports;                   // NORVAK_TEST_SHADOW_PORTS
    std::string resolution = "1024x768"; // NORVAK_TEST_RESOLUTION
    // The open-file limit it starts with, as a shell's ulimit sets it; none: the test's own.
    std::optional<rlimit> open_files;
    // NAME=value entries that replace those of the test's environment.
    std::vector<std::string> env;
};

class RunningProgram {
  public:
    RunningProgram(const std::filesystem::path& dir, const ProgramOptions& options) : dir_(dir) {
        std::filesystem::create_directories(dir);
        extern char** environ;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        std::vector<std::string> ours = {"NORVAK_TEST_SHADOW_PORTS=" + options.ports,
                                         "NORVAK_TEST_RESOLUTION=" + options.resolution,
                                         "NORVAK_TEST_STATUS=" + (dir / "status").string(),
                                         "NORVAK_RDP_ADDIN_PATH=" NORVAK_ADDIN_BUILD_DIR,
                                         "NO_COLOR=1",
                                         "QT_QPA_PLATFORM=xcb",
                                         "DISPLAY=" + options.display};
        ours.insert(ours.end(), options.env.begin(), options.env.end());
        for (const auto& kv : ours) {
            const auto name = kv.substr(0, kv.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(kv);
        }
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = (dir / "out").string(), err = (dir / "err").string();
        char program[] = NORVAK_SESSION_DRIVER;
        char* argv[] = {program, nullptr};
        pid_ = fork();
        if (pid_ == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            if (options.open_files)
                setrlimit(RLIMIT_NOFILE, &*options.open_files);
            execve(program, argv, envp.data());
            _exit(127);
        }
        std::ofstream(dir / "pid") << pid_ << "\n";
    }
    ~RunningProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t pid() const { return pid_; }
    std::string pid_file() const { return (dir_ / "pid").string(); }
    std::string out() const { return slurp(dir_ / "out"); }
    std::string err() const { return slurp(dir_ / "err"); }
    // The window's tab count and connection error, as the program last wrote them.
    struct Status {
        int tabs = -1;
        std::string error;
    };
    Status status() const {
        Status s;
        std::istringstream in(slurp(dir_ / "status"));
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("tabs=", 0) == 0)
                s.tabs = std::stoi(line.substr(5));
            else if (line.rfind("error=", 0) == 0)
                s.error = line.substr(6);
        }
        return s;
    }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    // The exit status as waitpid gives it, once the process has ended within `timeout_ms`.
    std::optional<int> wait_for_end(int timeout_ms) {
        std::optional<int> result;
        wait_until(
            [&] {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    result = status;
                    pid_ = -1;
                }
                return result.has_value();
            },
            timeout_ms);
        return result;
    }

  private:
    static std::string slurp(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

inline size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
