// The access-token callback FreeRDP calls for Entra ID sign-in ("AAD" connections).
#pragma once

#include "adapter.h"

namespace rdp {
// Until the sign-in is built this refuses every request, so an "AAD" connection fails cleanly.
BOOL get_access_token_cb(freerdp* instance, AccessTokenType token_type, char** token, size_t count,
                         const char* scope, const char* req_cnf);
} // namespace rdp
