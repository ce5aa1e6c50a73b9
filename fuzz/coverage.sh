#!/usr/bin/env bash
# Source coverage of each fuzz target over its corpus: replays the seeds (and any extra corpus
# folders given) through the target built with the fuzz-cov preset, and reports line, function
# and region coverage of the source files the target is named after.
#   cmake --preset fuzz-cov && cmake --build --preset fuzz-cov --target <targets>
#   fuzz/coverage.sh [-b build-dir] [-s seed-tree] [-x extra-corpus-root] [target...]
# A seed tree is another copy of the repository's fuzz/ folder (say, an earlier revision's:
# `git archive <rev> fuzz | tar -x -C <dir>`) whose seeds replace the committed ones. An extra
# corpus root holds one folder per target (as a campaign leaves them); its inputs are replayed
# after the seeds. Without targets, every target the build has is measured.
# Output: one line per target: name, lines covered/total (%), functions (%), regions (%).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$root/build-fuzz-cov
extra=
seedtree=
while getopts "b:s:x:" opt; do
  case $opt in
    b) build=$(cd "$OPTARG" && pwd) ;;
    s) seedtree=$(cd "$OPTARG" && pwd) ;;
    x) extra=$(cd "$OPTARG" && pwd) ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))

# The source files each target is named after (relative to the repository).
sources_of() {
  case $1 in
    conn_parser_fuzz) echo src/conn/conn_parser.cpp ;;
    conndaemon_pipe_stream_fuzz) echo src/conndaemon/connsvc_usb_queue.cpp src/conn/conn_parser.cpp ;;
    conndaemon_usb_message_fuzz) echo src/conndaemon/connsvc_usb_message.cpp src/conndaemon/connsvc_data*.cpp src/conndaemon/connsvc_usb_handshake.cpp ;;
    conndaemon_local_client_fuzz) echo src/conndaemon/connsvc_service.cpp src/conndaemon/connsvc_data*.cpp ;;
    conndaemon_handshake_fuzz) echo src/conndaemon/connsvc_usb_handshake.cpp ;;
    netlink_change_fuzz) echo src/connectivity/NetworkChangeWatcher.cpp src/connectivity/USBDevice.cpp ;;
    discovery_datagram_fuzz) echo src/connectivity/WLanMessage.cpp ;;
    pin_decode_fuzz) echo src/connectivity/PinCodeChecker.cpp ;;
    connlib_indication_fuzz) echo src/connlib/connlib_devicescan.cpp ;;
    connlib_response_fuzz) echo src/connlib/connlib_core.cpp src/connlib/connlib_connection.cpp src/connlib/connlib_handle.cpp src/connlib/connlib_service.cpp ;;
    idc_body_fuzz) echo src/deviceevents/IDCCommunicator.cpp src/deviceevents/IDCCommunicatorDispatch.cpp ;;
    idc_packet_fuzz) echo src/deviceevents/IDCMessage.cpp src/deviceevents/IDCMessageRegistration.cpp ;;
    tv_keyexchange_packet_fuzz) echo src/keyexchange/ClientQPCApi.cpp src/keyexchange/ServerQPCApi.cpp src/keyexchange/SecurityHandler.cpp src/keyexchange/QAkepCommon.cpp ;;
    tv_keyexchange_record_fuzz) echo src/keyexchange/QAkepCommon.cpp ;;
    tv_keyexchange_bignum_fuzz) echo src/keyexchange/qdrm/qdrm_bn.cpp src/keyexchange/qdrm/qdrm_pk.cpp src/keyexchange/qdrm/qdrm_rsa.cpp ;;
    mc_message_fuzz) echo src/mainchannel/MCMessage.cpp src/mainchannel/MCMessageRegistration.cpp src/mainchannel/MCConnectionMessages.cpp src/mainchannel/MCPhoneEventMessages.cpp src/mainchannel/MCAuthenticationMessages.cpp ;;
    mc_frame_fuzz) echo src/mainchannel/MCFrameCodec.cpp src/mainchannel/CryptoppUtil.cpp ;;
    mc_received_fuzz) echo src/mainchannel/MCCommunicatorReceived.cpp ;;
    mc_applist_fuzz) echo src/mainchannel/MCCommunicatorAppList.cpp ;;
    mc_pairing_crypto_fuzz) echo src/mainchannel/CryptoppUtil.cpp ;;
    fuzz_share_paths) echo src/screenshare/PTLSharePaths.cpp ;;
    fuzz_rtsp_message) echo src/stream/CRTSPSocket.cpp src/stream/RtspMessage.cpp ;;
    fuzz_rtp_rtcp) echo src/stream/RtpPacket.cpp src/stream/RtpStatistics.cpp src/stream/CRTPSocket.cpp ;;
    tv_streamdecode_framed_fuzz) echo src/stream/framed/FramedPacketReader.cpp src/stream/framed/FramedPacketHeader.cpp ;;
    tv_streamdecode_decoder_fuzz) echo src/stream/decode/StreamDecoder.cpp ;;
    tv_streamdecode_input_fuzz) echo src/stream/input/UIBCMessage.cpp src/stream/input/EventShareMessage.cpp ;;
    usb_simbus_host_frames_fuzz) echo src/platform/usb/SimBusProtocol.cpp ;;
    usb_simbus_bus_frames_fuzz) echo tools/phonesim/usb/BusWire.cpp ;;
    hotspot_credentials_fuzz) echo src/connectivity/InstanceHotspotManager.cpp ;;
    live_update_answer_fuzz) echo src/app/LiveUpdateCheck.cpp ;;
    favourites_file_fuzz) echo src/app/LoomWireFavourites.cpp src/app/UserDefaultUtil.cpp src/dashboard/FavouriteList.cpp ;;
    *) echo "" ;;
  esac
}

