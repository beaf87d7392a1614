#!/usr/bin/env bash
# drimblesig-mail under injected faults: strace -f makes a read, pread,
# lseek, close, openat, mmap or clone fail at a spread of points, in the main
# process and its spawner and workers alike, on a run over an mbox of several
# jobs, the same gzipped, a Maildir and a single message. Each run must give
# the blocks of the run without faults with status 0, or status 2 with a
# message that names the file or mail of every block it lacks; never other
# blocks with status 0 or 1, a block lost without a word, a signal or a hang.
# Faults on input files are injected on the files alone (strace -P), so that
# they count from the first call; mmap counts from the first call after the
# dynamic loader's. lseek and mmap go by the names of every target
# (_llseek, mmap2).
# DRIMBLESIG_MAIL_PROGRAM: the program (default: drimblesig-mail beside
# DRIMBLESIG_PROGRAM, or a plain build in build-fuzz-plain).
set -euo pipefail

# shellcheck source=fuzz/lib.sh
source "$(dirname "$0")/lib.sh"
plain_program
mail=${DRIMBLESIG_MAIL_PROGRAM:-$(dirname "$program")/drimblesig-mail}
if [ ! -x "$mail" ]; then
  cmake --build "$root/build-fuzz-plain" -j "$(nproc)" --target drimblesig-mail
  mail=$root/build-fuzz-plain/drimblesig-mail
fi
if ! command -v strace > /dev/null; then
  echo "strace is not installed; skipped"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The inputs: blocks as they stand, quoted-printable and base64.
printf 'fault sweep\n' | "$program" --nopad > block
head=$'From: Ann <ann@example.org>\nSubject: sweep'
for n in $(seq 1 700); do
  printf 'From ann@example.org Mon Jan  1 00:00:00 2024\n%s\n' "$head"
  case $((n % 100)) in
    7) printf '\n'; cat block ;;
    8) printf 'Content-Transfer-Encoding: base64\n\n'; base64 < block ;;
    9) printf 'Content-Transfer-Encoding: quoted-printable\n\n'; sed 's/=/=3D/g' block ;;
    *) printf '\nprose of mail %d, with nothing in it that could be a block\n' "$n" ;;
  esac
  printf '\n'
done > box.mbox
gzip -c box.mbox > box.mbox.gz
mkdir -p Maildir/cur Maildir/new Maildir/tmp
for n in 1 2 3 4 5; do { printf '%s\n\n' "$head"; cat block; } > "Maildir/cur/$n.eml"; done
{ printf '%s\n\n' "$head"; cat block; } > one.eml
inputs=(box.mbox box.mbox.gz Maildir one.eml)
paths=(box.mbox box.mbox.gz Maildir/cur/{1,2,3,4,5}.eml one.eml)
on_inputs=()
for path in "${paths[@]}"; do on_inputs+=(-P "$path"); done

"$mail" --no-progress --json -j2 "${inputs[@]}" > reference
found=$(grep -c . reference)
[ "$found" -eq 48 ] || { echo "the run without faults gives $found blocks, not 48"; exit 1; }

# The mmap calls of the main process before its first own call.
loader_mmaps() {
  strace -qq -o trace "$mail" --help > /dev/null
  awk '/^fcntl(64)?\(0, F_GETFD/ { exit } /^mmap2?\(/ { n++ } END { print n + 0 }' trace
}

