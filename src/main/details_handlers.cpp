// Loading and saving a connection's details. Filled in with the connection store.
#include "main/controller.h"

void on_load_server_details(const Controller&, int) {}
void on_save_server_details(const Controller&, const ConnectionValues&) {}
