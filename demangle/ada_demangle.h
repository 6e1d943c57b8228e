// Ada external names in their dotted source form.
#pragma once

namespace varn {

// The readable form of an Ada external name as a new text (release it with
// free).  Never null: a name that cannot be read comes back in angle
// brackets.  Only a failed allocation ends the process.
char* demangle_ada_name(const char* mangled);

}  // namespace varn
