// States the web tests make themselves, beside the emulators' fixtures.
"use strict";
const fs = require("node:fs");
const path = require("node:path");

// A Nesticle state as the emulator lays it out: the cartridge's 8 KiB of
// battery RAM, CPU RAM at 0x2000, then the rest of the machine. The RAM is
// the project's test program's: $0700-$07FF hold i XOR $5A, as in every
// fixture (lives 90, life 46, magic 41, ...), and the program copies CPU RAM
// into battery RAM.
function nesticleState() {
  const ram = Buffer.alloc(0x800);
  for (let i = 0; i < 0x700; ++i) ram[i] = (i * 13 + 7) & 0xff;
  for (let i = 0; i < 0x100; ++i) ram[0x700 + i] = i ^ 0x5a;
  const rest = Buffer.alloc(0x1800);
  for (let i = 0; i < rest.length; ++i) rest[i] = (i * 7 + (i >> 8)) & 0xff;
  const battery = Buffer.alloc(0x2000);
  ram.copy(battery, 0);
  return Buffer.concat([battery, ram, rest]);
}

// Files the editor refuses, each for its own reason.
const refused = {
  "notes.st0": () => Buffer.from("These are notes about the game, not a save state.\n".repeat(300)),
  "picture.st0": () => Buffer.concat([Buffer.from("\x89PNG\r\n\x1a\n", "latin1"), Buffer.alloc(12000, 7)]),
  "damaged.fc0": () => Buffer.concat([Buffer.from("FCSX"), Buffer.alloc(12000, 0xff)]),
  "short.st0": () => nesticleState().subarray(0, 5000),
};

// Writes the Nesticle state and the refused files into `folder`.
function writeStates(folder) {
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, "orlen2-test.st0"), nesticleState());
  for (const [name, make] of Object.entries(refused)) fs.writeFileSync(path.join(folder, name), make());
}

module.exports = { nesticleState, refused, writeStates };

if (require.main === module) writeStates(process.argv[2]);
