// Collects every log line written while it lives (uncoloured); logging is off again afterwards.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log.h"

// Installs a logging callback that appends each line to a vector, and replaces it with an empty
// one on destruction. The callback holds `this`, which is why the object cannot be copied. Writer
// and readers share one mutex, so lines may arrive from other threads during a test.
class LogCapture {
  public:
    explicit LogCapture(const char* filter = "trace") {
        logging::init_with(*logging::Filter::parse(filter), false, [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { logging::init_with(logging::Filter::nothing(), false, {}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Returns a copy, so the caller can walk it without the lock while new lines arrive.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    size_t count(std::string_view text) const {
        std::lock_guard lock(mutex_);
        return std::count_if(lines_.begin(), lines_.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
