// The special-option handlers.
#include "options/options.h"

namespace varn {

// Until the handlers are written, a special option changes nothing.
#define VARN_SPECIAL(id, ...) \
  void General_options::handle_##id(const char*, const char*, Link_command_line*) {}
#define VARN_BOOL(...)
#define VARN_NEGATION(...)
#define VARN_ALIAS(...)
#define VARN_STRING(...)
#define VARN_OPTIONAL_STRING(...)
#define VARN_ENUM(...)
#define VARN_INTEGER(...)
#define VARN_UINT64(...)
#define VARN_FLOATING(...)
#define VARN_PERCENTAGE(...)
#define VARN_DIRLIST(...)
#define VARN_STRING_SET(...)
#include "options/options.def"

}  // namespace varn
