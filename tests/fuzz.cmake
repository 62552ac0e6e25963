# The line splitter's fuzz targets, one per code page. The normal test build replays each target's
# seed corpus (tests/fuzz/corpus/<name>) as a test; ORVAK_FUZZ=ON (preset linux-fuzz, clang) also
# builds them as libFuzzer programs.
set(ORVAK_FUZZ_CODE_PAGES
  "utf8=UTF-8" "gb18030=GB18030" "shift_jis=Shift_JIS" "windows_1252=windows-1252"
  "windows_1251=windows-1251" "ibm437=IBM437" "iso_2022_jp=ISO-2022-JP" "utf16le=UTF-16LE"
  "utf16=UTF-16")

foreach(entry ${ORVAK_FUZZ_CODE_PAGES})
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 code_page)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})

  add_executable(fuzz_replay_${name} fuzz/fuzz_replay.cpp fuzz/fuzz_line_splitter.cpp)
  target_link_libraries(fuzz_replay_${name} PRIVATE orvak_test_support)
  target_compile_definitions(fuzz_replay_${name} PRIVATE ORVAK_FUZZ_CODE_PAGE="${code_page}")
  add_test(NAME fuzz_replay_${name} COMMAND fuzz_replay_${name} ${corpus})

  if(ORVAK_FUZZ)
    add_executable(fuzz_line_splitter_${name} fuzz/fuzz_line_splitter.cpp)
    target_link_libraries(fuzz_line_splitter_${name} PRIVATE orvak_test_support)
    target_compile_definitions(fuzz_line_splitter_${name} PRIVATE ORVAK_FUZZ_CODE_PAGE="${code_page}")
    target_link_options(fuzz_line_splitter_${name} PRIVATE -fsanitize=fuzzer)
  endif()
endforeach()
