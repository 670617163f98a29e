# Renders one manual page as plain text for the Windows package:
#   cmake -DMANDOC=mandoc -DPAGE=man/x.1 -DOUT=x.txt -P plain_manual.cmake
# mandoc's ASCII output marks bold and underlined letters with backspaces;
# those marks are dropped, and lines end in CR LF as Windows editors expect.
execute_process(
  COMMAND "${MANDOC}" -T ascii -O width=78 "${PAGE}"
  OUTPUT_VARIABLE text
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "mandoc could not render ${PAGE}")
endif()
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
