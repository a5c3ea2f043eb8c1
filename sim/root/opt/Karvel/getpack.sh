#!/bin/sh
# Software update of the user interface. Prints progress, one
# "QUEXERROR <n>" line per failure (the number from the eleventh character)
# and "ALLOK" on success. Controlled by $KARVEL_ROOT/sim/update.txt:
# "error N" lines become error lines, "allok" still ends with success after
# them, "silent" prints neither. Each run is appended to
# $KARVEL_ROOT/run/board.log.
ctl="${KARVEL_ROOT:-}/sim/update.txt"
name=${GETPACK_NAME:-$(basename "$0")}
mkdir -p "${KARVEL_ROOT:-}/run" && echo "$name" >> "${KARVEL_ROOT:-}/run/board.log"
echo "$name: fetching package"
errors=""
[ -r "$ctl" ] && errors=$(sed -n 's/^error[ \t]*//p' "$ctl")
for n in $errors; do
    echo "QUEXERROR $n"
done
[ -r "$ctl" ] && grep -q '^silent' "$ctl" && exit 0
if [ -z "$errors" ] || grep -q '^allok' "$ctl"; then
    echo "ALLOK"
fi
