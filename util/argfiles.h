// Expansion of @FILE arguments into the words of FILE.
#pragma once

namespace varn {

// Advances *cursor over characters of the space class.
void skip_arg_spaces(const char** cursor);

// Replaces every argument "@FILE" whose FILE can be read by the words of FILE,
// in place and recursively.  The vector the process started with is never
// modified: the first replacement works on a copy, which is leaked on purpose
// because the argument texts live for the whole run.
void expand_argument_files(int* argc, char*** argv);

}  // namespace varn
