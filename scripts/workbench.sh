#!/usr/bin/env bash
# Installs the dependencies, builds the project and starts the workbench with
# its default parameter file.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
BUILD_DIR=$(bash scripts/build.sh | tail -n 1)

EXE="$BUILD_DIR/bin/korviewer"
PARAMS="korviewer/params/default.xml"
if [ ! -x "$EXE" ]; then
  echo "workbench.sh: the libraries are built in $BUILD_DIR; the workbench program (korviewer) was not built."
  exit 0
fi
if [ ! -f "$PARAMS" ]; then
  echo "workbench.sh: korviewer is built ($EXE), but there is no default parameter file ($PARAMS) yet."
  exit 0
fi
export TELV_PLUGIN_PATH="$PWD/$BUILD_DIR/lib${TELV_PLUGIN_PATH:+:$TELV_PLUGIN_PATH}"
exec "$EXE" "$PARAMS"
