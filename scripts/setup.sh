#!/bin/sh
# Installs what building and testing need, when it is missing.
# Usage: scripts/setup.sh [extra Debian packages...]
# With SETUP_DRY_RUN set it only names the packages it was asked to make
# sure of, installed or not.
set -e
if [ -n "$SETUP_DRY_RUN" ]; then
  echo "would make sure of: cmake ninja-build g++ libgtest-dev $*"
  exit 0
fi
need=""
for p in cmake ninja-build g++ libgtest-dev "$@"; do
  dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
[ -z "$need" ] && exit 0
echo "installing:$need"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need >/dev/null
