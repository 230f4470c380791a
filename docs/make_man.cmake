# Makes the manual page OUT of IN, its lists of parts from the tables (kelpor-part-names, NAMES):
#   @PART_NAMES@   the parts the program programs, in words: "AT89S8252, AT89S51 and AT89S52"
#   @CHIP_NAMES@   the same as --chip= takes them, the default first: ".B at89s8252" "(the
#                  default)," ... "or" ".BR at89s52 ,"
#   @MODEL_NAMES@  the parts a simulated chip can be, as part= takes them
#   cmake -DIN=kelpor.1.in -DOUT=kelpor.1 -DNAMES=kelpor-part-names -P make_man.cmake

# The names `which` (rows, models) lists, into `out`.
function(names_of which out)
  execute_process(COMMAND ${NAMES} ${which} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NAMES} ${which} failed")
  endif()
  string(STRIP "${text}" text)
  string(REPLACE "\n" ";" text "${text}")
  set(${out} ${text} PARENT_SCOPE)
endfunction()

# The names in words: "A, B and C".
function(in_words names out)
  list(LENGTH names count)
  math(EXPR last "${count} - 1")
  set(text "")
  foreach(i RANGE ${last})
    list(GET names ${i} name)
    if(i EQUAL last AND i GREATER 0)
      string(APPEND text " and ")
    elseif(i GREATER 0)
      string(APPEND text ", ")
    endif()
    string(APPEND text "${name}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names in lower case as troff lines, each bold, joined by commas and "or": where `first`
# is given, it follows the first name.
function(as_options names first out)
  list(LENGTH names count)
  math(EXPR last "${count} - 1")
  set(lines "")
  foreach(i RANGE ${last})
    list(GET names ${i} name)
    string(TOLOWER "${name}" name)
    if(i EQUAL last AND i GREATER 0)
      list(APPEND lines "or")
    endif()
    if(i EQUAL 0 AND NOT first STREQUAL "")
      list(APPEND lines ".B ${name}" "${first}")
    elseif(i LESS last AND NOT i EQUAL last)
      math(EXPR next "${i} + 1")
      if(next EQUAL last)
        list(APPEND lines ".B ${name}")
      else()
        list(APPEND lines ".BR ${name} ,")
      endif()
    else()
      list(APPEND lines ".BR ${name} ,")
    endif()
  endforeach()
  string(REPLACE ";" "\n" text "${lines}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

names_of(rows rows)
names_of(models models)
in_words("${rows}" PART_NAMES)
as_options("${rows}" "(the default)," CHIP_NAMES)
as_options("${models}" "" MODEL_NAMES)
configure_file(${IN} ${OUT} @ONLY)
