#include "adapter.h"

int ffi_adapter_version(void) { return 1; }
