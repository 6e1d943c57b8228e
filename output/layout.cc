// The layout: output sections made for a script and their order.
#include "output/layout.h"
