# SPDX-License-Identifier: MIT
# Bash completion for quillcast: its commands, their options, and the values some options take.

_quillcast() {
  local cur prev words cword
  _init_completion || return

  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
    ping | history | targets | pages | sitemaps | listen | crawls)
      command=${words[i]}
      break
      ;;
    esac
  done

  case $command in
  "")
    COMPREPLY=($(compgen -W 'ping history targets pages sitemaps listen crawls --help --version' -- "$cur"))
    return
    ;;
  ping)
    case $prev in
    --list)
      _filedir
      [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
      return
      ;;
    --csv)
      _filedir csv
      return
      ;;
    --search-console-key)
      _filedir json
      return
      ;;
    --only)
      local channels=xmlrpc,indexnow,websub,webforms,searchconsole prefix=""
      [[ $cur == *,* ]] && prefix=${cur%,*},
      COMPREPLY=($(compgen -P "$prefix" -W "${channels//,/ }" -- "${cur##*,}"))
      compopt -o nospace
      return
      ;;
    --feed | --sitemap | --indexnow-key | --indexnow-key-location | --indexnow-engine | \
      --websub-hub | --interval | --parallel | --min-gap | --since | --search-console-property)
      return
      ;;
    esac
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '--list --feed --sitemap --indexnow-key
        --indexnow-key-location --indexnow-engine --no-indexnow --websub-hub --no-websub
        --search-console-key --search-console-property --no-search-console --web-forms --only
        --interval --parallel --min-gap --skip-dead --changed --since --no-page-check --saved
        --timer --force --dry-run --json --csv --help' -- "$cur"))
    fi
    ;;
  history)
    case $prev in
    --days | --blog | --target) return ;;
    esac
    [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--json --days --blog --target' -- "$cur"))
    ;;
  targets)
    [[ $prev == --days ]] && return
    [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--json --days' -- "$cur"))
    ;;
  pages)
    [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--json' -- "$cur"))
    ;;
  listen)
    case $prev in
    --list | --hook-token-file)
      _filedir
      return
      ;;
    --address | --parallel) return ;;
    esac
    [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--list --saved --address --parallel
      --hook-token-file --help' -- "$cur"))
    ;;
  sitemaps)
    case $prev in
    --search-console-key)
      _filedir json
      return
      ;;
    --search-console-property | --sitemap) return ;;
    esac
    [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--json --search-console-key
      --search-console-property --sitemap --help' -- "$cur"))
    ;;
  crawls)
    case $prev in
    --log)
      _filedir
      return
      ;;
    --since) return ;;
    esac
    [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--log --since --json --help' -- "$cur"))
    ;;
  esac
} &&
  complete -F _quillcast quillcast
