# grammar_tables.cmake - generates the parse tables and rule actions of
# compiler/grammar.y into the build tree, for compiler/parser.cpp. The
# parser generator (byacc) is needed only here; its output is reduced to
# tables and actions by yacc_extract.cmake. A change in the number of
# grammar conflicts (pinned by %expect in the grammar) fails the build.

find_program(VORN_BYACC NAMES byacc)
if(NOT VORN_BYACC)
  message(FATAL_ERROR "byacc is needed to build the parse tables of compiler/grammar.y "
                      "(Debian package byacc)")
endif()

set(VORN_GRAMMAR_DIR ${CMAKE_BINARY_DIR}/grammar)
set(VORN_GRAMMAR_OUTPUTS ${VORN_GRAMMAR_DIR}/grammar_tables.inc ${VORN_GRAMMAR_DIR}/grammar_actions.inc)
add_custom_command(
  OUTPUT ${VORN_GRAMMAR_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VORN_GRAMMAR_DIR}
  COMMAND ${VORN_BYACC} -v -o ${VORN_GRAMMAR_DIR}/grammar.tab.c ${CMAKE_SOURCE_DIR}/compiler/grammar.y
  COMMAND ${CMAKE_COMMAND}
          -DGENERATED=${VORN_GRAMMAR_DIR}/grammar.tab.c
          -DGRAMMAR=${CMAKE_SOURCE_DIR}/compiler/grammar.y
          -DTABLES=${VORN_GRAMMAR_DIR}/grammar_tables.inc
          -DACTIONS=${VORN_GRAMMAR_DIR}/grammar_actions.inc
          -P ${CMAKE_SOURCE_DIR}/tools/yacc_extract.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/compiler/grammar.y ${CMAKE_SOURCE_DIR}/tools/yacc_extract.cmake
  COMMENT "Generating the parse tables from compiler/grammar.y"
  VERBATIM)
add_custom_target(vorn_grammar_tables DEPENDS ${VORN_GRAMMAR_OUTPUTS})
add_dependencies(vorn_objects vorn_grammar_tables)
target_include_directories(vorn_objects PRIVATE ${VORN_GRAMMAR_DIR})
