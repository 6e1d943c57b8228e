# The objects of the layout integration test, assembled by the machine's
# compiler driver in 32-bit mode from hand-written sources whose section
# sizes are fixed.
find_program(BUND_GXX g++ REQUIRED)
set(layout_fixture_dir ${BUND_TEST_OUT_DIR}/layout)
file(MAKE_DIRECTORY ${layout_fixture_dir})
set(layout_fixture_outputs)
foreach(name main util)
  set(source ${BUND_TEST_DATA_DIR}/layout/${name}.s)
  set(object ${layout_fixture_dir}/${name}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${BUND_GXX} -m32 -c ${source} -o ${object}
    DEPENDS ${source}
    COMMENT "Assembling layout fixture ${name}"
    VERBATIM)
  list(APPEND layout_fixture_outputs ${object})
endforeach()
add_custom_target(script_layout_fixtures DEPENDS ${layout_fixture_outputs})
add_dependencies(script_tests script_layout_fixtures)
