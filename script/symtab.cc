// The linker symbol table and the definition of script symbols.
#include "script/symtab.h"
