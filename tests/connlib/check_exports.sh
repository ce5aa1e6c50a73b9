#!/bin/sh
# Fails unless the library defines exactly the fifteen exported functions.
set -eu
lib="$1"
expected="ConnlibCleanup
ConnlibConnectionClose
ConnlibConnectionGetClientIpAddr
ConnlibConnectionGetClientPort
ConnlibConnectionGetIpAddr
ConnlibConnectionGetPort
ConnlibConnectionOpen
ConnlibDeviceClose
ConnlibDeviceOpen
ConnlibGetDeviceList
ConnlibGetDeviceListFree
ConnlibStackClose
ConnlibStackOpen
ConnlibStackRegisterNotification
ConnlibStartup"
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols differ:"
    echo "$actual"
    exit 1
fi
echo "15 exports"
