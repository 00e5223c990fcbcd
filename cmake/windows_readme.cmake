# Makes the zip's README.txt from its template, so that what it shares with
# the manual pages is the manual pages' own text:
#   cmake -DIN=README.txt -DOUT=README.lf.txt -DMANUALS=DIR
#         -DKVA2ZEB_VERSION=1.2.3 -P windows_readme.cmake
# DIR holds the pages as plain text, PAGE.lf.txt. A template line that is
# only "@PAGE SECTION@", after blanks, becomes that section of that page
# without its heading, each line behind the same blanks; @KVA2ZEB_VERSION@
# becomes the version.

file(READ ${IN} template)
string(CONFIGURE "${template}" text @ONLY)

string(REGEX MATCHALL "\n *@[a-z0-9]+ [A-Z][A-Z ]*@\n" places "\n${text}")
foreach(place IN LISTS places)
  string(REGEX MATCH "^\n( *)@([a-z0-9]+) ([A-Z ]+)@\n$" parts "${place}")
  set(indent "${CMAKE_MATCH_1}")
  set(page "${CMAKE_MATCH_2}")
  set(section "${CMAKE_MATCH_3}")
  file(READ ${MANUALS}/${page}.lf.txt manual)
  # A section runs from its heading to the next line that does not begin
  # with a blank: the next heading, or the page's footer.
  string(FIND "${manual}" "\n${section}\n" start)
  if(start LESS 0)
    message(FATAL_ERROR "${IN}: ${page}(1) has no section ${section}")
  endif()
  string(LENGTH "\n${section}\n" heading)
  math(EXPR start "${start} + ${heading}")
  string(SUBSTRING "${manual}" ${start} -1 rest)
  string(REGEX MATCH "\n[^ \n]" next "${rest}")
  string(FIND "${rest}" "${next}" end)
  string(SUBSTRING "${rest}" 0 ${end} body)
  string(REGEX REPLACE "\n+$" "" body "${body}")
  # The page's own margin gives way to the template's.
  string(REGEX REPLACE "\n       " "\n${indent}" body "\n${body}")
  string(SUBSTRING "${body}" 1 -1 body)
  string(REPLACE "${place}" "\n${body}\n" text "\n${text}")
  string(SUBSTRING "${text}" 1 -1 text)
endforeach()
file(WRITE ${OUT} "${text}")
