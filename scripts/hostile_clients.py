#!/usr/bin/env python3
"""Hostile clients against a running TevoGate on 127.0.0.1.

After a warm-up round (not counted), each attack runs on every listening port (gate,
administration, fast file-transfer, business hall); after it a correct login (tevo-client as the gateway administrator) must
be served within --login-limit seconds and the gateway's resident memory must come back
within --rss-margin of where it was before the attack. One line of figures per attack
and port, then PASS or FAIL; the exit status is 0 only when every check passed.
"""

import argparse
import os
import random
import select
import socket
import struct
import subprocess
import sys
import time

HEADER_LEN = 17
LOGIN_BODY = 128


def header(pkg_size, plain_size=None, zip_flag=b"0"):
    """A 17-byte packet header: lengths big-endian, flag, eight blanks."""
    if plain_size is None:
        plain_size = pkg_size
    return struct.pack(">I", pkg_size & 0xFFFFFFFF) + zip_flag + struct.pack(">I", plain_size & 0xFFFFFFFF) + b" " * 8


def wrong_login_packet(user):
    """A well-formed login packet whose answer cannot be right."""
    record = user.encode().ljust(8)[:8] + os.urandom(16).hex().encode()
    record += b"TESTPDT1" + b"1.00.00"
    record = record.ljust(LOGIN_BODY - 2, b" ")
    return header(LOGIN_BODY) + b"E0" + record


