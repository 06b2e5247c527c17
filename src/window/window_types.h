// Values that cross the window contract: tree rows, tabs, frames and the ten connection values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QMetaType>

#include "frame.h"

// One visible row of the connection tree.
struct ServerNode {
    std::string name;
    std::string security_protocol = "Auto";
    int id = -1;
    int depth = 0;
    bool is_expanded = false;
    bool is_folder = false;
    bool operator==(const ServerNode&) const = default;
};

// Where a tab's session is: opening (its connection, a certificate question or a sign-in under way), up,
// or ended by the server or the network (the tab then keeps its last picture and says why).
enum class TabState { Connecting, Connected, Ended };
// The state as QML reads it: "connecting", "connected" or "ended".
const char* tab_state_name(TabState state);

// One open session tab.
struct ConnectionTab {
    std::string title;
    int id = -1;
    int server_id = -1; // the connection it was opened from
    TabState state = TabState::Connecting;
    std::string end_reason = {}; // why an ended session ended
    bool operator==(const ConnectionTab&) const = default;
};

// The image the window shows for a frame; it shares the frame's pixels. Null for no frame.
QImage frame_to_image(const FramePtr& frame);

// A frame as a value of the window's properties (the session view's image). It does not keep the frame
// alive: QML holds such values until its garbage collector runs, and a frame is 8 MB. The window holds
// the frame it shows.
struct FrameRef {
    std::weak_ptr<const Frame> frame;
    FramePtr get() const { return frame.lock(); }
    bool isNull() const { return frame.expired(); }
    QImage image() const { return frame_to_image(get()); }
    bool operator==(const FrameRef& other) const {
        return !frame.owner_before(other.frame) && !other.frame.owner_before(frame);
    }
};
Q_DECLARE_METATYPE(FrameRef)

// The ten values of a connection form, always in this order.
struct ConnectionValues {
    int id = -1;
    std::string address;
    std::string port;
    std::string username;
    std::string password;
    std::string resolution;
    bool clipboard = true;
    bool audio = true;
    std::string security_protocol;
    std::string quality;
};

// One key press or release as the toolkit reports it: Qt's key code, the event's text and its modifiers
// (Qt::KeyboardModifiers, among them the flag of a key on the numeric keypad). The core maps it to the
// remote desktop's keys; the window passes it on unread.
struct KeyPress {
    int key = 0;
    std::string text;
    uint32_t modifiers = 0;
    bool keypad() const { return (modifiers & Qt::KeypadModifier) != 0; }
};
