#!/bin/sh
# The headless program (`zorvane call`, `zorvane serve`) must load no GTK, WebKitGTK or
# JavaScriptCore library: they are most of the cost of starting it. Nor, at start, libcurl
# (and the TLS, Kerberos, LDAP... libraries it brings) or GIO and GLib: those are loaded on
# first use (src/platform/curl_on_demand.cpp, gio_on_demand.cpp).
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
on_demand=$(printf '%s\n' "$libraries" | grep -Ei 'libcurl|libgio|libgobject|libglib' || true)
if [ -n "$on_demand" ]; then
  echo "FAIL: $1 loads at start libraries it should load on first use:"
  echo "$on_demand"
  exit 1
fi
echo "ok - $1 loads $count shared libraries, none of GTK, WebKitGTK, JavaScriptCore, libcurl or GIO"
