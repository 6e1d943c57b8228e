/*
 * Passes the command line to bund_main, whose result becomes the exit status.
 */
#include "tool/bund.h"

int main(int argc, char** argv) { return varn::bund_main(argc, argv); }
