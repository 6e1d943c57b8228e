# Fixtures and seeds of the bund_input target.  A small program compiled by
# the machine's compilers in 32-bit split-DWARF mode, with its .dwo files
# beside it (the names its skeleton units record), a package the tool builds
# from them, and seed inputs: those files behind the byte of the road that
# reads them.
find_program(BUND_FUZZ_GXX g++ REQUIRED)
find_program(BUND_FUZZ_CLANGXX clang++ REQUIRED)
set(fixture_dir ${CMAKE_BINARY_DIR}/fuzz-fixtures/bund_input)
set(seed_dir ${CMAKE_BINARY_DIR}/fuzz-seeds/bund_input)
set(sample_dir ${CMAKE_SOURCE_DIR}/tests/data/inputs)
file(MAKE_DIRECTORY ${fixture_dir} ${seed_dir})

set(gxx_split ${BUND_FUZZ_GXX} -m32 -gdwarf-4 -gsplit-dwarf -fdebug-types-section)
set(fixture_objects)
# fuzz_fixture(NAME SOURCE COMPILER FLAGS...)
function(fuzz_fixture name source)
  add_custom_command(
    OUTPUT ${fixture_dir}/${name}.o ${fixture_dir}/${name}.dwo
    COMMAND ${ARGN} -c ${sample_dir}/${source}.cc -o ${name}.o
    DEPENDS ${sample_dir}/${source}.cc
    WORKING_DIRECTORY ${fixture_dir}
    COMMENT "Compiling fuzz fixture ${name}"
    VERBATIM)
  set(fixture_objects ${fixture_objects} ${name} PARENT_SCOPE)
endfunction()
fuzz_fixture(shapes shapes ${gxx_split})
fuzz_fixture(program program ${gxx_split})
fuzz_fixture(shapes_zlib shapes ${gxx_split} -gz=zlib)
fuzz_fixture(shapes_zlib_gnu shapes ${gxx_split} -gz=zlib-gnu)
fuzz_fixture(shapes_clang shapes ${BUND_FUZZ_CLANGXX} --target=i386-linux-gnu -gdwarf-4
             -gsplit-dwarf -fdebug-types-section)

add_custom_command(
  OUTPUT ${fixture_dir}/prog
  COMMAND ${BUND_FUZZ_GXX} -m32 shapes.o program.o -o prog
  DEPENDS ${fixture_dir}/shapes.o ${fixture_dir}/program.o
  WORKING_DIRECTORY ${fixture_dir}
  COMMENT "Linking the fuzz fixture program"
  VERBATIM)
add_custom_command(
  OUTPUT ${fixture_dir}/prog.bund
  COMMAND $<TARGET_FILE:bund> -o prog.bund shapes.dwo program.dwo
  DEPENDS bund ${fixture_dir}/shapes.dwo ${fixture_dir}/program.dwo
  WORKING_DIRECTORY ${fixture_dir}
  COMMENT "Packaging the fuzz fixture program"
  VERBATIM)

# Seeds, by road: 0 reads the file alone, 1 after a sound input, 2 before
# one, 3 after a package, 4 as the executable of -e, 5 as the executable
# verified against the package, 6 as the package verified.
set(seeds)
set(seed_commands)
foreach(name ${fixture_objects})
  list(APPEND seed_commands COMMAND ${CMAKE_SOURCE_DIR}/fuzz/seed ${seed_dir}/alone-${name} 0
       ${fixture_dir}/${name}.dwo)
endforeach()
list(APPEND seed_commands
     COMMAND ${CMAKE_SOURCE_DIR}/fuzz/seed ${seed_dir}/alone-package 0 ${fixture_dir}/prog.bund
     COMMAND ${CMAKE_SOURCE_DIR}/fuzz/seed ${seed_dir}/after-shapes 1 ${fixture_dir}/program.dwo
     COMMAND ${CMAKE_SOURCE_DIR}/fuzz/seed ${seed_dir}/package-after-shapes 1 ${fixture_dir}/prog.bund
     COMMAND ${CMAKE_SOURCE_DIR}/fuzz/seed ${seed_dir}/before-shapes 2 ${fixture_dir}/program.dwo
     COMMAND ${CMAKE_SOURCE_DIR}/fuzz/seed ${seed_dir}/after-package 3 ${fixture_dir}/shapes.dwo
     COMMAND ${CMAKE_SOURCE_DIR}/fuzz/seed ${seed_dir}/executable 4 ${fixture_dir}/prog
     COMMAND ${CMAKE_SOURCE_DIR}/fuzz/seed ${seed_dir}/verified-executable 5 ${fixture_dir}/prog
     COMMAND ${CMAKE_SOURCE_DIR}/fuzz/seed ${seed_dir}/verified-package 6 ${fixture_dir}/prog.bund)
set(fixture_files ${fixture_dir}/prog ${fixture_dir}/prog.bund)
foreach(name ${fixture_objects})
  list(APPEND fixture_files ${fixture_dir}/${name}.dwo)
endforeach()
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/fuzz-seeds/bund_input.stamp
  ${seed_commands}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/fuzz-seeds/bund_input.stamp
  DEPENDS ${fixture_files} ${CMAKE_SOURCE_DIR}/fuzz/seed
  COMMENT "Writing the seeds of bund_input"
  VERBATIM)
add_custom_target(bund_input_fixtures ALL DEPENDS ${CMAKE_BINARY_DIR}/fuzz-seeds/bund_input.stamp)
add_dependencies(bund_input bund_input_fixtures)
target_compile_definitions(bund_input PRIVATE BUND_FUZZ_FIXTURES="${fixture_dir}")
