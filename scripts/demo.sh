#!/usr/bin/env bash
# The installer demo: builds what is missing, installs the simulated scanner driver for
# model m200 into a demo system directory, puts a firmware package into a demo folder and
# runs scanflash there (windows when a display is available, else the terminal).
#   bash scripts/demo.sh            answer the question yourself
#   VYM_UI=tty bash scripts/demo.sh force the terminal
# Everything lives under ./demo; delete it to start over.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh release

bin="$root/build/release/bin/scanflash"
driver="$root/build/release/lib/simdriver/driver.so"
if [ ! -x "$bin" ] || [ ! -f "$driver" ]; then
  echo "demo: $bin or $driver was not built (is the whole library on this branch?)" >&2
  exit 1
fi

demo="$root/demo"
system="$demo/system"
folder="$demo/folder"
appdata="$demo/appdata"
mkdir -p "$system/qelto/vym_m200/lib" "$folder" "$appdata"
cp "$driver" "$system/qelto/vym_m200/lib/driver.so"
rm -f "$folder"/*.fwpkg
# A 2 MiB package; the simulated scanner takes its time per MiB so the window can be seen.
head -c $((2 * 1024 * 1024)) /dev/urandom > "$folder/m200_fw_2.1.0.fwpkg"

if [ -z "${VYM_UI:-}" ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then ui=windows; else ui=terminal; fi
else
  ui="VYM_UI=$VYM_UI"
fi
echo "demo: running scanflash in $folder ($ui)"
echo

status=0
(
  cd "$folder"
  VYM_SYSTEMDIR="$system" VYM_APPDATADIR="$appdata" VYM_DEBUG="${VYM_DEBUG:-1}" \
    VYM_SIMDRIVER_DELAY="${VYM_SIMDRIVER_DELAY:-1500}" "$bin"
) || status=$?

log=$(find "$appdata" -name scanflash.log -printf '%T@ %p\n' 2>/dev/null | sort -n | tail -1 | cut -d' ' -f2-)
echo
echo "demo: scanflash ended with status $status (0 success, 1 failure, 2 cancelled)"
echo "demo: the log of this run is ${log:-not written}"
echo "demo: the simulated scanner's memory is $system/qelto/vym_m200/device"
echo "demo: try VYM_SIMDRIVER_REFUSE=downloadrun (or sessionbegin, ...) to see a failure"
