// Script expressions: the node classes, their printed forms and evaluation.
#include "script/expression.h"
