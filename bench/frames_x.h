// The frame benchmark's view of a client's X screen: the frames it shows (X DAMAGE bursts on the root
// window), its pixels, its top-level windows, and input injected through XTEST. Xlib stays inside
// frames_x.cpp: its macros clash with the names of the rest of the program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace frames_bench {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

// What the server's probe patch looks like on a client's screen.
enum class PatchColour { Unseen, Magenta, Green };

class XScreen {
  public:
    explicit XScreen(const std::string& display);
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;
    bool ok() const;

    // Handles X events until `deadline` (steady clock, seconds). True at the first damage since the last
    // call (its time in `*when`), false at the deadline.
    bool wait_damage(double deadline, double* when);
    // Counts frames (damage bursts: a notification more than 4 ms after the one before starts a new one)
    // until `deadline`.
    long count_frames(double deadline);

    // Where the probe patch is shown (the largest patch of its colours), if anywhere.
    std::optional<Box> find_patch();
    // The colour the centre of `box` shows now.
    PatchColour patch_colour(const Box& box);
    // The root window as 0xRRGGBB pixels.
    std::vector<uint32_t> grab_root(int* width, int* height);

    // The largest mapped top-level window that is not override-redirect (0 when none), and its box.
    unsigned long main_window(Box* box = nullptr);
    void move_resize(unsigned long window, int x, int y, int w, int h);
    void focus(unsigned long window);
    void click(int x, int y);
    void move_pointer(int x, int y);
    // Presses and releases a letter key; returns the time of the press.
    double tap_key();

  private:
    struct State;
    std::unique_ptr<State> s_;
};

double now_s();

} // namespace frames_bench
