// Output data pieces and output sections.
#include "output/output.h"
