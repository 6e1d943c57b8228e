// The tool on the road of a named temporary file, for the tests.
#include "tool/bund.h"
#include "tool/bund_output.h"

int main(int argc, char** argv) {
  varn::Bund_output_file::prefer_unnamed_file = false;
  return varn::bund_main(argc, argv);
}
