#!/usr/bin/env bash
# The smoke wrapper after a run that stops on a finding: the target's exit handler never ran, so
# the target's own scratch folder is still there. Checks that the wrapper still leaves nothing
# behind in TMPDIR, keeps the reproducer and passes the failure on.
#   check-smoke-cleanup.sh <fuzz-smoke.sh>
set -euo pipefail
smoke=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/tmp" "$root/artifacts" "$root/seeds"
# Stands in for a target that crashes: what FuzzScratch and libFuzzer leave when a run dies.
cat >"$root/crashing-fuzzer" <<'FAKE'
#!/usr/bin/env bash
prefix=
for a in "$@"; do case $a in -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;; esac; done
mkdir -p "$(mktemp -d "${TMPDIR:-/tmp}/tv-fuzz-xdg.XXXXXX")/XDG_DATA_HOME/TorvaneVyn"
echo input >"${prefix}crash-0001"
exit 77
FAKE
chmod +x "$root/crashing-fuzzer"
status=0
TMPDIR="$root/tmp" FUZZ_ARTIFACT_DIR="$root/artifacts" "$smoke" "$root/crashing-fuzzer" 10 "$root/seeds" \
  >/dev/null 2>&1 || status=$?
fail=0
[ "$status" -eq 77 ] || { echo "the wrapper returned $status, not the target's 77"; fail=1; }
[ -e "$root/artifacts/crash-0001" ] || { echo "the reproducer was not kept"; fail=1; }
if [ -n "$(find "$root/tmp" -mindepth 1 -maxdepth 1)" ]; then
  echo "scratch left behind:"; find "$root/tmp" -maxdepth 3; fail=1
fi
[ $fail -eq 0 ] && echo "no scratch left, reproducer kept, failure passed on"
exit $fail
