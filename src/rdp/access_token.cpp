// The engine's access-token hook, handed on to the Entra ID sign-in.
#include "rdp/access_token.h"

#include "rdp/mfa.h"

namespace rdp {
int get_access_token_cb(freerdp* instance, int token_type, char** token, size_t count, const char* scope,
                        const char* req_cnf) {
    return mfa::get_access_token_cb(instance, token_type, token, count, scope, req_cnf);
}
} // namespace rdp
