#!/bin/bash
# Checks the style without changing anything: clang-format over the host's and the server's
# C++, prettier and eslint over the client and the end-to-end tests. Exits non-zero on the
# first tool that finds something.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- 'host/*.cpp' 'host/*.hpp' 'host/*.h' 'server/*.cpp' 'server/*.hpp' \
  | xargs -0 clang-format --dry-run --Werror
npx --no-install prettier --check client e2e
npx --no-install eslint client e2e
