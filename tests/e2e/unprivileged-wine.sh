#!/usr/bin/env bash
# Prepares the user "pellmar-e2e", who has no privileges, and a Wine prefix of its own in
# DIRECTORY (made once, owned by that user), for the end-to-end tests of a program folder that
# the user running Wine cannot write: root, who runs the other tests, ignores file permissions.
# As root:
#   tests/e2e/unprivileged-wine.sh DIRECTORY
# Prints one line: uid gid name prefix home.
set -euo pipefail
directory=$1
user=pellmar-e2e
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Two checkouts may prepare at once: one creates the user.
(
  flock 9
  if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  fi
) 9>/tmp/pellmar-e2e-user.lock
uid=$(id -u "$user")
gid=$(id -g "$user")
mkdir -p "$directory/home"
chown "$uid:$gid" "$directory" "$directory/home"
# The prefix is made, and its wineserver started, by the user itself (Wine refuses a prefix
# that another user owns), with the same settings as the tests' own prefix.
setpriv --reuid="$uid" --regid="$gid" --clear-groups \
  env HOME="$directory/home" USER="$user" LOGNAME="$user" PELLMAR_WINEPREFIX="$directory/wineprefix" \
  bash -c ". '$root/tools/wine-env.sh'" >/dev/null 2>&1 </dev/null
echo "$uid $gid $user $directory/wineprefix $directory/home"
