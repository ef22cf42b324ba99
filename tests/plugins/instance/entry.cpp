// The entry points of a module made of registered classes.
#include "tests/plugins/common/registry.h"

QUARNEL_REGISTERED_PLUGIN_ENTRY()
