#!/usr/bin/env bash
# Builds the web front end into ui/dist (installs its npm packages from the
# lock file first when they are missing or older than the lock file).
set -euo pipefail
cd "$(dirname "$0")/../ui"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run build
