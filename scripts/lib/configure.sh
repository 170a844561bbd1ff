# The configuration of the build folder `build`, shared by scripts/run and
# scripts/test (sourced by both, from the project's root): the same CMake
# cache variables in the same folder, so that either script builds on what
# the other built and rebuilds nothing already built.

# Debug information as line tables only (-g1): sanitizer reports and
# backtraces still name file and line, and the builds compile in about two
# thirds of the time full debug information takes. Configure a build folder
# of your own for full debug information.
line_tables_only=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
                  -DCMAKE_C_FLAGS_DEBUG="-g1" -DCMAKE_CXX_FLAGS_DEBUG="-g1")

# configure_build FOLDER [CMAKE ARGUMENT]...: configures FOLDER for Ninja
# with the line-tables-only flags and the arguments given, printing only
# CMake's warnings and errors.
configure_build() {
  local folder=$1
  shift
  cmake -S . -B "$folder" -G Ninja "${line_tables_only[@]}" "$@" >/dev/null
}
