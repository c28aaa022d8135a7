#!/bin/sh
# Installs what building and testing need, when it is missing.
# Usage: scripts/setup.sh [extra Debian packages...]
# With SETUP_DRY_RUN set it only says what it would install.
set -e
need=""
for p in cmake ninja-build g++ libgtest-dev "$@"; do
  dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
[ -z "$need" ] && exit 0
if [ -n "$SETUP_DRY_RUN" ]; then
  echo "would install:$need"
  exit 0
fi
echo "installing:$need"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need >/dev/null
