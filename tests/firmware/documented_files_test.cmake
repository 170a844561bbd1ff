# Checks that a document shows files as they are: for each FILE (a path from
# ROOT), DOCUMENT must hold a line "`FILE`:", a blank line, and then a
# fenced code block whose text is the file's, byte for byte. The programs
# the documents show are built and run by the own-program tests, so what a
# reader copies is what those tests run.
#   cmake -DDOCUMENT=README.md -DROOT=<source dir> -DFILES=a.tvi,b.c -P documented_files_test.cmake
file(READ ${DOCUMENT} document)
string(REPLACE "," ";" FILES "${FILES}")
set(failures "")
foreach(name IN LISTS FILES)
  set(label "`${name}`:\n\n```")
  string(FIND "${document}" "${label}" at)
  if(at EQUAL -1)
    string(APPEND failures "${DOCUMENT} shows no block labelled `${name}`:\n")
    continue()
  endif()
  string(LENGTH "${label}" label_length)
  math(EXPR after "${at} + ${label_length}")
  string(SUBSTRING "${document}" ${after} -1 rest)
  # Past the fence's language word, to the block's first line.
  string(FIND "${rest}" "\n" eol)
  math(EXPR eol "${eol} + 1")
  string(SUBSTRING "${rest}" ${eol} -1 rest)
  string(FIND "${rest}" "\n```\n" close)
  if(close EQUAL -1)
    string(APPEND failures "${DOCUMENT}: the block labelled `${name}` is not closed\n")
    continue()
  endif()
  math(EXPR close "${close} + 1")
  string(SUBSTRING "${rest}" 0 ${close} shown)
  file(READ ${ROOT}/${name} content)
  if(NOT shown STREQUAL content)
    string(APPEND failures "${DOCUMENT}: the block labelled `${name}` differs from the file:\n--- shown\n${shown}--- file\n${content}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
