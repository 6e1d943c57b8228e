/*
 * Defines two suite-wide texts; the included extern declarations give these constants external
 * linkage.
 */
#include "core/varn.h"

namespace varn {

const char suite_version[] = "(Zem Tolvane) 2.39";
const char bug_report_address[] = "<bund-bugs@example.org>";

}  // namespace varn
