#!/usr/bin/env python3
"""Soak run of parlo-basic: mixed traffic for a set time, then the books.

Not part of the test suite. Starts its own server (build/parlo-basic unless
--server says otherwise) in a fresh home folder on a free loopback port and
runs, in epochs that each end with an administrator's restart of the socket
server:

  - stable members: a few rooms of members that stay the whole epoch and send
    numbered room messages;
  - login churn: clients that log in, enter a room, talk a little and leave,
    half of them cleanly, half by vanishing (the socket closed, sometimes in
    the middle of a message);
  - slow clients: members of the busy rooms that never read;
  - silent clients: connections that never log in (ended by loginTimeOut).

At the end of every epoch the stable members stop, sync with an echo, and the
books are checked: every notice a member received was sent by someone, none
twice, and every message a stable member sent reached every stable member of
its room (the sender included). At the end the server's resident memory is
compared with the figure after the first epoch's warm-up.

  bench/soak.py [--seconds 300] [--epoch 60] [--server build/parlo-basic]
"""
import argparse
import asyncio
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOMS = 4
MEMBERS_PER_ROOM = 5


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def write_home(home, port):
    rooms = "".join(f'<room name="soak{i}" password="" maxUsers="0"/>' for i in range(ROOMS))
    with open(os.path.join(home, "Parlo.config"), "w") as f:
        f.write(f"""<configServer>
  <logging logPath="" isLogging="true" isLoggingError="true" isLoggingMsg="false"/>
  <news active="false"/>
  <socket-server id="soak" maxUsers="0" maxMemory="0" loginTimeOut="3" userIdleTime="3600" maxMsgLength="64">
    <connections><connection ip="127.0.0.1" port="{port}"/></connections>
    <domains><domain name="demo" password="demo" maxUsers="0" maxRooms="0" maxVariables="0">{rooms}</domain></domains>
  </socket-server>
</configServer>
""")
    with open(os.path.join(home, "admin.config"), "w") as f:
        f.write('<adminConfig><admins><admin name="Root" user="root" password="rootpass1"/></admins></adminConfig>\n')
    os.makedirs(os.path.join(home, "logs"), exist_ok=True)


def wrap(body):
    return ("<protocol>" + body + "</protocol>\0").encode()


class Client:
    def __init__(self, reader, writer):
        self.reader, self.writer = reader, writer
        self.buffer = b""

    @classmethod
    async def open(cls, port, rcvbuf=None):
        if rcvbuf:
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
            s.connect(("127.0.0.1", port))
            s.setblocking(False)
            r, w = await asyncio.open_connection(sock=s)
        else:
            r, w = await asyncio.open_connection("127.0.0.1", port)
        return cls(r, w)

    def send(self, body):
        self.writer.write(wrap(body))

    async def frame(self, timeout=10):
        while b"\0" not in self.buffer:
            chunk = await asyncio.wait_for(self.reader.read(65536), timeout)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        frame, self.buffer = self.buffer.split(b"\0", 1)
        return frame.lstrip(b"\r\n").decode("latin-1")

    async def until(self, needle, timeout=10):
        while True:
            f = await self.frame(timeout)
            if needle in f:
                return f

    async def login(self, nick, room):
        self.send(f'<login nickName="{nick}" domainName="demo" domainPassword="demo" sid="1"/>')
        answer = await self.until('action="login"')
        if 'errorCode="0"' not in answer:
            raise RuntimeError(f"login {nick}: {answer}")
        if room is not None:
            self.send(f'<roomLogin room="soak{room}" sid="2"/>')
            await self.until('action="roomLogin" errorCode')

    def close(self):
        try:
            self.writer.close()
        except Exception:
            pass


class Books:
    def __init__(self):
        self.sent = set()          # every message id sent, by anyone
        self.sent_in = {}          # room -> ids its stable members sent
        self.received = {}         # stable nick -> list of ids received
        self.unknown = 0
        self.duplicates = 0
        self.missing = 0
        self.delivered = 0


