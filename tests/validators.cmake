# SPDX-License-Identifier: MIT
# The shipped files that have a validator of their own: each check runs where its tool is
# installed (bash scripts/install-deps installs them all).

set(validator_env "LANG=C.UTF-8;LC_ALL=C.UTF-8")

# The manual page renders without a groff warning, and its NAME section reads as a whatis line.
find_program(QUILLCAST_SCDOC scdoc)
find_program(QUILLCAST_MAN man)
find_program(QUILLCAST_LEXGROG lexgrog)
if(QUILLCAST_SCDOC AND QUILLCAST_MAN AND QUILLCAST_LEXGROG)
  add_test(NAME manual_page COMMAND sh -c [[
    warnings=$("$1" --warnings -E UTF-8 -l "$3" 2>&1 >/dev/null) || exit 1
    [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
    "$2" "$3"]] sh ${QUILLCAST_MAN} ${QUILLCAST_LEXGROG} ${PROJECT_BINARY_DIR}/quillcast.1)
  set_tests_properties(manual_page PROPERTIES ENVIRONMENT "${validator_env};MANWIDTH=80"
    PASS_REGULAR_EXPRESSION "\"quillcast - announce blog updates to ping services\"")
endif()

find_program(QUILLCAST_DESKTOP_FILE_VALIDATE desktop-file-validate)
if(QUILLCAST_DESKTOP_FILE_VALIDATE)
  # Named as it is installed, since the validator checks the name too.
  add_test(NAME desktop_entry COMMAND sh -c [[
    dir=$(mktemp -d) && trap 'rm -rf "$dir"' EXIT &&
    cp "$2" "$dir/org.quillcast.Quillcast.desktop" && "$1" "$dir/org.quillcast.Quillcast.desktop"]]
    sh ${QUILLCAST_DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/resources/quillcast.desktop)
  # Hints pass; warnings and errors fail.
  set_tests_properties(desktop_entry PROPERTIES ENVIRONMENT "${validator_env}"
    FAIL_REGULAR_EXPRESSION "error:|warning:")
endif()

find_program(QUILLCAST_APPSTREAMCLI appstreamcli)
if(QUILLCAST_APPSTREAMCLI)
  add_test(NAME appstream_metainfo COMMAND ${QUILLCAST_APPSTREAMCLI} validate --no-net
           ${PROJECT_SOURCE_DIR}/resources/org.quillcast.Quillcast.metainfo.xml)
  set_tests_properties(appstream_metainfo PROPERTIES ENVIRONMENT "${validator_env}")
endif()

# The completion offers the commands and each command's own options.
if(EXISTS /usr/share/bash-completion/bash_completion)
  add_test(NAME bash_completion COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_completion.sh
           ${PROJECT_SOURCE_DIR}/resources/quillcast.bash)
  set_tests_properties(bash_completion PROPERTIES ENVIRONMENT "${validator_env}")
endif()
