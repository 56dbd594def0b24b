# Sourced by the tools that say how long their steps took.
now() { echo "${EPOCHREALTIME/[,.]/}"; }  # microseconds
seconds_since() { awk -v us=$(($(now) - $1)) 'BEGIN { printf "%.1f s", us / 1e6 }'; }  # START
