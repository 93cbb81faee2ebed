// The core as the browser page runs it (orlen2-core.js and .wasm), under
// node, against the Linux orlen2-state: the same formats and values for
// every fixture, the same bytes for every change, the same refusals.
//
//   ORLEN2_CORE=build-web/site ORLEN2_STATE=.../orlen2-state node --test tests/web/
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { nesticleState, refused } = require("./states.cjs");

const coreDir = process.env.ORLEN2_CORE;
const tool = process.env.ORLEN2_STATE;
const fixtures = path.join(__dirname, "..", "fixtures");
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "orlen2-web-"));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// The JSON keys of the tool, in the core's field order.
const kKeys = ["lives", "life", "magic", "sword_level", "life_level", "magic_level", "life_potions", "magic_containers"];
const kOptions = ["--lives", "--life", "--magic", "--sword", "--life-level", "--magic-level", "--life-potions",
  "--magic-containers"];
const kNewValues = ["7", "200", "100", "5", "6", "4", "2", "3"];
const kOn = { spells: "Have all Spells    ON ", items: "Have all Items     ON " };
const kOff = { spells: "Have all Spells    OFF", items: "Have all Items     OFF" };

// Every state: the emulators' fixtures and a Nesticle state.
function states() {
  const found = [];
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
      const file = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.name !== "README.md" && !entry.name.endsWith(".expected")) found.push(file);
    }
  };
  walk(fixtures);
  const nesticle = path.join(scratch, "orlen2-test.st0");
  fs.writeFileSync(nesticle, nesticleState());
  found.push(nesticle);
  return found;
}

let core;
let folders = 0;
test.before(async () => {
  const factory = require(path.resolve(coreDir, "orlen2-core.js"));
  const module = await factory({
    wasmBinary: fs.readFileSync(path.resolve(coreDir, "orlen2-core.wasm")),
    print: () => {},
    printErr: () => {},
  });
  core = {
    FS: module.FS,
    open: module.cwrap("orlen2_open", "string", ["string"]),
    edit: module.cwrap("orlen2_edit", "string", ["number", "string"]),
    setText: module.cwrap("orlen2_set_text", null, ["number", "string"]),
    save: module.cwrap("orlen2_save", "string", ["string", "string", "string", "number"]),
    warmUp: module.cwrap("orlen2_warm_up", null, []),
    mayOpen: module.cwrap("orlen2_may_open", "string", ["string", "number"]),
    failure: module.cwrap("orlen2_failure", "string", ["string", "string", "string"]),
  };
});

// Puts `bytes` into a folder of its own in the core's file system, as the
// page does, and returns the name to give the core.
function place(name, bytes) {
  const folder = "/states-" + ++folders;
  core.FS.mkdir(folder);
  core.FS.chdir(folder);
  core.FS.writeFile(name, bytes);
  return name;
}