def connect(port, timeout=5.0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    return s


def drain_until_closed(socks, limit):
    """Waits up to limit seconds for the gateway to close each socket; the number closed."""
    deadline = time.monotonic() + limit
    pending = list(socks)
    closed = 0
    while pending and time.monotonic() < deadline:
        ready, _, _ = select.select(pending, [], [], max(0.0, min(0.5, deadline - time.monotonic())))
        for s in ready:
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            if not data:
                closed += 1
                pending.remove(s)
                s.close()
    for s in pending:
        s.close()
    return closed


def send_quietly(s, data):
    try:
        s.sendall(data)
        return True
    except OSError:
        return False


def attack_random_bytes(port, count=200):
    socks = []
    for _ in range(count):
        try:
            s = connect(port)
        except OSError:
            continue
        send_quietly(s, os.urandom(random.randint(1, 4096)))
        socks.append(s)
    return "%d connections, %d closed by the gateway" % (len(socks), drain_until_closed(socks, 40))


def attack_lengths(port, sizes, body_bytes):
    socks = []
    for size in sizes:
        try:
            s = connect(port)
        except OSError:
            continue
        s.settimeout(0.5)
        try:
            s.recv(16)  # the challenge, where the port sends one
        except OSError:
            pass
        s.settimeout(5.0)
        send_quietly(s, header(size))
        chunk = os.urandom(65536)
        sent = 0
        while sent < body_bytes and send_quietly(s, chunk):
            sent += len(chunk)
        socks.append(s)
    return "%d connections, %d closed by the gateway" % (len(socks), drain_until_closed(socks, 40))


def attack_truncated_headers(port, count=100):
    socks = []
    for i in range(count):
        try:
            s = connect(port)
        except OSError:
            continue
        send_quietly(s, header(LOGIN_BODY)[: 1 + i % (HEADER_LEN - 1)])
        if i % 2 == 0:
            s.close()  # half of them go away at once, half stay silent
        else:
            socks.append(s)
    return "%d held silent, %d closed by the gateway" % (len(socks), drain_until_closed(socks, 45))


def attack_idle(ports, count, check_login):
    socks = []
    failed = 0
    for i in range(count):
        try:
            socks.append(connect(ports[i % len(ports)], timeout=2.0))
        except OSError:
            failed += 1
    # While they are all held open a real login must still be served.
    held_login = check_login()
    for s in socks:
        s.close()
    return "%d held (%d connects failed), login while held %.0f ms" % (len(socks), failed, held_login * 1000), held_login


def read_challenges(socks, limit=2.0):
    """Reads the 16-character challenge of each socket whose port sends one, all at once:
    ports that send nothing first cost limit seconds in all, not per connection."""
    deadline = time.monotonic() + limit
    pending = list(socks)
    while pending and time.monotonic() < deadline:
        ready, _, _ = select.select(pending, [], [], max(0.0, deadline - time.monotonic()))
        for s in ready:
            try:
                s.recv(16)
            except OSError:
                pass
            pending.remove(s)


def attack_wrong_passwords(port, user, count=200):
    socks = []
    for _ in range(count):
        try:
            socks.append(connect(port))
        except OSError:
            pass
    read_challenges(socks)
    for s in socks:
        send_quietly(s, wrong_login_packet(user))
    return "%d wrong logins, %d closed by the gateway" % (len(socks), drain_until_closed(socks, 40))


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pid", type=int, required=True, help="TevoGate's process id")
    ap.add_argument("--gate-port", type=int, required=True)
    ap.add_argument("--fast-port", type=int, required=True)
    ap.add_argument("--site", required=True)
    ap.add_argument("--admin-password", required=True)
    ap.add_argument("--tevo-client", required=True)
    ap.add_argument("--idle", type=int, default=5000)
    ap.add_argument("--login-limit", type=float, default=1.0)
    ap.add_argument("--rss-margin", type=float, default=0.10)
    ap.add_argument("--settle", type=float, default=20.0, help="seconds the memory may take to come back")
    ap.add_argument("--only", default="", help="run only the attacks whose name contains this")
    args = ap.parse_args()

    ports = {
        "gate": args.gate_port,
        "administration": args.gate_port + 1,
        "fast": args.fast_port,
        "business-hall": args.gate_port + 2,
    }
    env = dict(os.environ, TEVO_PASSWORD=args.admin_password)

    def check_login():
        """Seconds a correct administrator login (gate information) took; inf on failure."""
        start = time.monotonic()
        r = subprocess.run(
            [args.tevo_client, "--host", "127.0.0.1", "--port", str(args.gate_port), "--admin", "--user",
             args.site, "--wait", "10", "gate-info"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        took = time.monotonic() - start
        return took if r.returncode == 0 else float("inf")

    def settled_rss(base):
        """The gateway's RSS once it is back within the margin of base (or after --settle)."""
        deadline = time.monotonic() + args.settle
        now = rss_kib(args.pid)
        while now > base * (1 + args.rss_margin) and time.monotonic() < deadline:
            time.sleep(0.5)
            now = rss_kib(args.pid)
        return now

    # A first round of connections and logins warms the gateway up (thread stacks and the
    # allocator's per-thread arenas are made once): the figures count from after it.
    attack_random_bytes(ports["gate"])
    attack_wrong_passwords(ports["gate"], "OPER01")
    check_login()
    warm = rss_kib(args.pid)
    print("warmed up: rss %d KiB" % warm, flush=True)
    failures = 0

    def report(name, port_name, detail, base, login, extra_login=None):
        nonlocal failures
        after = settled_rss(base)
        ok = login <= args.login_limit and after <= base * (1 + args.rss_margin)
        if extra_login is not None:
            ok = ok and extra_login <= args.login_limit
        failures += 0 if ok else 1
        print("%-22s %-15s login %7.0f ms  rss %7d -> %7d KiB (%+5.1f %%)  %s  %s" % (
            name, port_name, login * 1000, base, after, (after - base) * 100.0 / base, "PASS" if ok else "FAIL",
            detail), flush=True)

    attacks = [
        ("random bytes", lambda p: attack_random_bytes(p)),
        ("length 2^31-1", lambda p: attack_lengths(p, [0x7FFFFFFF] * 20, 1 << 20)),
        ("negative lengths", lambda p: attack_lengths(p, [0x80000000, 0xFFFFFFFF, 0xFFFFFF00, 0x80000011] * 5, 1 << 18)),
        ("huge lengths", lambda p: attack_lengths(p, [0x7FFFFF00, 0x40000000, 0x10000000] * 4, 20 << 20)),
        ("truncated headers", lambda p: attack_truncated_headers(p)),
        ("wrong passwords x200", lambda p: attack_wrong_passwords(p, args.site if p == ports["administration"] else "OPER01")),
    ]
    for name, attack in attacks:
        if args.only and args.only not in name:
            continue
        for port_name, port in ports.items():
            base = rss_kib(args.pid)
            detail = attack(port)
            report(name, port_name, detail, base, check_login())

    if not args.only or args.only in "idle":
        # Twice: the first burst sets the allocator's high-water mark, the second shows
        # whether anything grows beyond it.
        for round_ in (1, 2):
            base = rss_kib(args.pid)
            detail, held = attack_idle(list(ports.values()), args.idle, check_login)
            report("idle x%d round %d" % (args.idle, round_), "all four", detail, base, check_login(), held)

    print("hostile clients: %s (%d failed checks); rss %d KiB after the warm-up, %d KiB at the end" % (
        "PASS" if failures == 0 else "FAIL", failures, warm, rss_kib(args.pid)), flush=True)
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
