#!/bin/sh
# Installs what building and testing need, when it is missing: the base
# packages of scripts/packages, and for each argument the packages of that
# purpose there, or the package of that name.
# Usage: scripts/setup.sh [purpose or Debian package...]
# With SETUP_DRY_RUN set it only names the packages it would make sure of,
# installed or not.
set -e
list="$(dirname "$0")/packages"
purpose() { sed -n "s/^$1: *//p" "$list"; }
want=$(purpose base)
for arg in "$@"; do
  line=$(purpose "$arg")
  want="$want ${line:-$arg}"
done
if [ -n "$SETUP_DRY_RUN" ]; then
  echo "would make sure of:" $want
  exit 0
fi
need=""
for p in $want; do
  dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
[ -z "$need" ] && exit 0
echo "installing:$need"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need >/dev/null
