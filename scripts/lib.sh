# Shared by the scripts (setup, test, fuzz, tsan) and bench/run: source it, don't run it.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Building the module needs a C++ compiler and zlib's headers from Debian: pip brings the
# rest of the build into its isolated build environment (scikit-build-core,
# and cmake and ninja from PyPI when the system has none).
BUILD_PACKAGES=(g++ zlib1g-dev)
# The tests add CMake and make for the C++ builds, GoogleTest and Google
# Benchmark, clang with libFuzzer and its sanitizer runtimes for the fuzzers,
# and clang-format for the formatting check.
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" make cmake libgtest-dev libbenchmark-dev clang libclang-rt-14-dev clang-format)

# The machine is shared: two build jobs at most (pip's build honours this too).
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
export PIP_DISABLE_PIP_VERSION_CHECK=1

# Prints a section header; on exit, prints how long each section took and,
# on a failing exit, names the section that failed.
SECTION_TIMES=()
section() {
  end_section
  CURRENT_SECTION=$*
  SECTION_STARTED=$SECONDS
  printf '\n===== %s =====\n' "$*"
}
end_section() {
  [[ -n ${CURRENT_SECTION:-} ]] || return 0
  SECTION_TIMES+=("$(printf '%6d s  %s' $((SECONDS - SECTION_STARTED)) "$CURRENT_SECTION")")
}
on_exit() {
  local rc=$1
  end_section
  if ((${#SECTION_TIMES[@]} > 1)); then
    printf '\n===== Time per section (%s) =====\n' "$(basename "$0")"
    printf '%s\n' "${SECTION_TIMES[@]}"
    printf '%6d s  in all\n' "$SECONDS"
  fi
  ((rc == 0)) || echo "FAILED (exit $rc) in: ${CURRENT_SECTION:-start-up}" >&2
}
trap 'on_exit $?' EXIT

# Installs those of the given Debian packages that are missing; runs apt only
# if one is missing.
install_debian_packages() {
  local pkg missing=()
  for pkg in "$@"; do
    [[ $(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null) == "install ok installed" ]] || missing+=("$pkg")
  done
  if ((${#missing[@]} == 0)); then
    echo "Already installed: $*"
    return
  fi
  local sudo=()
  ((EUID == 0)) || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# Creates the venv DIR for the given interpreter, again if it was made from
# another one or can no longer run; keeps it otherwise.
ensure_venv() {
  local python=$1 venv=$2 prefix
  prefix=$("$python" -c 'import sys; print(sys.prefix)')
  if [[ $("$venv/bin/python" -c 'import sys; print(sys.base_prefix)' 2>/dev/null) != "$prefix" ]]; then
    echo "Creating $venv from $python"
    "$python" -m venv --clear "$venv"
  fi
}

# Makes the venv PREFIX-3.N for the given interpreter (ensure_venv), then
# installs this tree into it, with the optional extras given as a third
# argument (e.g. "test"). Sets VENV to its path. The set-up makes the user's
# $ROOT/.venv-3.N; the tests keep their tools in $ROOT/build/venv-test-3.N.
make_venv() {
  local python=$1 prefix=$2 extras=${3:+[$3]}
  VENV=$prefix-$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  ensure_venv "$python" "$VENV"
  # pip always rebuilds and reinstalls a local directory, so this picks up the current tree.
  "$VENV/bin/python" -m pip install --progress-bar off "$ROOT$extras"
}
