# libFuzzer targets: every fuzz/<name>_fuzz.cc becomes the program <name>,
# linked with the library.  Adding a target is adding such a file (and, if
# wanted, seeds in fuzz/seeds/<name>.txt, build rules for fixtures and seeds
# in fuzz/<name>.cmake, and libFuzzer flags in fuzz/<name>.flags).
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cc)
foreach(source ${fuzz_sources})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${name})
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,varn>")
  if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/${name}.cmake)
    include(${CMAKE_SOURCE_DIR}/fuzz/${name}.cmake)
  endif()
endforeach()
