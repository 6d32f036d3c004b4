# Sourced by the scripts that take -j N (fuzz.sh, valgrind.sh).
# parse_jobs ARGS...: $jobs from -j N, -jN, --jobs N or --jobs=N anywhere in
# ARGS (default: $VESTRIK_JOBS, else every core), the other arguments in
# order in the array $rest. A count that is not a whole number from 1 up ends
# the script with status 2.
parse_jobs() {
  jobs=${VESTRIK_JOBS:-$(nproc)}
  rest=()
  while [ $# -gt 0 ]; do
    case "$1" in
      -j | --jobs)
        [ $# -ge 2 ] || { echo "$(basename "$0"): $1 needs a number of parallel jobs, as in $1 4" >&2; exit 2; }
        jobs=$2
        shift ;;
      -j?*) jobs=${1#-j} ;;
      --jobs=*) jobs=${1#--jobs=} ;;
      *) rest+=("$1") ;;
    esac
    shift
  done
  if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "$(basename "$0"): -j takes a number of parallel jobs from 1 up, not \"$jobs\"" >&2
    exit 2
  fi
}
