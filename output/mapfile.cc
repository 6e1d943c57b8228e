// The map file's line writers.
#include "output/mapfile.h"
