#!/usr/bin/env bash
# Times `quendril-pad --search` and `--list` as whole processes over a generated notes folder of
# 10,000 sheets, plain and sealed, with ripgrep over the plain folder as the baseline, in one run
# with a warm file cache. Corpora live under /tmp; the key is a throwaway test-run key file.
#   cmake --build build/release --target quendril-pad && bench/terminal-search.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/release}
pad=$(cd "$build" && pwd)/QuendrilPad/quendril-pad
root=/tmp/qp-search-bench
here=$(cd "$(dirname "$0")" && pwd)
plain=$root/10k
sealed=$root/10k-sealed
support=$root/support
[ -d "$plain" ] || /usr/bin/python3 "$here/make-search-corpus.py" "$plain" 10000
[ -d "$sealed" ] || /usr/bin/python3 "$here/seal-corpus.py" "$plain" "$sealed" "$support/dev-sheet-key.txt"
find "$plain" "$sealed" -type f -exec cat {} + >/dev/null # warm the file cache
export QUENDRIL_APP_SUPPORT=$support
uptime
for folder in "$plain" "$sealed"; do
    export QUENDRIL_NOTES_FOLDER=$folder
    hyperfine --warmup 2 --runs 10 -N --export-markdown "/tmp/qp-terminal-$(basename "$folder").md" \
        "$pad --search zanzibarite" \
        "$pad --search coffee" \
        "$pad --search --paths coffee" \
        "$pad --search coffee morning" \
        "$pad --search '\"crème brûlée\"'" \
        "$pad --list"
done
hyperfine --warmup 2 --runs 10 -N --export-markdown /tmp/qp-terminal-rg.md \
    "rg -i -F -l zanzibarite $plain" \
    "rg -i -F -m 1 coffee $plain" \
    "rg -i -F -l coffee $plain" \
    "rg -i -F -l -e 'crème brûlée' $plain"
uptime
