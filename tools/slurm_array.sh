#!/usr/bin/env bash
# Runs zorvel-cli as a real Slurm array job on this machine: installs Debian's
# slurm-wlm and munge when missing, starts munged, slurmctld and slurmd of
# its own (a single-node cluster, its files in a temporary folder, its own
# ports), submits an array of 4 tasks over a list of 40 generated pairs,
# waits, and checks that every output exists exactly once and is the same
# file a single-process run makes. Stops what it started and removes its
# folder. Needs root. Not part of ./test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

[ "$(id -u)" -eq 0 ] || { echo "slurm_array.sh needs root (it starts the Slurm daemons)" >&2; exit 1; }
ensure_packages "${BUILD_PACKAGES[@]}" slurm-wlm munge python3
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
configure_and_build build-slurm -DZORVEL_BUILD_TESTS=OFF -DZORVEL_BUILD_BENCH=OFF "${launcher[@]}" -- zorvel-cli >/dev/null
cli=$PWD/build-slurm/bin/zorvel-cli

tasks=4
pair_count=40
work=$(mktemp -d /tmp/zorvel-slurm.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# 40 pairs of small bitmaps of different sizes, and the list.
mkdir -p "$work/L" "$work/R"
python3 - "$work" "$pair_count" <<'PY'
import struct, sys, random
work, count = sys.argv[1], int(sys.argv[2])
def bmp(path, w, h, seed):
    rnd = random.Random(seed)
    stride = (w * 3 + 3) & ~3
    rows = b"".join(bytes(rnd.randrange(256) for _ in range(w * 3)) + b"\0" * (stride - w * 3) for _ in range(h))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    open(path, "wb").write(header + info + rows)
with open(f"{work}/pairs.tsv", "w") as lst:
    for i in range(count):
        w, h = 40 + i, 30 + i % 7
        bmp(f"{work}/L/scene{i:02d}_l.bmp", w, h, 2 * i)
        bmp(f"{work}/R/scene{i:02d}_r.bmp", w, h, 2 * i + 1)
        lst.write(f"{work}/L/scene{i:02d}_l.bmp\t{work}/R/scene{i:02d}_r.bmp\n")
PY
echo "generated $pair_count pairs in $work"

# munge with a key and a socket of its own.
mkdir -p -m 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --force --socket="$socket" --key-file="$work/munge/munge.key" --pid-file="$work/munge/munged.pid" \
    --log-file="$work/munge/munged.log" --seed-file="$work/munge/munged.seed"
for _ in $(seq 50); do [ -s "$work/munge/munged.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$work/munge/munged.pid")")
munge --socket="$socket" -n | unmunge --socket="$socket" >/dev/null || fail "munge does not work"
echo "munged: running (pid ${pids[-1]})"

# A single-node cluster on free ports.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
port2=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
node=$(hostname -s)
mkdir -p "$work/state" "$work/spool" "$work/logs"
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=zorvel
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$port2
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/logs/slurmctld.log
SlurmdLogFile=$work/logs/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
$(slurmd -C | head -n 1) NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=zorvel Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
slurmctld -D -f "$SLURM_CONF" >"$work/logs/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >"$work/logs/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do
    sinfo -h -o %t 2>/dev/null | grep -qE '^(idle|mix|alloc)' && break
    sleep 0.2
done
sinfo -h -o %t | grep -qE '^(idle|mix|alloc)' ||
    fail "the node did not come up: $(sinfo 2>&1; tail -5 "$work/logs/slurmctld.log" "$work/logs/slurmd.log" 2>&1)"
echo "slurmctld and slurmd: running, node $node $(sinfo -h -o '%t, %c CPUs')"

# The array job: each task takes its shard from SLURM_ARRAY_TASK_ID.
mkdir -p "$work/out"
cat >"$work/job.sh" <<JOB
#!/bin/sh
#SBATCH --job-name=zorvel
#SBATCH --array=0-$((tasks - 1))
#SBATCH --cpus-per-task=1
#SBATCH --output=$work/logs/task-%a.log
exec "$cli" --pairs "$work/pairs.tsv" --out-dir "$work/out" --skip-existing --report "$work/report.jsonl" -j 1
JOB
job=$(sbatch --parsable "$work/job.sh") || fail "sbatch refused the job"
echo "submitted array job $job ($tasks tasks)"
for _ in $(seq 600); do
    [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
    sleep 0.5
done
[ -z "$(squeue -h -j "$job")" ] || fail "the job did not finish: $(squeue -j "$job")"

for ((task = 0; task < tasks; task++)); do
    log=$work/logs/task-$task.log
    [ -f "$log" ] || fail "task $task left no log"
    echo "task $task: $(tr '\n' ' ' <"$log")"
    grep -q "(from SLURM_ARRAY_TASK_ID)" "$log" || fail "task $task did not take its shard from Slurm"
done

# Every output once, each the same as one process making all the pairs.
"$cli" --pairs "$work/pairs.tsv" --out-dir "$work/reference" -q
made=$(find "$work/out" -name '*.bmp' | wc -l)
[ "$made" -eq "$pair_count" ] || fail "$made outputs, not $pair_count"
lines=$(wc -l <"$work/report.jsonl")
oks=$(grep -c '"status":"ok"' "$work/report.jsonl" || true)
distinct=$(grep -o '"output":"[^"]*"' "$work/report.jsonl" | sort -u | wc -l)
[ "$lines" -eq "$pair_count" ] && [ "$oks" -eq "$pair_count" ] && [ "$distinct" -eq "$pair_count" ] ||
    fail "report: $lines lines, $oks ok, $distinct outputs; expected $pair_count of each"
for reference in "$work"/reference/*.bmp; do
    cmp -s "$reference" "$work/out/$(basename "$reference")" || fail "$(basename "$reference") differs"
done
echo "checked: $made outputs for $pair_count pairs, each made exactly once (report: $lines lines, all ok," \
    "$distinct distinct outputs), every one byte for byte as a single-process run makes it"
echo "slurm array check passed"
