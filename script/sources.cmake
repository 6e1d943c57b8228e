# The script grammar: every script/*.y is turned into a parser source and
# header by bison at build time, in generated/script/ (on the library's
# include path, so the header is "script/NAME.h").
file(GLOB script_grammars CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/script/*.y)
if(script_grammars)
  find_package(BISON 3.0 REQUIRED)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/script)
  foreach(grammar ${script_grammars})
    get_filename_component(grammar_name ${grammar} NAME_WE)
    set(grammar_source ${CMAKE_BINARY_DIR}/generated/script/${grammar_name}.cc)
    set(grammar_header ${CMAKE_BINARY_DIR}/generated/script/${grammar_name}.h)
    # Every warning is an error, except the conflicts: the script grammar
    # has some of its own, whose number a test keeps.
    bison_target(${grammar_name} ${grammar} ${grammar_source}
                 DEFINES_FILE ${grammar_header}
                 COMPILE_FLAGS "-Wall -Werror -Wno-conflicts-sr -Wno-conflicts-rr")
    list(APPEND VARN_SOURCES ${BISON_${grammar_name}_OUTPUTS})
  endforeach()
endif()
