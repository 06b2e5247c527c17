#include "rdp/access_token.h"

namespace rdp {
BOOL get_access_token_cb(freerdp*, AccessTokenType, char**, size_t, const char*, const char*) { return FALSE; }
} // namespace rdp
