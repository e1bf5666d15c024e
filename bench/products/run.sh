#!/usr/bin/env bash
# Product catalogue figures over sql.js in Node (100,000-row CSV import, export, list search).
set -uo pipefail
cd "$(dirname "$0")/../.."
out=$(NO_COLOR=1 npx vitest run --config bench/products/vitest.config.ts 2>&1)
grep -aE '^(import|export|search|fold)' <<<"$out" || tail -n 30 <<<"$out"
