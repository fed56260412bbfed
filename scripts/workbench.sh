#!/usr/bin/env bash
# Installs the dependencies, builds the project and starts the workbench with
# its default parameter file.
#
# Without a display (a fresh server) the workbench starts under Xvfb, makes a
# test image through its File menu, saves a screenshot of the main window and
# ends; the screenshot's path is printed. WORKBENCH_HEADLESS=1 forces that
# mode, WORKBENCH_SCREENSHOT names the file.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
BUILD_DIR=$(bash scripts/build.sh | tail -n 1)
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)

EXE="$BUILD_DIR/bin/korviewer"
PARAMS="$BUILD_DIR/share/telv/default.xml"
if [ ! -x "$EXE" ]; then
  echo "workbench.sh: the workbench program (korviewer) was not built in $BUILD_DIR." >&2
  exit 1
fi
if [ ! -f "$PARAMS" ]; then
  echo "workbench.sh: the default parameter file $PARAMS is missing." >&2
  exit 1
fi
export TELV_PLUGIN_PATH="$BUILD_DIR/lib${TELV_PLUGIN_PATH:+:$TELV_PLUGIN_PATH}"
export TELVDIR="$BUILD_DIR"
export QT_XCB_GL_INTEGRATION="${QT_XCB_GL_INTEGRATION:-xcb_glx}"

if [ -n "${DISPLAY:-}" ] && [ "${WORKBENCH_HEADLESS:-0}" != "1" ]; then
  exec "$EXE" "$PARAMS" "$BUILD_DIR"
fi

# Headless: the default file with the driver daemon in front.
SHOT="${WORKBENCH_SCREENSHOT:-$BUILD_DIR/workbench-screenshot}"
SHOT="${SHOT%.png}"
RUN_DIR=$(mktemp -d /tmp/workbench-XXXXXX)
python3 - "$PARAMS" "$RUN_DIR/params.xml" "$RUN_DIR/trace.txt" "$SHOT" <<'PY'
import os, sys
from xml.sax.saxutils import escape
# The workbench reads the file's strings as bytes: each path goes in as the
# bytes of its name (one iso-8859-1 character each), '&' and '<' escaped.
src, dst = sys.argv[1:3]
trace, shot = (escape(os.fsencode(a).decode("iso-8859-1")) for a in sys.argv[3:5])
text = open(src, encoding="iso-8859-1").read()
anchor = '<vector id="daemon plugins">'
driver = ('\n    <map><string id="plugin">wigpak_shell_testplugins::Driver</string>'
          '<string id="trace">%s</string><string id="via">menu</string>'
          '<string id="screenshot">%s</string><long id="timeout ms">60000</long></map>' % (trace, shot))
if anchor not in text:
    sys.exit("workbench.sh: no daemon plugins in the default parameter file")
open(dst, "w", encoding="iso-8859-1").write(text.replace(anchor, anchor + driver, 1))
PY
export LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb
export XDG_DATA_HOME="$RUN_DIR/data"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" "$EXE" "$RUN_DIR/params.xml" "$BUILD_DIR" >"$RUN_DIR/stdout.txt" 2>"$RUN_DIR/stderr.txt" || status=$?
if [ "$status" -ne 0 ] || [ ! -f "$SHOT-view.png" ] || ! grep -q "^ACTIVE_VIEW" "$RUN_DIR/trace.txt"; then
  echo "workbench.sh: the headless run failed (exit $status); see $RUN_DIR" >&2
  tail -n 20 "$RUN_DIR/stderr.txt" >&2 || true
  exit 1
fi
echo "workbench.sh: made a test image through the File menu; screenshot of the main window: $SHOT-view.png"
rm -rf "$RUN_DIR"
