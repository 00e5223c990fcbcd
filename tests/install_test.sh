#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks that both programs,
# their gzipped manual pages, their completions and the documents are
# there, and that an installed program runs: under the emulator given after
# the build directory, for a cross-built one.
#   install_test.sh BUILD_DIR [EMULATOR [ARGUMENT...]]
set -euo pipefail
build=$1
shift
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/kva2zeb bin/zebdump share/man/man1/kva2zeb.1.gz \
            share/man/man1/zebdump.1.gz share/doc/kva2zeb/README.md \
            share/bash-completion/completions/kva2zeb \
            share/bash-completion/completions/zebdump \
            share/zsh/vendor-completions/_kva2zeb \
            share/zsh/vendor-completions/_zebdump \
            share/doc/kva2zeb/LICENSE share/doc/kva2zeb/copyright \
            share/doc/kva2zeb/changelog.gz; do
  [[ -f $prefix/$file ]] || { echo "not installed: $file"; exit 1; }
done
[[ -x $prefix/bin/kva2zeb && -x $prefix/bin/zebdump ]]
for page in kva2zeb zebdump; do
  gzip -dc "$prefix/share/man/man1/$page.1.gz" | grep -q '^\.TH '
done
"$@" "$prefix/bin/zebdump" --help | grep -q '^usage: zebdump'
