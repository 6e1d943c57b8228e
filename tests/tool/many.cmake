# A program of 200 small units for the tests under a memory limit, compiled
# from tests/data/many_unit.cc once per unit number in fixtures/many/ with
# relative names (so that its skeleton units name u<N>.dwo there) and linked
# into fixtures/many/prog with the main unit.
find_program(BUND_GXX g++ REQUIRED)

set(many_units 200)
set(many_dir ${BUND_TEST_OUT_DIR}/many)
file(MAKE_DIRECTORY ${many_dir})
set(many_flags -m32 -gdwarf-4 -gsplit-dwarf -fdebug-types-section)
set(many_objects)
set(many_outputs)
math(EXPR many_last "${many_units} - 1")
foreach(unit RANGE ${many_last})
  add_custom_command(
    OUTPUT ${many_dir}/u${unit}.o ${many_dir}/u${unit}.dwo
    COMMAND ${BUND_GXX} ${many_flags} -DUNIT=${unit} -c ${BUND_TEST_DATA_DIR}/many_unit.cc
            -o u${unit}.o
    DEPENDS ${BUND_TEST_DATA_DIR}/many_unit.cc ${BUND_TEST_DATA_DIR}/many_shared.h
    WORKING_DIRECTORY ${many_dir}
    VERBATIM)
  list(APPEND many_objects u${unit}.o)
  list(APPEND many_outputs ${many_dir}/u${unit}.o ${many_dir}/u${unit}.dwo)
endforeach()
add_custom_command(
  OUTPUT ${many_dir}/prog ${many_dir}/main.dwo
  COMMAND ${BUND_GXX} ${many_flags} -c ${BUND_TEST_DATA_DIR}/many_main.cc -o main.o
  COMMAND ${BUND_GXX} -m32 main.o ${many_objects} -o prog
  DEPENDS ${many_outputs} ${BUND_TEST_DATA_DIR}/many_main.cc
  WORKING_DIRECTORY ${many_dir}
  COMMENT "Linking the program of ${many_units} units for the tests under a memory limit"
  VERBATIM)

add_custom_target(many_fixtures DEPENDS ${many_dir}/prog ${many_dir}/main.dwo)
add_dependencies(tool_tests many_fixtures)