# Every block of the reference is in the output, or a message names its
# file, or its mail; each message begins with the program's name, argv[0].
accounted() {
  python3 - reference out err "$mail" "${inputs[@]}" << 'CHECK'
import json, sys

def blocks(path):
    found = []
    for line in open(path, encoding="utf-8", errors="replace"):
        try:
            entry = json.loads(line)
        except ValueError:
            continue
        found.append((entry["source"], entry["mail"]))
    return found

name = sys.argv[4]
said = [line for line in open(sys.argv[3], errors="replace") if line.startswith(f"{name}: ")]

def named(source, mail):
    whole, one = f"{name}: {source}: ", f"{name}: {source}: mail {mail}: "
    return any(line.startswith(one) or (line.startswith(whole) and
                                        not line.startswith(whole + "mail ")) for line in said)

# A run that stops says so once, at the first mail it could not read (or
# the file of one message): that mail and all that come after it, in the
# order of the reference and of the inputs, are named by it.
inputs = sys.argv[5:]

def given(source):
    return next((i for i, path in enumerate(inputs)
                 if source == path or source.startswith(path + "/")), len(inputs))

stops = []
for line in said:
    if "nor the mails after it" not in line:
        continue
    source, _, rest = line[len(name) + 2:].partition(": ")
    number = rest[len("mail "):].split(":", 1)[0] if rest.startswith("mail ") else "0"
    stops.append((source, int(number) if number.isdigit() else 0))

out = set(blocks(sys.argv[2]))
lost, stopped = [], False
for source, mail in blocks(sys.argv[1]):
    stopped = stopped or any((source == at and mail >= number) or given(source) > given(at)
                             for at, number in stops)
    if (source, mail) not in out and not stopped and not named(source, mail):
        lost.append((source, mail))
sys.exit(1 if lost or not said else 0)
CHECK
}

runs=0
failed=0
errors=0
# sweep NAME STRACE-OPTIONS...: one run, judged.
sweep() {
  local name=$1 status=0
  shift
  runs=$((runs + 1))
  timeout -s KILL 60 strace -f -qq -o /dev/null "$@" "$mail" --no-progress --json -j2 \
    "${inputs[@]}" > out 2> err || status=$?
  local verdict=""
  if [ "$status" -eq 137 ]; then
    verdict="a hang (killed after 60 s)"
  elif [ "$status" -gt 128 ]; then
    verdict="ended by signal $((status - 128))"
  elif [ "$status" -le 1 ] && ! cmp -s out reference; then
    verdict="status $status with other blocks"
  elif [ "$status" -eq 2 ] && ! accounted; then
    verdict="status 2, and a block lost without a word of its file or mail"
  elif [ "$status" -gt 2 ]; then
    verdict="status $status"
  fi
  if [ -n "$verdict" ]; then
    failed=$((failed + 1))
    echo "mail fault $name: $verdict"
    head -n 5 err
  elif [ "$status" -eq 2 ]; then
    errors=$((errors + 1))
  fi
}

points=(1 2 3 4 5 6 8 11 16 23 32 45 64 90 128)
for point in "${points[@]}"; do
  sweep "read $point" "${on_inputs[@]}" -e inject=read:error=EIO:when="$point"
  sweep "pread64 $point" "${on_inputs[@]}" -e inject=pread64:error=EIO:when="$point"
  sweep "lseek $point" "${on_inputs[@]}" -e inject=/lseek:error=ESPIPE:when="$point"
  sweep "close $point" "${on_inputs[@]}" -e inject=close:error=EIO:when="$point"
  sweep "openat $point" "${on_inputs[@]}" -e inject=openat:error=EMFILE:when="$point"
done
# The workers map little (they are forked, and malloc takes most from brk):
# these are the main process's threads and buffers.
mmaps=$(loader_mmaps)
for point in 1 2 3 4 5 6; do
  sweep "mmap $((mmaps + point))" -e inject=/^mmap:error=ENOMEM:when=$((mmaps + point))
done
for point in 1 2 3 4 5 6 7 8 9 10; do
  sweep "clone $point" -e inject=clone:error=EAGAIN:when="$point"
  sweep "clone3 $point" -e inject=clone3:error=EAGAIN:when="$point"
done
echo "mail fault sweep: $runs runs: $((runs - failed - errors)) gave the same blocks," \
  "$errors status 2 and a message, $failed failed"
[ "$failed" -eq 0 ]
