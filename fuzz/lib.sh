# shellcheck shell=bash
# Shared by the fuzz scripts: the builds they make and one bounded fuzzing
# run. Source it; it sets root to the source tree.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
generator=()
if command -v ninja > /dev/null; then generator=(-G Ninja); fi

# configure DIR CMAKE-ARGS...: quiet unless it fails.
configure() {
  local dir=$1 log
  shift
  log=$(cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@") ||
    { printf '%s\n' "$log"; return 1; }
}

# build_fuzz_targets DIR NAME...: the clang build of the NAME_fuzz targets,
# with the C++ library's bounds checks.
build_fuzz_targets() {
  local dir=$1
  shift
  configure "$dir" -DCMAKE_CXX_COMPILER=clang++ -DDRIMBLESIG_FUZZ=ON -DDRIMBLESIG_TESTS=OFF \
    -DDRIMBLESIG_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-D_GLIBCXX_ASSERTIONS ${FUZZ_CXX_FLAGS:-}"
  cmake --build "$dir" -j "$(nproc)" --target "${@/%/_fuzz}"
}

# Sets program to DRIMBLESIG_PROGRAM or else to a plain build of the program
# in build-fuzz-plain, brought up to date here.
plain_program() {
  program=${DRIMBLESIG_PROGRAM:-}
  if [ -n "$program" ]; then return 0; fi
  configure "$root/build-fuzz-plain" -DDRIMBLESIG_TESTS=OFF
  cmake --build "$root/build-fuzz-plain" -j "$(nproc)" --target drimblesig
  program=$root/build-fuzz-plain/drimblesig
}

# fuzz_target NAME DIR SECONDS ARTIFACT-PREFIX LOG CORPUS...: runs DIR's
# NAME_fuzz for SECONDS; new inputs go to the first corpus directory.
fuzz_target() {
  local name=$1 dir=$2 seconds=$3 artifacts=$4 log=$5 max_len=4096
  shift 5
  if [ "$name" = decode ]; then max_len=8192; fi # room for lines beyond 2048 characters
  if [ "$name" = mail ]; then max_len=16384; fi # room for a few mails of some parts
  "$dir/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$artifacts" "$@" > "$log" 2>&1
}

# The number of inputs that a fuzzing run's log says it ran.
executions() { sed -n 's/^stat::number_of_executed_units: *//p' "$1"; }
