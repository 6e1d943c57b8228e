#include "tool/bund_input.h"

#include "core/dirsearch.h"
#include "core/object.h"

namespace varn {

Package_input::~Package_input() {
  // The object reads through the handle, so it goes first.
  delete object_;
  delete input_file_;
}

}  // namespace varn
