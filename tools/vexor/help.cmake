# The help texts of the vexor commands (help/COMMAND.txt) are the one
# source of both `vexor COMMAND --help` and the tables of options in
# vexor(1): at configure time they become help_texts.h for the program and
# are set into vexor.1.in as roff, so the two cannot say different things.
set(VEXOR_HELP_COMMANDS send pop3 imap ftp base64 read sort)

# A help text's table (lines "  TERM  description", continued by lines
# indented further) as roff .TP entries; its other lines are left to the
# page's own words.
function(vexor_help_roff text out)
  # Lists split at ';' (but not within brackets): keep the text's own
  # ones and its brackets apart.
  string(REPLACE ";" "@SEMICOLON@" text "${text}")
  string(REPLACE "[" "@OPEN@" text "${text}")
  string(REPLACE "]" "@CLOSE@" text "${text}")
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(roff "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^   +([^ ].*)$")
      set(words "${CMAKE_MATCH_1}")
      if(words MATCHES "^[.']")
        set(words "\\&${words}")
      endif()
      string(APPEND roff "${words}\n")
    elseif(line MATCHES "^  ([^ ].*)$")
      set(rest "${CMAKE_MATCH_1}")
      string(FIND "${rest}" "  " gap)
      if(gap EQUAL -1)
        string(APPEND roff ".TP\n.B \"${rest}\"\n")
      else()
        string(SUBSTRING "${rest}" 0 ${gap} term)
        string(SUBSTRING "${rest}" ${gap} -1 words)
        string(STRIP "${words}" words)
        if(words MATCHES "^[.']")
          set(words "\\&${words}")
        endif()
        string(APPEND roff ".TP\n.B \"${term}\"\n${words}\n")
      endif()
    endif()
  endforeach()
  string(REPLACE "@SEMICOLON@" ";" roff "${roff}")
  string(REPLACE "@OPEN@" "[" roff "${roff}")
  string(REPLACE "@CLOSE@" "]" roff "${roff}")
  set(${out} "${roff}" PARENT_SCOPE)
endfunction()

set(header "// Made by tools/vexor/help.cmake from tools/vexor/help/*.txt: edit those.\n#pragma once\n\nnamespace help_texts {\n")
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/vexor.1.in page)
foreach(command IN LISTS VEXOR_HELP_COMMANDS)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/help/${command}.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(SUBSTRING "${command}" 0 1 first)
  string(TOUPPER "${first}" first)
  string(SUBSTRING "${command}" 1 -1 others)
  string(APPEND header "constexpr char k${first}${others}[] = R\"vexorhelp(${text})vexorhelp\";\n")
  vexor_help_roff("${text}" roff)
  string(REPLACE "@OPTIONS_${command}@\n" "${roff}" page "${page}")
endforeach()
string(APPEND header "}  // namespace help_texts\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/vexor.1.in)
# Written only when they change, so a new configure rebuilds nothing.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/generated/help_texts.h.new "${header}")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/generated/help_texts.h.new ${CMAKE_CURRENT_BINARY_DIR}/generated/help_texts.h
  COPYONLY)
file(WRITE ${PROJECT_BINARY_DIR}/man/vexor.1.new "${page}")
configure_file(${PROJECT_BINARY_DIR}/man/vexor.1.new ${PROJECT_BINARY_DIR}/man/vexor.1 COPYONLY)
