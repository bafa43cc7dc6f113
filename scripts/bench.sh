#!/usr/bin/env bash
# The benchmark: builds, starts the throwaway PostgreSQL server, and times the data and report
# stages of a Print against their floors for invoices of 10 to 10,000 source lines, in SQLite
# and in PostgreSQL (also through a proxy that adds 1 ms to each round trip), the start-up
# against a bare Qt program and the whole job against a Python ReportLab script, then stops the
# server. Arguments go to invoice_bench, e.g.
#   scripts/bench.sh --sizes 10,100 --runs 9
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/install-deps.sh" --bench
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
"$root/scripts/with-pg.sh" "$root/build/bench/invoice_bench" "$@"
