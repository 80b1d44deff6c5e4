# Writes the manual page of a program from its --help text, gzipped.
#   cmake -DPROGRAM=<file> -DNAME=<name> -DSUMMARY=<one line> -DOUTPUT=<x.1> -P ManPage.cmake
# makes <x.1>.gz. Nothing is dated, so the same program gives the same page.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help ended with ${result}")
endif()
# The text is shown as it is: backslashes escaped, and a line starting with
# a dot or an apostrophe kept from being read as a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(TOUPPER "${NAME}" title)
file(WRITE ${OUTPUT}
  ".TH ${title} 1 \"\" \"Coralbay\" \"Coralbay servers\"\n"
  ".SH NAME\n${NAME} \\- ${SUMMARY}\n"
  ".SH DESCRIPTION\n.nf\n${help}.fi\n")
execute_process(COMMAND gzip -9 -n -f ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip ${OUTPUT} ended with ${result}")
endif()
