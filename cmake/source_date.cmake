# Sets SOURCE_DATE_EPOCH, where it is not set, to the time of the sources in
# seconds since 1970: the commit's time where they are a git clone, and
# otherwise the time of the newest entry of packaging/debian/changelog, so
# that the same sources give the same date on every machine, at any hour.
# The install includes it, with KVA2ZEB_SOURCE_DIR and KVA2ZEB_GIT (git, or
# empty) set, so that a new commit needs no new configure.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()

set(KVA2ZEB_SOURCE_DATE_EPOCH)
if(KVA2ZEB_GIT)
  execute_process(
    COMMAND ${KVA2ZEB_GIT} log -1 --format=%ct
    WORKING_DIRECTORY ${KVA2ZEB_SOURCE_DIR}
    OUTPUT_VARIABLE KVA2ZEB_SOURCE_DATE_EPOCH
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_status
    ERROR_QUIET)
  if(NOT git_status EQUAL 0 OR
     NOT KVA2ZEB_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(KVA2ZEB_SOURCE_DATE_EPOCH)
  endif()
endif()

if(NOT KVA2ZEB_SOURCE_DATE_EPOCH)
  # The date of its first trailer line, as in
  # " -- NAME <MAIL>  Tue, 22 Dec 2026 09:00:00 +0000".
  file(STRINGS ${KVA2ZEB_SOURCE_DIR}/packaging/debian/changelog trailer
       REGEX "^ -- " LIMIT_COUNT 1)
  string(CONCAT date_pattern ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) "
         "([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
  if(NOT trailer MATCHES "${date_pattern}")
    message(FATAL_ERROR "packaging/debian/changelog has no date in its first "
                        "trailer line \"${trailer}\"")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(month_name ${CMAKE_MATCH_2})
  set(year ${CMAKE_MATCH_3})
  math(EXPR seconds
       "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60")
  if(CMAKE_MATCH_7 STREQUAL "-")
    math(EXPR offset "-${offset}")
  endif()
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${month_name} month)
  if(month LESS 0)
    message(FATAL_ERROR "packaging/debian/changelog: no month "
                        "\"${month_name}\" in \"${trailer}\"")
  endif()
  # Days since 1970-01-01 of a date in the Gregorian calendar, counted in
  # years that begin in March, so that a leap day ends its year.
  set(march_year ${year})
  if(month LESS 2)
    math(EXPR march_year "${year} - 1")
  endif()
  math(EXPR year_day "(153 * ((${month} + 10) % 12) + 2) / 5 + ${day} - 1")
  math(EXPR days "365 * ${march_year} + ${march_year} / 4
                 - ${march_year} / 100 + ${march_year} / 400
                 + ${year_day} - 719468")
  math(EXPR KVA2ZEB_SOURCE_DATE_EPOCH
       "${days} * 86400 + ${seconds} - ${offset}")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${KVA2ZEB_SOURCE_DATE_EPOCH})
