#!/usr/bin/env bash
# `sorvant --capture FILE` on the default machine writes a capture that tshark
# opens, with the interface of line 1 and no malformed frame. Skipped (77)
# where tshark is missing.
set -euo pipefail
sorvant=$1
config=$2
command -v tshark >/dev/null 2>&1 || exit 77
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sorvant" --config "$config" --capture "$dir/lines.pcapng" --virtual-clock --for 5 >/dev/null
tshark -r "$dir/lines.pcapng" >/dev/null 2>&1 || { echo "tshark cannot open the capture"; exit 1; }
faulty=$(tshark -r "$dir/lines.pcapng" -Y '_ws.malformed || _ws.expert.severity >= error' 2>/dev/null | wc -l)
interfaces=$(capinfos -I "$dir/lines.pcapng" 2>/dev/null | grep -c 'Name = line 1 (4711)' || true)
echo "$faulty faulty frames, $interfaces interfaces of line 1"
test "$faulty" -eq 0 && test "$interfaces" -eq 1