function run(...args) {
  const result = spawnSync(tool, args, { encoding: "utf8" });
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

// The tool's reason for a failure with `file`, without its own prefix.
function reasonOf(stderr, file) {
  const prefix = "orlen2-state: " + file + ": ";
  const line = stderr.split("\n").find((l) => l.startsWith(prefix));
  assert.ok(line, "the tool said: " + stderr);
  return line.slice(prefix.length);
}

test("the core reads every state with the format and values of orlen2-state show --json", () => {
  for (const file of states()) {
    const shown = run("show", "--json", file);
    assert.equal(shown.status, 0, file + ": " + shown.stderr);
    const expected = JSON.parse(shown.stdout)[0];
    const answer = JSON.parse(core.open(place(path.basename(file), fs.readFileSync(file))));
    assert.equal(answer.ok, true, file + ": " + answer.message);
    assert.equal(answer.format, expected.format, file);
    assert.deepEqual(answer.values, kKeys.map((key) => expected[key]), file);
    assert.deepEqual([answer.all_spells, answer.all_items, answer.thrust],
      [expected.all_spells, expected.all_items, expected.thrust], file);
  }
});

// The changes: each field alone, each switch alone, and everything at once
// (what the page's Save writes when every box was typed into).
const changes = [
  ...kOptions.map((option, field) => ({ name: option, fields: { [field]: kNewValues[field] }, args: [option, kNewValues[field]] })),
  { name: "--all-spells", spells: true, args: ["--all-spells"] },
  { name: "--all-items", items: true, args: ["--all-items"] },
  { name: "--thrust", thrust: true, args: ["--thrust"] },
  {
    name: "all eight and every switch",
    fields: Object.fromEntries(kNewValues.map((value, field) => [field, value])),
    spells: true, items: true, thrust: true,
    args: [...kOptions.flatMap((option, field) => [option, kNewValues[field]]), "--all-spells", "--all-items", "--thrust"],
  },
];

test("a save in the core writes the bytes orlen2-state set writes", () => {
  for (const file of states()) {
    const original = fs.readFileSync(file);
    for (const change of changes) {
      const copy = path.join(scratch, "set-" + path.basename(file));
      fs.writeFileSync(copy, original);
      const set = run("set", copy, ...change.args);
      assert.equal(set.status, 0, file + " " + change.name + ": " + set.stderr);

      // The page saves all eight boxes: those not changed hold the values read.
      const name = place(path.basename(file), original);
      const opened = JSON.parse(core.open(name));
      assert.equal(opened.ok, true, file + ": " + opened.message);
      opened.values.forEach((value, field) =>
        core.setText(field, change.fields && field in change.fields ? change.fields[field] : String(value)));
      const saved = JSON.parse(core.save(name, change.spells ? kOn.spells : kOff.spells,
        change.items ? kOn.items : kOff.items, change.thrust ? 1 : 0));
      assert.equal(saved.ok, true, file + " " + change.name + ": " + saved.message);
      assert.ok(Buffer.from(core.FS.readFile(name)).equals(fs.readFileSync(copy)), file + " " + change.name);
    }
  }
});

test("the core refuses what orlen2-state refuses, with the same message, and changes nothing", () => {
  const cases = Object.entries(refused).map(([name, make]) => [name, make()]);
  // Loads, but ends before the Thrust marker: refused by the save.
  cases.push(["ends-before-thrust.st0", nesticleState().subarray(0, 0x2000 + 0x785)]);
  for (const [name, bytes] of cases) {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, bytes);
    const set = run("set", file, "--lives", "1", "--thrust");
    assert.equal(set.status, 1, name + ": " + set.stderr);
    // A file refused when it is read is refused as show refuses it (a read
    // changes nothing, and says nothing of it); one that reads, as set does.
    const shown = run("show", file);

    const coreName = place(name, bytes);
    const opened = JSON.parse(core.open(coreName));
    let answer = opened;
    let expected = shown.status === 1 ? reasonOf(shown.stderr, file) : null;
    if (opened.ok) {
      assert.equal(shown.status, 0, name + ": " + shown.stderr);
      opened.values.forEach((value, field) => core.setText(field, field === 0 ? "1" : String(value)));
      answer = JSON.parse(core.save(coreName, kOff.spells, kOff.items, 1));
      expected = reasonOf(set.stderr, file);
    }
    assert.equal(answer.ok, false, name);
    assert.equal(answer.reason, expected, name);
    assert.equal(answer.message.includes('"' + coreName + '"'), true, answer.message);
    assert.ok(Buffer.from(core.FS.readFile(coreName)).equals(bytes), name + " was changed");
  }
});

