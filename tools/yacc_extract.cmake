# yacc_extract.cmake - takes the parse tables and the rule actions out of
# the C file the parser generator wrote for compiler/grammar.y, for the
# automaton in compiler/parser.cpp; the generator's own driver is left
# behind.
#
#   cmake -DGENERATED=<generated .c> -DGRAMMAR=<grammar.y>
#         -DTABLES=<tables .inc> -DACTIONS=<actions .inc> -P yacc_extract.cmake
#
# TABLES gets the nine tables as 16-bit arrays (vn_yylhs ... vn_yycheck),
# the automaton's constants, a check of every token number against the
# tokenizer's enumeration, and what kind of value each symbol carries.
# ACTIONS gets the "case N:" blocks of the rule actions, with the value
# stack addressed through the pointer vsp (its top) and the value being
# built as VN_yyval.

cmake_minimum_required(VERSION 3.20)

foreach(var GENERATED GRAMMAR TABLES ACTIONS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "yacc_extract: ${var} not given")
  endif()
endforeach()

file(READ "${GENERATED}" text)

set(out "/* Generated from compiler/grammar.y by tools/yacc_extract.cmake. */\n")

# The tables, in the order they are stored.
foreach(table yylhs yylen yydefred yydgoto yysindex yyrindex yygindex yytable yycheck)
  string(REGEX MATCH "static const YYINT ${table}\\[\\] = {[^}]*}" body "${text}")
  if(NOT body)
    message(FATAL_ERROR "yacc_extract: table ${table} not found in ${GENERATED}")
  endif()
  string(REGEX REPLACE "^static const YYINT ${table}\\[\\]" "static const I16 vn_${table}[]" body "${body}")
  string(APPEND out "${body};\n")
endforeach()

foreach(name YYFINAL YYTABLESIZE YYMAXTOKEN YYERRCODE)
  string(REGEX MATCH "#define ${name} ([0-9]+)" line "${text}")
  if(NOT line)
    message(FATAL_ERROR "yacc_extract: ${name} not found in ${GENERATED}")
  endif()
  string(APPEND out "#define VN_${name} ${CMAKE_MATCH_1}\n")
endforeach()

# The token numbers the grammar was built with must be the tokenizer's.
string(REGEX MATCHALL "#define T_[A-Z0-9_]+ [0-9]+" defines "${text}")
foreach(define ${defines})
  string(REGEX MATCH "#define (T_[A-Z0-9_]+) ([0-9]+)" unused "${define}")
  string(APPEND out "static_assert(${CMAKE_MATCH_1} == ${CMAKE_MATCH_2}, \"token ${CMAKE_MATCH_1} numbered differently by the grammar\");\n")
endforeach()

# The kind of value each symbol carries, from the <type> of its %token or
# %type line: 0 a number (ival), 1 an op tree (opval), 2 a heap string
# (pval). Nonterminals are numbered in the order of the %type lines.
file(STRINGS "${GRAMMAR}" decls REGEX "^%(token|type) <[a-z]+>")
set(token_kinds "")
set(nonterminal_kinds "")
set(nonterminal_count 0)
foreach(decl ${decls})
  string(REGEX MATCH "^%(token|type) <([a-z]+)> *(.*)$" unused "${decl}")
  set(what "${CMAKE_MATCH_1}")
  set(type "${CMAKE_MATCH_2}")
  set(names "${CMAKE_MATCH_3}")
  if(type STREQUAL "opval")
    set(kind 1)
  elseif(type STREQUAL "pval")
    set(kind 2)
  else()
    set(kind 0)
  endif()
  string(REGEX REPLACE "/\\*.*$" "" names "${names}")
  string(REGEX REPLACE " +" ";" words "${names}")
  foreach(word ${words})
    if(what STREQUAL "type")
      string(APPEND nonterminal_kinds "${kind}, ")
      math(EXPR nonterminal_count "${nonterminal_count} + 1")
    elseif(word MATCHES "^[0-9]+$" AND NOT kind EQUAL 0)
      string(APPEND token_kinds "    case ${word}: return ${kind};\n")
    endif()
  endforeach()
endforeach()
string(APPEND out "#define VN_YYNNONTERMINALS ${nonterminal_count}\n")
string(APPEND out "static const U8 vn_yy_nonterminal_kind[] = {${nonterminal_kinds}};\n")
string(APPEND out "static U8 vn_yy_token_kind(int token) {\n    switch (token) {\n${token_kinds}    default: return 0;\n    }\n}\n")

file(WRITE "${TABLES}" "${out}")

# The actions: the cases of the generator's switch on the rule number.
string(FIND "${text}" "switch (yyn)\n    {\n" start)
string(FIND "${text}" "    default:\n        break;\n    }" end)
if(start EQUAL -1 OR end EQUAL -1 OR end LESS start)
  message(FATAL_ERROR "yacc_extract: the actions were not found in ${GENERATED}")
endif()
math(EXPR start "${start} + 18")
math(EXPR length "${end} - ${start}")
string(SUBSTRING "${text}" ${start} ${length} actions)
get_filename_component(generated_name "${GENERATED}" NAME)
string(REGEX REPLACE "#line [0-9]+ \"[^\"\n]*${generated_name}\"\n" "" actions "${actions}")
string(REPLACE "yystack.l_mark" "vsp" actions "${actions}")
string(REGEX REPLACE "([^A-Za-z0-9_])yyval\\." "\\1VN_yyval." actions "${actions}")
if(actions MATCHES "yystack|YYERROR|YYACCEPT|YYABORT|yyerrok|yyclearin")
  message(FATAL_ERROR "yacc_extract: an action uses the generator's driver")
endif()
file(WRITE "${ACTIONS}" "/* Generated from compiler/grammar.y by tools/yacc_extract.cmake. */\n${actions}")
