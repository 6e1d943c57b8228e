# The tool as it runs where the output's file system makes no file without a
# name, so that the package has a temporary name from its first byte: a
# program of its own, which the tests run (and trace) as they run the tool.
add_executable(bund_named_road ${CMAKE_CURRENT_SOURCE_DIR}/tool/named_road_main.cc)
target_compile_options(bund_named_road PRIVATE -Wall -Wextra)
target_link_libraries(bund_named_road PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,varn>")
target_compile_definitions(tool_tests PRIVATE
  BUND_NAMED_ROAD_PATH="$<TARGET_FILE:bund_named_road>")
add_dependencies(tool_tests bund_named_road)
