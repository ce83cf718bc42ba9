# cmake -DPROGRAM=... -DOUT=... -P write_man.cmake: the program's manual
# page, made from its own help texts (--help-man).
execute_process(COMMAND ${PROGRAM} --help-man OUTPUT_FILE ${OUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "${PROGRAM} --help-man failed: ${rc}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
