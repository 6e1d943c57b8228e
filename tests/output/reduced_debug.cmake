# Objects with full (not split) DWARF 4 debugging information, whose
# .debug_abbrev and .debug_info the reduced-debug tests cut down.
find_program(BUND_GXX g++ REQUIRED)

set(reduced_fixture_dir ${BUND_TEST_OUT_DIR}/reduced)
file(MAKE_DIRECTORY ${reduced_fixture_dir})
set(reduced_fixture_outputs)
foreach(source pkg_shapes pkg_names)
  set(object ${reduced_fixture_dir}/${source}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${BUND_GXX} -m32 -gdwarf-4 -c ${BUND_TEST_DATA_DIR}/${source}.cc -o ${object}
    DEPENDS ${BUND_TEST_DATA_DIR}/${source}.cc ${BUND_TEST_DATA_DIR}/pkg_shapes.h
    WORKING_DIRECTORY ${reduced_fixture_dir}
    COMMENT "Compiling the reduced-debug fixture ${source}.o"
    VERBATIM)
  list(APPEND reduced_fixture_outputs ${object})
endforeach()
add_custom_target(output_reduced_fixtures DEPENDS ${reduced_fixture_outputs})
add_dependencies(output_tests output_reduced_fixtures)