// The page runs the warm-up once it is ready, and a player may already have
// a state open by then (the page may be reloaded with one): it must change
// nothing of what is open and leave no file behind.
test("the warm-up leaves what is open as it was, and no file of its own", () => {
  const file = path.join(fixtures, "fceux", "orlen2-test-compressed.fc0");
  const copy = path.join(scratch, "warm-up.fc0");
  fs.copyFileSync(file, copy);
  assert.equal(run("set", copy, "--life", "200").status, 0);
  const name = place("warm-up.fc0", fs.readFileSync(file));
  const opened = JSON.parse(core.open(name));
  assert.equal(opened.ok, true, opened.message);
  const rootBefore = core.FS.readdir("/");
  core.warmUp();
  assert.deepEqual(core.FS.readdir("/"), rootBefore);
  opened.values.forEach((value, field) => core.setText(field, field === 1 ? "200" : String(value)));
  const saved = JSON.parse(core.save(name, kOff.spells, kOff.items, 0));
  assert.equal(saved.ok, true, saved.message);
  assert.ok(Buffer.from(core.FS.readFile(name)).equals(fs.readFileSync(copy)));
});

test("a box that holds no byte stops the save before anything is written", () => {
  const file = path.join(fixtures, "fceux", "orlen2-test-compressed.fc0");
  const bytes = fs.readFileSync(file);
  const name = place("orlen2.fc0", bytes);
  const opened = JSON.parse(core.open(name));
  opened.values.forEach((value, field) => core.setText(field, field === 1 ? "-5" : String(value)));
  const answer = JSON.parse(core.save(name, kOn.spells, kOff.items, 1));
  assert.equal(answer.ok, false);
  assert.equal(answer.message, 'Could not save "orlen2.fc0": Life holds "-5", which is not a value from 0 to 255; nothing was saved');
  assert.ok(Buffer.from(core.FS.readFile(name)).equals(bytes));
});

test("a box's text after typing is the window's: capped at the field's highest value", () => {
  // field, typed, shown, the gauge's number
  const cases = [
    [1, "300", "255", 255],
    [2, "255", "255", 255],
    [3, "9", "8", 8],
    [7, "12", "8", 8],
    [0, "9", "9", 9], // lives has no highest value
    [1, "2.5", "2.5", 2.5],
    [1, "abc", "abc", 0],
    [1, "", "", 0],
    [1, "&HFF", "&HFF", 255],
    [2, "1e9", "255", 255],
  ];
  for (const [field, typed, shown, value] of cases)
    assert.deepEqual(JSON.parse(core.edit(field, typed)), { text: shown, value }, typed);
});

test("what the page meets in the browser is worded as the core words its own failures", () => {
  // doing, name, reason (the browser's), the message
  const cases = [
    ["open", "slot.fc0", "The file could not be read", 'Could not open "slot.fc0": The file could not be read'],
    ["save", "slot.fc0", "The disk is full", 'Could not save "slot.fc0": The disk is full'],
    ["save", "\u0421\u043b\u043e\u0442.st0", "Denied", 'Could not save "\u0421\u043b\u043e\u0442.st0": Denied'],
    // Quotes, backslashes, control characters and characters past U+FFFF
    // come back as they went in: the answer is JSON whatever a name holds.
    ["open", 'a "b"\\c\td\u0001\u{1F3AE}.fc0', "Gone", 'Could not open "a "b"\\c\td\u0001\u{1F3AE}.fc0": Gone'],
  ];
  for (const [doing, name, reason, message] of cases)
    assert.deepEqual(JSON.parse(core.failure(doing, name, reason)), { ok: false, message, reason }, message);
});

test("a file past the largest a state can be is refused before it is read; one at the limit may be opened", () => {
  const limit = 64 * 1024 * 1024;
  assert.deepEqual(JSON.parse(core.mayOpen("slot.fc0", limit)), { ok: true });
  assert.deepEqual(JSON.parse(core.mayOpen("huge.fc0", limit + 1)), {
    ok: false,
    message: 'Could not open "huge.fc0": the file is too large to be a save state (more than 64 MiB)',
    reason: "the file is too large to be a save state (more than 64 MiB)",
  });
});
