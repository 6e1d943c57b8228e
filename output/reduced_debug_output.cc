// Reduced .debug_abbrev and .debug_info output sections.
#include "output/reduced_debug_output.h"
