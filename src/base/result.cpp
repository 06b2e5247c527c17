/*
 * Joins an error's text with its causes in stored order; without causes, the text stands alone.
 */
#include "result.h"

std::string Error::describe() const {
    std::string out = text;
    if (!causes.empty()) {
        out += "\n\nCaused by:";
        for (const auto& cause : causes) {
            out += "\n    ";
            out += cause;
        }
    }
    return out;
}
