#!/usr/bin/python3
"""A BitTorrent client (libtorrent) for a torrent known by its info-hash only, on loopback.

Usage: bt_client.py INFO_HASH_HEX TRACKER_URL|- ID_TAIL [PEER_IP:PORT ...]
Prints one JSON object a line, about twice a second: its listen port, whether the tracker
answered, and its peers (address, id, pieces they said they have, whether connected). Ends
when stdin closes.
"""
import json
import select
import sys
import time

try:
    import libtorrent as lt
except ImportError:
    print(json.dumps({"error": "python3-libtorrent is not installed"}), flush=True)
    sys.exit(3)


def main():
    info_hash = bytes.fromhex(sys.argv[1])
    tracker = sys.argv[2]
    tail = sys.argv[3]
    peers = [p.rsplit(":", 1) for p in sys.argv[4:]]
    settings = {
        "listen_interfaces": "127.0.0.1:0",
        "enable_dht": False, "enable_lsd": False, "enable_upnp": False, "enable_natpmp": False,
        # A fixed id that no echo of it (last byte 0x51) can make look like our own.
        "peer_fingerprint": ("-LT2080-" + tail + "000000000000")[:20],
        "alert_mask": lt.alert.category_t.all_categories,
        "allow_multiple_connections_per_ip": True,
        "announce_to_all_trackers": True,
        "enable_outgoing_utp": False, "enable_incoming_utp": False,
    }
    ses = lt.session(settings)
    atp = lt.add_torrent_params()
    atp.info_hashes = lt.info_hash_t(lt.sha1_hash(info_hash))
    if tracker != "-":
        atp.trackers = [tracker]
    atp.save_path = "/tmp"
    handle = ses.add_torrent(atp)
    for ip, port in peers:
        handle.connect_peer((ip, int(port)))
    tracker_ok = False
    log = []
    while True:
        r, _, _ = select.select([sys.stdin], [], [], 0.5)
        if r and not sys.stdin.buffer.read1(4096):
            break
        for a in ses.pop_alerts():
            if isinstance(a, lt.tracker_reply_alert):
                tracker_ok = True
            if isinstance(a, (lt.peer_disconnected_alert, lt.peer_error_alert, lt.tracker_error_alert,
                              lt.tracker_reply_alert, lt.peer_connect_alert, lt.incoming_connection_alert)):
                log.append(a.message()[:200])
        out = []
        for p in handle.get_peer_info():
            out.append({
                "ip": p.ip[0], "port": p.ip[1], "pid": bytes(p.pid.to_bytes()).hex(),
                "pieces": sum(1 for b in p.pieces if b), "bits": len(p.pieces),
                "connecting": bool(p.flags & p.connecting), "handshake": bool(p.flags & p.handshake),
            })
        print(json.dumps({"t": time.time(), "port": ses.listen_port(), "tracker": tracker_ok,
                          "peers": out, "log": log[-20:]}), flush=True)


if __name__ == "__main__":
    main()
