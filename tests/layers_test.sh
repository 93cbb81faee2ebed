#!/usr/bin/env bash
# The folders are layers, and a layer includes only from those below it:
#   editor -> about -> widgets -> platform     (the Qt side)
#   editor, cli, web -> state -> formats, live -> platform
# Every include of the project's own headers names its layer
# ("platform/failure.h"), so a wrong way shows in the line itself. The core
# (platform, formats, live, state) and what is built on it alone (cli, and
# web, the browser page's entry point) include no Qt header either.
# Usage: layers_test.sh SOURCE_DIR (the project's src/)
set -euo pipefail
src=$1
declare -A allowed=(
  [platform]="platform"
  [formats]="formats platform"
  [live]="live platform"
  [state]="state formats live platform"
  [widgets]="widgets platform"
  [about]="about widgets platform"
  [editor]="editor about widgets state formats live platform"
  [cli]="cli state formats live platform"
  [web]="web state formats live platform"
)
qt_free=" platform formats live state cli web "
failures=0
for layer_dir in "$src"/*/; do
  layer=$(basename "$layer_dir")
  if [ -z "${allowed[$layer]+set}" ]; then
    echo "FAIL  src/$layer/ is no known layer"
    failures=$((failures + 1))
    continue
  fi
  while IFS=: read -r file line text; do
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
    case $header in
    orlen2_version.h | *.moc) continue ;; # generated
    *.xpm) continue ;;                    # the icons' drawings (resources/)
    */*) from=${header%%/*} ;;
    *)
      echo "FAIL  ${file#"$src"/}:$line: \"$header\" does not name its layer"
      failures=$((failures + 1))
      continue
      ;;
    esac
    if [[ " ${allowed[$layer]} " != *" $from "* ]]; then
      echo "FAIL  ${file#"$src"/}:$line: $layer includes \"$header\" from $from"
      failures=$((failures + 1))
    fi
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$layer_dir"*.cpp "$layer_dir"*.h 2>/dev/null || true)
  [[ $qt_free == *" $layer "* ]] || continue
  while IFS=: read -r file line text; do
    echo "FAIL  ${file#"$src"/}:$line: $layer includes Qt: $text"
    failures=$((failures + 1))
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$layer_dir"*.cpp "$layer_dir"*.h 2>/dev/null || true)
done
[ "$failures" -eq 0 ] || exit 1
echo "Every include names its layer, every layer includes only from those below it, and the core, cli and web include no Qt."
