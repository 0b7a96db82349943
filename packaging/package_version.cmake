# The package version and the changelog that goes with it.
#
# The one version of the project is the VERSION of project() in the top
# CMakeLists.txt; the latest entry of packaging/debian/changelog must be for
# that version. A package built from a later commit must install over an
# earlier one, so the package version is that version plus the number of
# commits made since it was set: 1.0.0+0 on the commit that set it, 1.0.0+7
# seven commits later (Debian orders 1.0.0 < 1.0.0+0 < 1.0.0+7 < 1.0.1).
# The count comes from git. Without git or a full history (a tarball, a
# shallow clone) it is taken from QUILLET_PACKAGE_REVISION when that is given,
# and otherwise the package version is the version alone.
#
# Sets QUILLET_PACKAGE_VERSION and writes ${CMAKE_CURRENT_BINARY_DIR}/changelog:
# the project's changelog, with an entry for the build on top when the package
# version is not the plain version.

set(QUILLET_PACKAGE_REVISION "" CACHE STRING
    "Commits since the version was set, for builds without git history")

set(quillet_changelog ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${quillet_changelog} quillet_latest LIMIT_COUNT 1)
if(NOT quillet_latest MATCHES "^quillet \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "the latest entry of packaging/debian/changelog "
          "('${quillet_latest}') is not for version ${PROJECT_VERSION}: "
          "add an entry for it when the version changes")
endif()

set(quillet_revision "${QUILLET_PACKAGE_REVISION}")
set(quillet_commit "")
set(quillet_commit_date "")
find_package(Git QUIET)
if(quillet_revision STREQUAL "" AND GIT_FOUND)
  set(quillet_git ${GIT_EXECUTABLE} -C ${CMAKE_CURRENT_SOURCE_DIR})
  execute_process(COMMAND ${quillet_git} rev-parse --is-shallow-repository
                  OUTPUT_VARIABLE quillet_shallow OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE quillet_status ERROR_QUIET)
  if(quillet_status EQUAL 0 AND quillet_shallow STREQUAL "false")
    # The newest commit that changed how often the version's text occurs:
    # the one that set it. Edits elsewhere on that line do not count.
    string(REPLACE "." "\\." quillet_pattern "quillet VERSION ${PROJECT_VERSION}")
    execute_process(COMMAND ${quillet_git} log -1 --format=%H --pickaxe-regex
                            "-S${quillet_pattern}([^0-9.]|$)" -- CMakeLists.txt
                    OUTPUT_VARIABLE quillet_set_at OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE quillet_status ERROR_QUIET)
    if(quillet_status EQUAL 0 AND NOT quillet_set_at STREQUAL "")
      execute_process(COMMAND ${quillet_git} rev-list --count ${quillet_set_at}..HEAD
                      OUTPUT_VARIABLE quillet_revision OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE quillet_status ERROR_QUIET)
      if(NOT quillet_status EQUAL 0)
        set(quillet_revision "")
      endif()
      execute_process(COMMAND ${quillet_git} log -1 "--format=%h%n%aD"
                      OUTPUT_VARIABLE quillet_head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      string(REPLACE "\n" ";" quillet_head "${quillet_head}")
      list(LENGTH quillet_head quillet_fields)
      if(quillet_fields EQUAL 2)
        list(GET quillet_head 0 quillet_commit)
        list(GET quillet_head 1 quillet_commit_date)
      endif()
    endif()
  endif()
  # Configure again after each commit, so the version follows it.
  execute_process(COMMAND ${quillet_git} rev-parse --path-format=absolute --git-path logs/HEAD
                  OUTPUT_VARIABLE quillet_reflog OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(EXISTS "${quillet_reflog}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${quillet_reflog}")
  endif()
endif()

if(NOT quillet_revision MATCHES "^[0-9]+$")
  if(NOT quillet_revision STREQUAL "")
    message(FATAL_ERROR "QUILLET_PACKAGE_REVISION must be a number, not '${quillet_revision}'")
  endif()
  set(QUILLET_PACKAGE_VERSION ${PROJECT_VERSION})
  file(COPY_FILE ${quillet_changelog} ${CMAKE_CURRENT_BINARY_DIR}/changelog ONLY_IF_DIFFERENT)
  message(STATUS "Package version ${QUILLET_PACKAGE_VERSION} (no git history: "
          "-DQUILLET_PACKAGE_REVISION=N gives ${PROJECT_VERSION}+N)")
  return()
endif()

set(QUILLET_PACKAGE_VERSION ${PROJECT_VERSION}+${quillet_revision})
if(quillet_commit STREQUAL "")
  set(quillet_what "the tree ${quillet_revision} commits after version ${PROJECT_VERSION}")
  string(TIMESTAMP quillet_commit_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
else()
  set(quillet_what "commit ${quillet_commit}, ${quillet_revision} commits after version ${PROJECT_VERSION}")
endif()
# The maintainer line of the entry is the one of the latest release entry.
file(STRINGS ${quillet_changelog} quillet_signature REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" quillet_maintainer "${quillet_signature}")
file(READ ${quillet_changelog} quillet_entries)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/changelog.new
     "quillet (${QUILLET_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Built from ${quillet_what}.\n\n"
     " -- ${quillet_maintainer}  ${quillet_commit_date}\n\n"
     "${quillet_entries}")
file(COPY_FILE ${CMAKE_CURRENT_BINARY_DIR}/changelog.new ${CMAKE_CURRENT_BINARY_DIR}/changelog
     ONLY_IF_DIFFERENT)
file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/changelog.new)
message(STATUS "Package version ${QUILLET_PACKAGE_VERSION}")
