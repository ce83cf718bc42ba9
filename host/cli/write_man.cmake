# cmake -DPROGRAM=... -DOUT=... -P write_man.cmake: the program's manual
# page, made from its own help texts (--help-man). The page's date is
# SOURCE_DATE_EPOCH when set, else the date of the sources' last commit
# (when they are a git checkout), so that a rebuild makes the same page.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND ${GIT} -C ${CMAKE_CURRENT_LIST_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_rc)
    if(git_rc EQUAL 0 AND epoch MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    endif()
  endif()
endif()
execute_process(COMMAND ${PROGRAM} --help-man OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "${PROGRAM} --help-man failed: ${rc}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
