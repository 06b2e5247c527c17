// Keyboard, pointer and size input for the active session. Filled in with the session view.
#include "main/controller.h"

void on_rdp_mouse_event(float, float, float, float, int, bool, bool) {}
void on_rdp_wheel_event(float, float, float, float, float, float) {}
void on_rdp_key_event(const std::string&, bool) {}
void on_send_ctrl_alt_del() {}
void on_rdp_resize(const Controller&, float, float) {}
