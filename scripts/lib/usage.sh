# The command line of the scripts (sourced): each script defines `usage`,
# which prints its help.

# refuse_usage WHY: says WHY on standard error, in one line that points to
# the help, and ends the script with status 2.
refuse_usage() {
  printf '%s: %s (see %s --help)\n' "$0" "$1" "$0" >&2
  exit 2
}

# check_jobs: refuses a JOBS (how many compilations run at once) that is
# set but is no positive number.
check_jobs() {
  [[ -z ${JOBS+set} || $JOBS =~ ^[1-9][0-9]*$ ]] || refuse_usage "JOBS must be a positive number, not '$JOBS'"
}
