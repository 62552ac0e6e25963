# run-elevated.ps1 hands a dash-leading value on joined to its parameter ("-AuthKey:-x7Kq9"), as
# Setup does, for every dash Windows PowerShell takes for a parameter's: hyphen-minus, en dash, em
# dash, horizontal bar. No PowerShell runs on the development host, so this reads the script: the
# dash list and that the elevated command line is built from the joined arguments.
# cmake -DSCRIPT=<run-elevated.ps1> -P argument_form.cmake
file(READ ${SCRIPT} text)
set(problems "")
if(NOT text MATCHES "\\$Dashes = @\\(\\[char\\]0x2D, \\[char\\]0x2013, \\[char\\]0x2014, \\[char\\]0x2015\\)")
  string(APPEND problems "the dash list is not U+002D, U+2013, U+2014, U+2015\n")
endif()
if(NOT text MATCHES "function Join-DashLeadingValue")
  string(APPEND problems "no Join-DashLeadingValue\n")
endif()
if(NOT text MATCHES "\\$joined\\.Add\\(\\$argument\\.TrimEnd\\(':'\\) \\+ ':' \\+ \\$Arguments\\[\\$i \\+ 1\\]\\)")
  string(APPEND problems "a value is not joined to its parameter with a colon\n")
endif()
if(NOT text MATCHES "\\$scriptArgumentList = Join-DashLeadingValue \\$ScriptArguments \\(Get-ValueParameterName \\$fullPath\\)")
  string(APPEND problems "the script's arguments do not go through Join-DashLeadingValue\n")
endif()
if(NOT text MATCHES "'-File', \\$fullPath\\) \\+ \\$scriptArgumentList")
  string(APPEND problems "the elevated command line does not take the joined arguments\n")
endif()
if(problems)
  message(FATAL_ERROR "${SCRIPT}:\n${problems}")
endif()
message(STATUS "run-elevated.ps1 joins dash-leading values to their parameters")
