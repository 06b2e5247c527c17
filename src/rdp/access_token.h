// The access-token callback FreeRDP calls for Entra ID sign-in ("AAD" connections).
#pragma once

#include "adapter.h"

namespace rdp {
// Runs the Entra ID sign-in (rdp::mfa::get_access_token_cb) for the request.
int get_access_token_cb(freerdp* instance, int token_type, char** token, size_t count, const char* scope,
                        const char* req_cnf);
} // namespace rdp
