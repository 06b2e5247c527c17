// Session tabs and the connect handler. Filled in with the session engine.
#include "main/controller.h"

void on_connect_rdp(const Controller&, const ConnectionValues&) {}
void on_close_tab(const Controller&, int) {}
void on_switch_tab(const Controller& c, int tab_id) {
    if (auto window = c.window.upgrade())
        window->set_active_tab(tab_id);
}
