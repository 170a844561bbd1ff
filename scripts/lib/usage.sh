# The command line of the scripts (sourced): each script defines `usage`,
# which prints its help.

# refuse_usage WHY: says WHY, then the help, on standard error, and ends
# the script with status 2.
refuse_usage() {
  printf '%s: %s\n' "$0" "$1" >&2
  usage >&2
  exit 2
}
