#!/bin/bash
# A driver installer or setup program inside a stand-in driver package: the stand-in installer
# does the work under this file's name. The content never changes, so one trusted hash signs it.
programs="${WINSIM_PROGRAMS:-$(dirname "$(readlink -f "/proc/$PPID/exe")")}"
exec -a "$0" "$programs/fake-installer" "$@"
