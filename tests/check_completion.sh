#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Completes a table of command lines with the bash completion of quillcast (the file given as
# the argument) and compares the offers with what each line should get.
source /usr/share/bash-completion/bash_completion
source "$1"

failures=0
expect() {
  local line=$1 want=$2
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _quillcast quillcast "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [[ $got != "$want" ]]; then
    echo "\"$line\" offers \"$got\", expected \"$want\""
    failures=$((failures + 1))
  fi
}

expect "quillcast " "--help --version crawls history listen pages ping sitemaps targets"
expect "quillcast listen --" "--address --help --hook-token-file --list --parallel --saved"
expect "quillcast c" "crawls"
expect "quillcast crawls --" "--help --json --log --since"
expect "quillcast h" "history"
expect "quillcast ping --s" "--saved --search-console-key --search-console-property --since --sitemap --skip-dead"
expect "quillcast ping --no-" "--no-indexnow --no-page-check --no-search-console --no-websub"
expect "quillcast ping --only xmlrpc,sea" "xmlrpc,searchconsole"
expect "quillcast sitemaps https://www.example.com/ --s" "--search-console-key --search-console-property --sitemap"
expect "quillcast ping --only xmlrpc,web" "xmlrpc,webforms xmlrpc,websub"
expect "quillcast ping --interval " ""
expect "quillcast ping --dry-run https://www.example.com/ --c" "--changed --csv"
expect "quillcast history --" "--blog --days --json --target"
expect "quillcast targets --" "--days --json"
expect "quillcast pages https://www.example.com/ --" "--json"
exit $((failures > 0))
