#!/usr/bin/env python3
"""A stand-in for RetroArch's network commands, for the answers the real
one does not give on demand: another console's game, no game, a malformed
or short answer, no RAM, writes that do not take, silence.

Usage: fake_retroarch.py MODE [LOG]
Binds a free UDP port on 127.0.0.1, prints it on one line, then answers
until it gets QUIT. Every command received is appended to LOG.

MODE  nes         an NES game "Orlen 2, fake" playing (its name holds a
                  comma, as a game's name may); CPU RAM as the project's
                  test program leaves it ($0700 + i = i XOR $5A)
      paused      the same game, paused
      gameboy     a Game Boy game playing
      contentless RetroArch without a game
      malformed   reads answer with a byte that is no hex number
      short       reads answer one byte short
      no-ram      reads answer -1 (a core without system RAM)
      stubborn    writes are ignored
      silent      nothing is answered (network commands off)
      another     another NES game, "Another Game", playing
      restarted   the first status is the game's; every later one names
                  another game of the same name (another checksum), as
                  after RetroArch was started again with another ROM
      deaf-after-write  as nes, but nothing is answered after a write
      restarted-after-read  as nes until a read of RAM; every later
                  status names another game of the same name
      restarted-after-write  the same, from the first write on
The command FAKE_MODE MODE changes the mode while it runs.
"""
import socket
import sys

mode = sys.argv[1]
log = sys.argv[2] if len(sys.argv) > 2 else None
ram = bytearray((a & 0xFF) ^ 0x5A for a in range(0x800))
statuses = 0
restarted = False

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", 0))
print(sock.getsockname()[1], flush=True)

while True:
    data, peer = sock.recvfrom(65536)
    command = data.decode("ascii", "replace").strip()
    if log:
        with open(log, "a") as f:
            f.write(command + "\n")
    words = command.split()
    if words == ["QUIT"]:
        break
    if len(words) == 2 and words[0] == "FAKE_MODE":
        mode = words[1]
        continue
    if not words or mode == "silent":
        continue
    answer = None
    if words[0] == "GET_STATUS":
        statuses += 1
        if (mode == "restarted" and statuses > 1) or restarted:
            sock.sendto(b"GET_STATUS PLAYING nes,Orlen 2, fake,crc32=0ddba11a\n", peer)
            continue
        answer = {
            "paused": "GET_STATUS PAUSED nes,Orlen 2, fake,crc32=0badf00d",
            "gameboy": "GET_STATUS PLAYING game_boy,Tiny Boy,crc32=12345678",
            "contentless": "GET_STATUS CONTENTLESS",
            "another": "GET_STATUS PLAYING nes,Another Game,crc32=00000001",
        }.get(mode, "GET_STATUS PLAYING nes,Orlen 2, fake,crc32=0badf00d")
    elif words[0] == "READ_CORE_RAM" and len(words) == 3:
        restarted = restarted or mode == "restarted-after-read"
        address, count = int(words[1], 16), int(words[2])
        values = [f"{b:02X}" for b in ram[address:address + count]]
        if mode == "malformed":
            values[3] = "ZZ"
        elif mode == "short":
            values = values[:-1]
        elif mode == "no-ram":
            values = ["-1"]
        answer = f"READ_CORE_RAM {address:x} " + " ".join(values)
    elif words[0] == "WRITE_CORE_RAM" and len(words) >= 3:
        if mode != "stubborn":
            address = int(words[1], 16)
            for i, word in enumerate(words[2:]):
                ram[address + i] = int(word, 16)
        if mode == "deaf-after-write":
            mode = "silent"
        restarted = restarted or mode == "restarted-after-write"
    if answer is not None:
        sock.sendto((answer + "\n").encode(), peer)
