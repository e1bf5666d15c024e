#!/usr/bin/env bash
# The owner's Home, the operations board and the notes search on a year of a
# busy shop, through the real host's encrypted database in serve mode.
set -uo pipefail
cd "$(dirname "$0")/../.."
out=$(NO_COLOR=1 npx vitest run --config bench/overview/vitest.config.ts 2>&1)
grep -aE '^(seeded|home|board|notes|indexes)' <<<"$out" || tail -n 30 <<<"$out"
