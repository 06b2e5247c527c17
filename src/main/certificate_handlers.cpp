// The certificate dialog's answer. Filled in with the trust store.
#include "main/controller.h"

void on_certificate_response(int) {}
