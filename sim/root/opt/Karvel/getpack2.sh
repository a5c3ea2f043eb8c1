#!/bin/sh
# Software update of the user interface under remote service: the same
# stand-in as getpack.sh, logged under its own name.
GETPACK_NAME=$(basename "$0") exec "$(dirname "$0")/getpack.sh" "$@"
