// The desktop clipboard for threads other than the UI thread. Qt's clipboard belongs to the UI thread,
// so every read and write is run there and waited for with a time limit: a closed event loop turns
// into an error instead of a hang.
#pragma once

#include <string>

#include "result.h"

namespace rdp {

class LocalClipboard {
  public:
    // Fails when there is no UI event loop or the platform has no clipboard.
    static Result<LocalClipboard> open();

    // The clipboard's text; fails when it holds no text.
    Result<std::string> read_text() const;
    // Writes the standard clipboard selection (not the primary selection).
    Status write_text(const std::string& text) const;

  private:
    LocalClipboard() = default;
};

} // namespace rdp
