// What the connection-error dialog says: its title and its message. Sessions that end or fail while it is
// up are gathered into the one message instead of each replacing the one before, so that of twenty tabs
// lost at once every one is accounted for.
#pragma once

#include <string>
#include <vector>

#include "window/main_window.h"

struct Notice {
    enum class Kind {
        ConnectFailed, // a connection could not be made (or its values were refused)
        SessionEnded,  // a running session was ended by the server or the network
        SaveFailed,    // a connection's settings or a new item could not be stored
    };
    Kind kind = Kind::ConnectFailed;
    std::string subject; // the tab's title; empty when the notice concerns no tab
    std::string text;    // a full sentence (or several)
};

// The notices the dialog shows now. UI thread only.
class Notices {
  public:
    // Shows `notice`, together with those the dialog already shows; a dialog dismissed since starts anew.
    void show(MainWindow& window, Notice notice);

  private:
    std::vector<Notice> shown_;
    std::string shown_text_; // the message last written: another one in its place means the dialog moved on
};

// The dialog's title and message for notices in the order they came.
struct NoticeText {
    std::string title;
    std::string message;
    bool operator==(const NoticeText&) const = default;
};
NoticeText compose_notices(const std::vector<Notice>& notices);
