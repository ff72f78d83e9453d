#!/bin/sh
# Script-core benchmarks (load, interpreter loop, save points): see script_core.py.
exec python3 "$(dirname "$0")/script_core.py" "${1:-build}"
