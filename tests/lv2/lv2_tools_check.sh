#!/usr/bin/env bash
# The bundles as the LV2 tools see them: lv2_validate (sord_validate against the LV2
# vocabularies) finds no error, lv2ls lists both plug-ins, lv2info shows every port.
# Usage: lv2_tools_check.sh BUNDLE_DIR VELVANE_PORTS OSTREL_PORTS
set -euo pipefail
dir=$(cd "$1" && pwd)
velvane_ports=$2
ostrel_ports=$3
for tool in lv2_validate sord_validate lv2ls lv2info; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is not installed (Debian packages lv2-dev, sordi, lilv-utils)"
        exit 77
    fi
done
export LV2_PATH=$dir
base=https://example.org/machines/lv2
status=0
for bundle in Velvane Ostrel; do
    report=$(lv2_validate "$dir/$bundle.lv2"/*.ttl 2>&1)
    if ! grep -q "Found 0 errors" <<<"$report"; then
        echo "lv2_validate finds errors in $bundle.lv2:"
        echo "$report"
        status=1
    fi
done
listed=$(lv2ls)
for plugin in velvane ostrel; do
    if ! grep -qx "$base/$plugin" <<<"$listed"; then
        echo "lv2ls does not list $base/$plugin"
        status=1
    fi
done
check_ports() {
    local uri=$1 expected=$2 info ports
    info=$(lv2info "$uri")
    ports=$(grep -c '^	Port [0-9]*:$' <<<"$info" || true)
    if [[ $ports != "$expected" ]]; then
        echo "lv2info shows $ports ports of $uri, not $expected"
        status=1
    fi
    shift 2
    for symbol in "$@"; do
        if ! grep -q "Symbol: *$symbol\$" <<<"$info"; then
            echo "lv2info shows no port $symbol of $uri"
            status=1
        fi
    done
}
check_ports "$base/velvane" "$velvane_ports" midi_in out_left out_right latency osc1_wave \
    vcf_type arp_bpm finetune midi_channel note_start arp_tempo
check_ports "$base/ostrel" "$ostrel_ports" in_left in_right out_left out_right nofunction
if [[ $status == 0 ]]; then echo "both bundles validate; lv2ls and lv2info list every port"; fi
exit $status
