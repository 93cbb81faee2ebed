#!/usr/bin/env python3
"""Saves and loads states through a libretro core, with no front end.

Some emulators' states can be made and checked here only through their
libretro core: the first Mesen's 0.9 versions write their .mst files with the
same code as their core's serialize call. This program loads a core and the
project's test program into it, as a front end does, and then either

  libretro_state.py CORE ROM save FRAMES OUT   runs FRAMES frames and writes
                                               what the core's serialize
                                               call returns to OUT
  libretro_state.py CORE ROM load STATE DUMP   runs one frame, hands STATE to
                                               the core's unserialize call and
                                               writes the CPU RAM it then holds,
                                               $0000-$07FF, to DUMP (for
                                               check_ram.py)

A core pads its serialize buffer with zeros to the size it asked for; with
--mesen the zeros are cut off, so OUT holds exactly the bytes the standalone
emulator writes to a slot: "MST", the header, the screen picture, the ROM's
name and the seven parts of the machine, each a 4-byte size and its data.

A Mesen 0.9 state names its game by the SHA-1 of the ROM file, and the core
refuses a state of any other game. RetroArch's states of the Mesen core in
the fixtures are of an earlier build of the test program; with --mesen, load
writes the SHA-1 of the ROM given here over the one the state names, in the
copy handed to the core (the file is not changed).
"""
import ctypes
import hashlib
import struct
import sys
import tempfile

RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY = 9
RETRO_ENVIRONMENT_SET_PIXEL_FORMAT = 10
RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY = 31
RETRO_MEMORY_SYSTEM_RAM = 2

ENVIRONMENT = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_uint, ctypes.c_void_p)
VIDEO = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_size_t)
SAMPLE = ctypes.CFUNCTYPE(None, ctypes.c_int16, ctypes.c_int16)
BATCH = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t)
POLL = ctypes.CFUNCTYPE(None)
INPUT = ctypes.CFUNCTYPE(ctypes.c_int16, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint)


class GameInfo(ctypes.Structure):
    _fields_ = [("path", ctypes.c_char_p), ("data", ctypes.c_void_p), ("size", ctypes.c_size_t),
                ("meta", ctypes.c_char_p)]


MESEN_HASH = 3 + 4 + 4 + 2 + 1  # the ROM's SHA-1, 40 hex digits, follows the mapper numbers


def mesen_length(state):
    """The length of a Mesen 0.9 state within the core's zero-padded buffer."""
    at = MESEN_HASH + 40
    (picture,) = struct.unpack_from("<I", state, at)
    at += 4 + picture
    (name,) = struct.unpack_from("<I", state, at)
    at += 4 + name
    for _ in range(7):
        (size,) = struct.unpack_from("<I", state, at)
        at += 4 + size
    return at


def main():
    args = sys.argv[1:]
    mesen = "--mesen" in args
    args = [a for a in args if a != "--mesen"]
    if len(args) < 3 or args[2] not in ("save", "load") or args[0] in ("-h", "--help"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    core_path, rom_path, action = args[:3]
    core = ctypes.CDLL(core_path)
    folder = tempfile.mkdtemp(prefix="libretro-state-")
    folder_c = ctypes.c_char_p(folder.encode())

    def environment(command, data):
        if command in (RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY):
            ctypes.cast(data, ctypes.POINTER(ctypes.c_char_p))[0] = folder_c.value
            return True
        return command == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT

    callbacks = [ENVIRONMENT(environment), VIDEO(lambda *a: None), SAMPLE(lambda *a: None),
                 BATCH(lambda data, frames: frames), POLL(lambda: None), INPUT(lambda *a: 0)]
    # In a front end's order: some cores make their renderer in retro_init.
    core.retro_set_environment(callbacks[0])
    core.retro_init()
    core.retro_set_video_refresh(callbacks[1])
    core.retro_set_audio_sample(callbacks[2])
    core.retro_set_audio_sample_batch(callbacks[3])
    core.retro_set_input_poll(callbacks[4])
    core.retro_set_input_state(callbacks[5])
    rom = open(rom_path, "rb").read()
    buffer = ctypes.create_string_buffer(rom, len(rom))
    info = GameInfo(rom_path.encode(), ctypes.cast(buffer, ctypes.c_void_p), len(rom), None)
    core.retro_load_game.restype = ctypes.c_bool
    if not core.retro_load_game(ctypes.byref(info)):
        print("the core did not load the game", file=sys.stderr)
        return 1
    core.retro_serialize_size.restype = ctypes.c_size_t
    core.retro_serialize.restype = ctypes.c_bool
    core.retro_unserialize.restype = ctypes.c_bool
    core.retro_get_memory_data.restype = ctypes.c_void_p
    core.retro_get_memory_size.restype = ctypes.c_size_t

    if action == "save":
        frames, out = int(args[3]), args[4]
        for _ in range(frames):
            core.retro_run()
        size = max(core.retro_serialize_size(), 1 << 20)
        state = ctypes.create_string_buffer(size)
        if not core.retro_serialize(state, ctypes.c_size_t(size)):
            print("the core's serialize call failed", file=sys.stderr)
            return 1
        data = state.raw
        if mesen:
            data = data[:mesen_length(data)]
        open(out, "wb").write(data)
    else:
        core.retro_run()
        data = bytearray(open(args[3], "rb").read())
        if mesen and data[:3] == b"MST":
            data[MESEN_HASH:MESEN_HASH + 40] = hashlib.sha1(rom).hexdigest().upper().encode()
        state = ctypes.create_string_buffer(bytes(data), len(data))
        if not core.retro_unserialize(state, ctypes.c_size_t(len(data))):
            print("the core refused the state", file=sys.stderr)
            return 1
        # RAM is read at once, with no frame run: a state of another build
        # of the test program (RetroArch's fixtures) would go on running at
        # its own program counter in this ROM's code and write over RAM.
        ram = ctypes.string_at(core.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM),
                               core.retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM))
        open(args[4], "wb").write(ram[:0x800])
    core.retro_unload_game()
    core.retro_deinit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
