#!/usr/bin/env python3
"""A hostile neighbour on the clocks' LAN: unsolicited search replies.

Sends clock search replies to the tool's clock port, nobody having asked,
from many source addresses that no clock has, each under a serial of its
own. Every --new-every seconds a further address joins the senders; between
those, the addresses already used repeat their replies, --rate datagrams a
second in all. It runs for --seconds, or until SIGTERM or SIGINT.

  forge.py --to 10.213.0.1 --from 10.213.100.1 [--port 7000] [--rate 40]
           [--new-every 1.2] [--first-burst 0] [--seconds 30] [--serial PHANTOM]

The replies leave through a raw socket with the chosen source address
(root, or CAP_NET_RAW): run it inside a namespace of the test LAN, never on
the machine's own interfaces. On exit it prints how many replies it sent and
from how many addresses.
"""

import argparse
import ipaddress
import os
import signal
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from csim.frame import FLAGS_REPLY, build_frame  # noqa: E402
from csim.payloads import encode_search_reply  # noqa: E402


def ip_checksum(header: bytes) -> int:
    total = sum(struct.unpack(f">{len(header) // 2}H", header))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def udp_datagram(source: str, destination: str, port: int, payload: bytes) -> bytes:
    """IPv4 header and UDP header around `payload`; the UDP checksum is left
    out (0), as IPv4 allows."""
    udp = struct.pack(">HHHH", port, port, 8 + len(payload), 0) + payload
    header = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0x4000, 64, socket.IPPROTO_UDP, 0,
                         socket.inet_aton(source), socket.inet_aton(destination))
    header = header[:10] + struct.pack(">H", ip_checksum(header)) + header[12:]
    return header + udp


def search_reply(serial: str) -> bytes:
    identity = {"serial": serial, "firmwareMajor": 1, "firmwareMinor": 0, "searchWord": 0, "lastSyncTime": 0,
                "syncServerIp": "0.0.0.0", "reserved35": 0, "radio": 0}
    return build_frame(encode_search_reply(identity), flags=FLAGS_REPLY)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--to", required=True, help="the tool's address")
    parser.add_argument("--port", type=int, default=7000)
    parser.add_argument("--from", dest="first", required=True, help="the first forged source address")
    parser.add_argument("--rate", type=float, default=40.0, help="replies a second, in all")
    parser.add_argument("--new-every", type=float, default=1.2, help="seconds between new source addresses")
    parser.add_argument("--first-burst", type=int, default=0, help="new addresses used at once at the start")
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--serial", default="PHANTOM", help="serial prefix; a number follows")
    args = parser.parse_args()
    if args.rate <= 0 or args.new_every <= 0:
        parser.error("--rate and --new-every must be positive")

    stopping = False

    def stop(_signal, _frame):
        nonlocal stopping
        stopping = True

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    sender = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    first = ipaddress.IPv4Address(args.first)
    senders = max(1, args.first_burst)
    fresh = list(range(senders))
    sent = 0
    start = time.monotonic()
    next_new = start + args.new_every
    gap = 1.0 / args.rate
    while not stopping and time.monotonic() - start < args.seconds:
        if time.monotonic() >= next_new:
            fresh.append(senders)
            senders += 1
            next_new += args.new_every
        # A new address is heard as soon as it joins; between new ones the
        # others take turns.
        index = fresh.pop(0) if fresh else sent % senders
        source = str(first + index)
        serial = f"{args.serial}{index + 1:05d}"
        datagram = udp_datagram(source, args.to, args.port, search_reply(serial))
        sender.sendto(datagram, (args.to, 0))
        sent += 1
        time.sleep(max(0.0, start + sent * gap - time.monotonic()))
    print(f"forge: {sent} replies from {senders} addresses", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
