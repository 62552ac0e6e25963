# The payload's PowerShell scripts: byte-order mark, ASCII, CRLF, and a clean parse with the
# tree-sitter PowerShell grammar (node modules installed by tools/setup-deps.sh).
find_program(ORVAK_NODE NAMES node nodejs)
if(NOT ORVAK_NODE)
  message(WARNING "Node.js not found: payload_syntax will fail; run tools/setup-deps.sh")
  set(ORVAK_NODE node)
endif()
file(GLOB ORVAK_PAYLOAD_SCRIPTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/payload/*.ps1)
add_test(NAME payload_syntax
  COMMAND ${ORVAK_TEST_LAUNCHER} ${ORVAK_NODE} ${PROJECT_SOURCE_DIR}/tools/ps-syntax/check.mjs ${ORVAK_PAYLOAD_SCRIPTS}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
set_tests_properties(payload_syntax PROPERTIES TIMEOUT 60)