async def stable_member(port, nick, room, books, stop, ready, go, synced, phase2):
    """Sends numbered room messages until `stop`; then two echo syncs: once
    every member's first sync is answered, every message any of them sent is
    queued to its room-mates ahead of their second sync's answer."""
    c = await Client.open(port)
    await c.login(nick, room)
    got = books.received.setdefault(nick, [])
    seq = 0
    ready.set()

    async def reader():
        while True:
            f = await c.frame(timeout=60)
            if 'action="roomMsg"' in f and "<data>" in f:
                got.append(f.split("<data>", 1)[1].split("</data>", 1)[0])
            elif 'sid="sync1"' in f:
                synced.set()
            elif 'sid="sync2"' in f:
                return

    task = asyncio.create_task(reader())
    await go.wait()  # every member is in its room before anyone talks
    while not stop.is_set():
        seq += 1
        mid = f"{nick}:{seq}"
        books.sent.add(mid)
        books.sent_in.setdefault(room, set()).add(mid)
        c.send(f'<roomMsg sid="m"><data>{mid}</data></roomMsg>')
        await c.writer.drain()
        await asyncio.sleep(random.uniform(0.005, 0.03))
    c.send('<echo sid="sync1"><data/></echo>')
    await phase2.wait()
    c.send('<echo sid="sync2"><data/></echo>')
    await task
    return c


async def churner(port, n, stop):
    rounds = 0
    while not stop.is_set():
        rounds += 1
        try:
            c = await Client.open(port)
            await c.login(f"churn{n}x{rounds}", random.randrange(ROOMS))
            for i in range(random.randint(0, 5)):
                mid = f"churn{n}x{rounds}:{i}"
                c.send(f'<roomMsg sid="m"><data>{mid}</data></roomMsg>')
            how = random.random()
            if how < 0.5:
                c.send('<disconnect sid="d"/>')
                await c.writer.drain()
            elif how < 0.75:
                c.writer.write(b"<protocol><roomMsg><data>half a mess")  # vanishes mid-message
            c.close()
        except (ConnectionError, OSError, asyncio.TimeoutError, RuntimeError):
            await asyncio.sleep(0.05)
        await asyncio.sleep(random.uniform(0.01, 0.05))
    return rounds


async def slow_member(port, n, room):
    try:
        c = await Client.open(port, rcvbuf=4096)
        await c.login(f"slow{n}", room)
        return c  # never reads again
    except Exception:
        return None


async def silent(port, count):
    held = []
    for _ in range(count):
        try:
            held.append(await Client.open(port))
        except OSError:
            pass
    return held


