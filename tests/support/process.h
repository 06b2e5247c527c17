// Runs a program to its end and collects its output: for tests of the real executable.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProcessResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// `env` entries replace or (with nullopt) remove variables of the current environment.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env = {}, int timeout_ms = 30000);

// The keysyms of the KeyPress and KeyRelease events that xev printed, in order, as "+name" / "-name".
std::vector<std::string> xev_key_events(const std::string& xev_output);
