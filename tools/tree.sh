# Sourced by tools/run.sh and tools/test.sh: the one build tree both use, so
# that what the run builds (the client, the recorder simulator and what they
# link) is built once, and the tests' first build adds only the tests and
# the benchmarks.
top="${top:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
main_build="$top/build"
# The benchmarks are built too, and ctest runs each one's short mode (the
# tests labelled `bench`): a change that breaks one shows here. Optimised,
# with debug information for a failing test's stack; the same options for
# the run, since another build type would compile every file again.
main_opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIENTK5_TESTS=ON -DCLIENTK5_BENCH=ON)

# Without a login session (root at a console, a container) there is no
# runtime folder, and every Qt program (the build's skin generator, the
# client, the tests) warns that it makes one of its own: they get a private
# one (mode 0700, as Qt asks) beside the build, before the build.
runtime_dir_beside() {
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$1/runtime-$(id -u)"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 0700 "$XDG_RUNTIME_DIR"
  fi
}
