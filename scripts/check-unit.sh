#!/usr/bin/env bash
# systemd-analyze verify on an instance of the player's unit template: its keys, the ExecStart
# binary and the manual page it names. Arguments: the configured unit, the v24 to run, v24.1.
set -euo pipefail
unit=$1 v24=$2 manpage=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/man/man1"
cp "$manpage" "$scratch/man/man1/v24.1"
installed=$(sed -n 's|^ExecStart=\(.*\)/v24 serve.*|\1/v24|p' "$unit")
[ -n "$installed" ] || { echo "kadenzo-player@.service: keine ExecStart-Zeile mit v24 serve" >&2; exit 1; }
sed "s|$installed|$v24|" "$unit" >"$scratch/kadenzo-player@.service"
for key in Type=notify WatchdogSec= Restart=on-failure DynamicUser=yes SupplementaryGroups=dialout \
    StateDirectory= LimitRTPRIO=; do
    grep -q "^$key" "$unit" || { echo "kadenzo-player@.service: $key fehlt" >&2; exit 1; }
done
MANPATH="$scratch/man" systemd-analyze verify "$scratch/kadenzo-player@check.service"
echo "kadenzo-player@check.service: systemd-analyze verify ohne Befund"
