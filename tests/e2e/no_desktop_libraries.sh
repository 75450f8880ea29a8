#!/bin/sh
# The headless program (`zorvane call`, `zorvane serve`) must load no GTK, WebKitGTK or
# JavaScriptCore library: they are most of the cost of starting it.
#   no_desktop_libraries.sh PATH/TO/zorvane
set -eu
libraries=$(ldd "$1")
count=$(printf '%s\n' "$libraries" | wc -l)
found=$(printf '%s\n' "$libraries" | grep -Ei 'gtk|gdk|webkit|javascriptcore' || true)
if [ -n "$found" ]; then
  echo "FAIL: $1 loads desktop libraries:"
  echo "$found"
  exit 1
fi
echo "ok - $1 loads $count shared libraries, none of GTK, WebKitGTK or JavaScriptCore"
