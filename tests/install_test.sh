#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks that both programs and
# their manual pages are there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/kva2zeb bin/zebdump share/man/man1/kva2zeb.1 \
            share/man/man1/zebdump.1; do
  [[ -f $prefix/$file ]] || { echo "not installed: $file"; exit 1; }
done
[[ -x $prefix/bin/kva2zeb && -x $prefix/bin/zebdump ]]
"$prefix/bin/zebdump" --help | grep -q '^usage: zebdump'
