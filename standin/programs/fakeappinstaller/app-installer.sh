#!/bin/bash
# An application installer as the stand-in download host hands it out ("<app>-setup.exe"). The stand-in
# application installer, built beside the programs, does the work under this file's name; this wrapper never
# changes, so one trusted hash signs every copy of it.
programs="${WINSIM_PROGRAMS:-$(dirname "$(readlink -f "/proc/$PPID/exe")")}"
exec -a "$0" "$programs/fake-app-installer" "$@"