# Target, binary and seed folder, as the fuzz preset's smoke tests run them.
listing=$(ctest --test-dir "$build" -N -V -L fuzz 2>/dev/null | sed -n 's/.*Test command: .*fuzz-smoke.sh"* "*\([^" ]*\)"* "*[0-9]*"* "*\([^" ]*\)"*.*/\1 \2/p')
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tv-fuzz-cov.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
printf '%-32s %-22s %-18s %s\n' target lines functions regions
while read -r binary seeds; do
  name=$(basename "$binary")
  export name
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then
    continue
  fi
  files=$(sources_of "$name")
  if [ -z "$files" ] || [ ! -x "$binary" ]; then
    echo "$name: not built or no sources listed" >&2
    continue
  fi
  if [ -n "$seedtree" ]; then
    seeds=$seedtree/fuzz/${seeds#"$root"/fuzz/}
  fi
  dirs=("$seeds")
  if [ -n "$extra" ] && [ -d "$extra/$name" ]; then
    dirs+=("$extra/$name")
  fi
  rm -rf "$scratch/prof" "$scratch/xdg" && mkdir -p "$scratch/prof" "$scratch/xdg"
  # Every input is run once (-runs=0 replays the folders and stops); the code's own files go
  # into scratch folders, like every fuzz run's.
  (cd "$scratch" && TMPDIR="$scratch" XDG_DATA_HOME="$scratch/xdg" XDG_CONFIG_HOME="$scratch/xdg" XDG_CACHE_HOME="$scratch/xdg" \
    LLVM_PROFILE_FILE="$scratch/prof/%p.profraw" "$binary" -runs=0 -rss_limit_mb=4096 "${dirs[@]}" \
    >"$scratch/log" 2>&1) || { echo "$name: replay failed (see below)" >&2; tail -20 "$scratch/log" >&2; }
  llvm-profdata merge -sparse "$scratch"/prof/*.profraw -o "$scratch/merged.profdata"
  # The files are matched by their normalised path: a build through ccache with a base folder
  # records them relative to the build folder ("<build>/../src/..."), which a plain path filter
  # of llvm-cov never matches (it then reports every file of the binary).
  llvm-cov export "$binary" -instr-profile="$scratch/merged.profdata" -summary-only >"$scratch/summary.json"
  # shellcheck disable=SC2086 # the names are patterns, expanded against the repository
  (set -f && python3 - "$scratch/summary.json" "$root" $files) <<'PY'
import glob, json, os, sys
summary, root = sys.argv[1], sys.argv[2]
wanted = {os.path.normpath(p) for f in sys.argv[3:] for p in glob.glob(os.path.join(root, f))}
name = os.environ["name"]
totals = {"lines": [0, 0], "functions": [0, 0], "regions": [0, 0]}
for f in json.load(open(summary))["data"][0]["files"]:
    if os.path.normpath(f["filename"]) in wanted:
        for k in totals:
            totals[k][0] += f["summary"][k]["covered"]
            totals[k][1] += f["summary"][k]["count"]
cell = lambda k: "%d/%d (%.2f%%)" % (totals[k][0], totals[k][1], 100.0 * totals[k][0] / max(1, totals[k][1]))
print("%-32s %-22s %-18s %s" % (name, cell("lines"), cell("functions"), cell("regions")))
PY
done <<<"$listing"