async def wait_listening(port, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            c = await Client.open(port)
            c.send('<login nickName="probe" domainName="demo" domainPassword="demo" sid="1"/>')
            f = await c.frame(timeout=2)
            c.close()
            if 'errorCode="0"' in f:
                return True
        except Exception:
            pass
        await asyncio.sleep(0.2)
    return False


async def epoch(port, seconds, books_all, first, pid, marks):
    books = Books()
    stop = asyncio.Event()
    readies, synced, phase2, go = [], [], asyncio.Event(), asyncio.Event()
    members = []
    for r in range(ROOMS):
        for k in range(MEMBERS_PER_ROOM):
            ev, sy = asyncio.Event(), asyncio.Event()
            readies.append(ev)
            synced.append(sy)
            nick = f"st{r}n{k}"
            members.append((nick, r, asyncio.create_task(stable_member(port, nick, r, books, stop, ev, go, sy, phase2))))
    await asyncio.gather(*(e.wait() for e in readies))
    go.set()
    slows = [await slow_member(port, i, i % ROOMS) for i in range(4)]
    churners = [asyncio.create_task(churner(port, i, stop)) for i in range(6)]
    quiet = await silent(port, 30)
    if first:
        await asyncio.sleep(min(5, seconds / 4))
        marks["warm"] = rss_kib(pid)
    await asyncio.sleep(seconds)
    stop.set()
    rounds = sum(await asyncio.gather(*churners))
    await asyncio.gather(*(e.wait() for e in synced))
    phase2.set()
    clients = [await t for _, _, t in members]

    # The books of the epoch.
    by_room = {}
    for nick, room, _ in members:
        by_room.setdefault(room, []).append(nick)
    for nick, room, _ in members:
        got = books.received.get(nick, [])
        seen = set()
        for mid in got:
            if mid not in books.sent and not mid.startswith("churn"):
                books.unknown += 1
            if mid in seen:
                books.duplicates += 1
            seen.add(mid)
        books.missing += len(books.sent_in.get(room, set()) - seen)
        books.delivered += len(got)
    for c in clients + [s for s in slows if s] + quiet:
        c.close()
    books_all.append((books, rounds))
    await asyncio.sleep(2)  # the leave handling of everyone who just left
    marks.setdefault("epochs", []).append(rss_kib(pid))


async def restart(port):
    admin = await Client.open(port)
    admin.send('<adminLogin user="root" password="rootpass1" sid="1"/>')
    await admin.until('action="adminLogin"')
    admin.send('<adminRestart time="1" sid="2"/>')
    await admin.until('action="adminRestart"')
    admin.close()
    await asyncio.sleep(1.5)
    return await wait_listening(port)


async def main_async(args, port, pid):
    if not await wait_listening(port):
        sys.exit("the server did not come up")
    books_all, marks = [], {}
    marks["start"] = rss_kib(pid)

    async def sample():
        while True:
            marks["peak"] = max(marks.get("peak", 0), rss_kib(pid))
            await asyncio.sleep(0.5)

    sampler = asyncio.create_task(sample())
    t0 = time.time()
    n = 0
    restarts = 0
    while time.time() - t0 < args.seconds:
        length = min(args.epoch, max(5, args.seconds - (time.time() - t0)))
        await epoch(port, length, books_all, n == 0, pid, marks)
        n += 1
        if time.time() - t0 < args.seconds:
            if not await restart(port):
                sys.exit("the server did not come back after a restart")
            restarts += 1
    await asyncio.sleep(5)  # leave handling and the login timer finish
    sampler.cancel()
    marks["end"] = rss_kib(pid)
    return books_all, marks, restarts, time.time() - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=300)
    ap.add_argument("--epoch", type=float, default=60)
    ap.add_argument("--server", default=os.path.join(os.path.dirname(__file__), "..", "build", "parlo-basic"))
    args = ap.parse_args()
    home = tempfile.mkdtemp(prefix="parlo-soak-")
    port = free_port()
    write_home(home, port)
    server = subprocess.Popen([args.server, "--home", home], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        books_all, marks, restarts, elapsed = asyncio.run(main_async(args, port, server.pid))
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
    sent = sum(len(b.sent) for b, _ in books_all)
    delivered = sum(b.delivered for b, _ in books_all)
    unknown = sum(b.unknown for b, _ in books_all)
    duplicates = sum(b.duplicates for b, _ in books_all)
    missing = sum(b.missing for b, _ in books_all)
    churn = sum(r for _, r in books_all)
    print(f"soak: {elapsed:.0f} s, {len(books_all)} epochs, {restarts} restarts, {churn} churn logins")
    print(f"room messages sent by stable members: {sent}; room notices delivered to them "
          f"(churners' included): {delivered}")
    print(f"books: {unknown} unknown, {duplicates} duplicated, {missing} missing")
    print(f"RSS KiB: start {marks['start']}, after warm-up {marks.get('warm', 0)}, peak {marks.get('peak', 0)}, "
          f"end {marks['end']} (end/warm-up {marks['end'] / max(1, marks.get('warm', 1)):.2f})")
    print("RSS KiB after each epoch, everyone gone: " + " ".join(str(k) for k in marks.get("epochs", [])))
    shutil.rmtree(home, ignore_errors=True)
    ok = unknown == 0 and duplicates == 0 and missing == 0
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
