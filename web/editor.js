// The page around the core: it lays out the window's fields, hands the
// state a player picks or drops to the core (orlen2-core.js, the same C++
// as the desktop editor's) and writes back or downloads what the core
// saved. It knows no format: every read, check and write is the core's.
"use strict";

(function () {
  // The toggles' captions, as the desktop window shows them: the word at the
  // end says what the next save adds; the core reads "ON " as on.
  const kCaptions = {
    cmdSpells: { off: "Have all Spells    OFF", on: "Have all Spells    ON " },
    cmdItems: { off: "Have all Items     OFF", on: "Have all Items     ON " },
  };
  // The longest download name, in UTF-8 bytes, that every browser saves
  // under: systems take 255, and a browser adds its own ending while the
  // download runs (".crdownload"), on Windows inside a path of 260 at most.
  const kLongestDownloadName = 128;
  // The window's words when Save finds nothing open, with the page's button for its menu.
  const kNothingOpen =
    "No save state is open, so there is nothing to save. Open one with \u201cOpen a state\u2026\u201d (Ctrl+O) first.";

  const $ = (id) => document.getElementById(id);
  const message = $("message");
  const openButton = $("open");
  const picker = $("picker");
  const saveButton = $("save");
  const spells = $("cmdSpells");
  const items = $("cmdItems");
  const thrust = $("chkT");

  let core = null; // the core's functions, once loaded
  let fields = []; // the window's fields, in the core's order
  let boxes = []; // their text boxes
  let gauges = {}; // field index -> gauge element
  let opened = null; // {name, folder, handle (may be null), bytes}: what Save writes to
  let serial = 0; // each opened file gets a folder of its own in the core's file system
  let busy = false; // an open or a save is running
  let saving = false;
  let unsaved = false; // an edit since the state was opened or last saved

  // Every word of the page goes here, in the bar that stays on screen by
  // Save. A failure is read out at once and gets the focus, so that it is
  // seen even where the page was scrolled.
  function say(text, failed) {
    message.textContent = text;
    message.classList.toggle("failed", Boolean(failed));
    message.setAttribute("aria-live", failed ? "assertive" : "polite");
    if (failed) {
      const box = message.getBoundingClientRect();
      if (box.top < 0 || box.bottom > window.innerHeight) message.scrollIntoView({ block: "nearest" });
      message.focus({ preventScroll: true });
    }
  }

  function setBusy(on) {
    busy = on;
    openButton.disabled = on || !core;
    saveButton.disabled = on || !opened;
  }

  // While a save runs, nothing on screen may change: the values shown are
  // the ones being written.
  function setSaving(on) {
    saving = on;
    boxes.forEach((box) => (box.readOnly = on));
    for (const control of [spells, items, thrust]) control.disabled = on;
    $("editor").setAttribute("aria-busy", String(on));
    document.documentElement.classList.toggle("saving", on);
  }

  // Leaving the page (Back, reload, closing the tab) with an edit not yet
  // saved asks first. The guard is there only while there is something to
  // lose: a page that has one is kept out of the browser's back-forward cache.
  function leaveGuard(event) {
    event.preventDefault();
    event.returnValue = ""; // what older engines ask for
  }
  function markUnsaved() {
    if (!unsaved && opened) window.addEventListener("beforeunload", leaveGuard);
    unsaved = Boolean(opened);
  }
  function markSaved() {
    unsaved = false;
    window.removeEventListener("beforeunload", leaveGuard);
  }

  // Once the installed app has saved a state, the browser is asked to keep
  // its offline copy for good rather than clear it when space runs short.
  function keepForGood() {
    if (window.matchMedia("(display-mode: standalone)").matches && navigator.storage && navigator.storage.persist)
      navigator.storage.persist().catch(() => {});
  }

  // --- The fields --------------------------------------------------------

  function showGauge(index, value) {
    const element = gauges[index];
    if (!element) return;
    const maximum = fields[index].maximum;
    const number = typeof value === "number" && isFinite(value) ? value : 0;
    const fraction = Math.min(1, Math.max(0, number / maximum));
    element.firstChild.style.width = (fraction * 100).toFixed(2) + "%";
    element.setAttribute("aria-valuenow", String(Math.min(maximum, Math.max(0, number))));
    element.setAttribute("aria-valuetext", number + " of " + maximum);
  }

  // The window's change handling, run by the core: a value above the
  // field's highest becomes that value; the gauge draws the number.
  function edited(index) {
    markUnsaved();
    const box = boxes[index];
    const answer = JSON.parse(core.edit(index, box.value));
    if (answer.text !== box.value) box.value = answer.text;
    showGauge(index, answer.value);
  }

  // The rows are in the page already (web/build_page.py writes them from
  // the core's field table, so that nothing moves when the core arrives):
  // here they are bound to the core's fields, which must be the same.
  function layOut(map) {
    fields = map.fields;
    fields.forEach((field, index) => {
      const box = $(field.name);
      const limit = $("limit-" + field.name);
      if (!box || !limit || box.maxLength !== field.length || !$("label-" + field.name))
        throw new Error("the page's fields are not the core's: build the page again");
      // Enter (a phone keyboard's "next") goes on to the next box and, in
      // the last, closes the keyboard ("done"); it never saves.
      box.addEventListener("keydown", (event) => {
        if (event.key !== "Enter") return;
        event.preventDefault();
        if (index + 1 < boxes.length) boxes[index + 1].focus();
        else box.blur();
      });
      box.addEventListener("input", () => edited(index));
      box.disabled = false;
      boxes[index] = box;
      const gauge = $("gauge-" + field.name);
      if (gauge) gauges[index] = gauge;
    });
    $("thrust-label").textContent = map.thrust;
  }

  // --- Opening -------------------------------------------------------------

  // The name the core sees: the file's own, which its messages then name.
  function coreName(name) {
    return name && name !== "." && name !== ".." && !name.includes("/") ? name : "state";
  }

  // A failure the browser met, in the core's words: `doing` is "open" or "save".
  function failure(doing, name, reason) {
    try {
      return JSON.parse(core.failure(doing, name, String(reason))).message;
    } catch (error) {
      return String(reason); // the core itself has stopped: its reason, at least
    }
  }

  // What a refusal adds when a file stays open: Save still writes that one.
  function stillOpen() {
    return opened ? ' "' + opened.name + '" is still open, and Save writes it.' : "";
  }

  async function open(file, handle) {
    if (busy) {
      say('"' + file.name + '" was not opened: ' + (saving ? "a save" : "an open") + " is still running. Open it again once it is done.", true);
      return;
    }
    // A file larger than any save state is not even read into memory.
    let mayOpen = { ok: true };
    try {
      mayOpen = JSON.parse(core.mayOpen(file.name, file.size));
    } catch (error) {
      // A core that has stopped: the open below says so.
    }
    if (!mayOpen.ok) {
      say(mayOpen.message + "." + stillOpen(), true);
      return;
    }
    setBusy(true);
    const started = performance.now();
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      performance.measure("orlen2-read", { start: started }); // the browser's part; for bench/web_bench.py
      const read = performance.now();
      const folder = "/states/" + ++serial;
      const name = coreName(file.name);
      core.FS.mkdir(folder);
      core.FS.writeFile(folder + "/" + name, bytes);
      core.FS.chdir(folder);
      const answer = JSON.parse(core.open(name));
      if (!answer.ok) {
        // What was open stays open, as in the desktop window.
        removeFolder(folder);
        if (opened) core.FS.chdir(opened.folder);
        say(answer.message + (opened ? "." + stillOpen() : ""), true);
        return;
      }
      if (opened) removeFolder(opened.folder);
      opened = { name: file.name, coreName: name, folder, handle: handle || null, bytes };
      answer.texts.forEach((text, index) => {
        boxes[index].value = text;
        showGauge(index, JSON.parse(core.edit(index, text)).value);
      });
      $("file-name").textContent = file.name;
      $("format").textContent = answer.format;
      $("save-hint").textContent = opened.handle
        ? "Save writes the file in place."
        : "Save downloads the edited state under the same name.";
      markSaved();
      say('Opened "' + file.name + '": ' + answer.format + ".");
      // With a mouse, typing can start at once; on a touch screen a focused
      // box would pop up the keyboard unasked.
      if (window.matchMedia("(pointer: fine)").matches) boxes[0].focus();
      performance.measure("orlen2-open", { start: read });
    } catch (error) {
      say(failure("open", file.name, error.message) + "." + stillOpen(), true);
    } finally {
      setBusy(false);
    }
  }

  function removeFolder(folder) {
    for (const entry of core.FS.readdir(folder))
      if (entry !== "." && entry !== "..") core.FS.unlink(folder + "/" + entry);
    core.FS.chdir("/");
    core.FS.rmdir(folder);
  }

  async function openWithPicker() {
    // Where the browser lets a page write back the file it opened, keep
    // the file's handle; elsewhere the file input gives a copy.
    if (window.showOpenFilePicker) {
      let handle;
      try {
        [handle] = await window.showOpenFilePicker({ multiple: false });
      } catch (error) {
        return; // Cancel keeps everything as it was
      }
      await open(await handle.getFile(), handle);
    } else {
      picker.click();
    }
  }

  async function dropped(event) {
    event.preventDefault();
    document.body.classList.remove("dragging");
    const list = event.dataTransfer;
    const files = list ? Array.from(list.files) : [];
    if (files.length !== 1) {
      if (files.length > 1)
        say("Open one save state at a time: " + files.length + " files were given, and none was opened.", true);
      return;
    }
    // The handle must be asked for while the drop is being handled.
    const item = list.items && list.items[0];
    const asked = item && item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null;
    let handle = null;
    try {
      handle = asked ? await asked : null;
    } catch (error) {
      handle = null;
    }
    await open(files[0], handle && handle.kind === "file" ? handle : null);
  }

  // --- Saving --------------------------------------------------------------

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  // Another program (the emulator) may have written the file since it was
  // opened: never put older values over newer ones without asking. Returns
  // false when the player says no.
  async function takeFileAsItIsNow() {
    const now = new Uint8Array(await (await opened.handle.getFile()).arrayBuffer());
    if (sameBytes(now, opened.bytes)) return true;
    const question = '"' + opened.name + '" has changed on disk since it was opened. Overwrite it with the values shown?';
    if (!window.confirm(question)) return false;
    core.FS.writeFile(opened.folder + "/" + opened.coreName, now);
    opened.bytes = now;
    return true;
  }

  async function writeInPlace(bytes) {
    if (opened.handle.requestPermission && (await opened.handle.requestPermission({ mode: "readwrite" })) !== "granted")
      throw new Error("the browser was not allowed to write the file");
    const writable = await opened.handle.createWritable();
    try {
      await writable.write(bytes);
    } catch (error) {
      await writable.abort();
      throw error;
    }
    await writable.close(); // the browser swaps the new contents in here
  }

  function utf8Length(text) {
    return new TextEncoder().encode(text).length;
  }

  // A name every browser saves a download under: characters some system
  // refuses become "_", and a long name is cut short, keeping its extension.
  function downloadName(name) {
    let clean = name.replace(/[\u0000-\u001f\u007f"*/:<>?\\|]/g, "_").replace(/^[\s.]+|[\s.]+$/g, "");
    if (!clean) clean = "state";
    if (utf8Length(clean) <= kLongestDownloadName) return clean;
    const dot = clean.lastIndexOf(".");
    const extension = dot > 0 && utf8Length(clean.slice(dot)) <= 16 ? clean.slice(dot) : "";
    const stem = Array.from(extension ? clean.slice(0, dot) : clean); // whole characters
    while (stem.length > 1 && utf8Length(stem.join("") + "~" + extension) > kLongestDownloadName) stem.pop();
    return stem.join("").replace(/[\s.]+$/, "") + "~" + extension;
  }

  function download(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // Where the browser has a save dialog of its own, the player picks the
  // file and the page knows it was written; that file is the one later
  // Saves write in place. Null when the player closed the dialog;
  // undefined when the browser would not show it (no key or click left to
  // show it for), and the state is downloaded instead.
  async function saveThroughDialog(bytes, name) {
    let handle;
    try {
      handle = await window.showSaveFilePicker({ suggestedName: name, id: "orlen2-states" });
    } catch (error) {
      return error.name === "AbortError" ? null : undefined;
    }
    const writable = await handle.createWritable();
    try {
      await writable.write(bytes);
    } catch (error) {
      await writable.abort();
      throw error;
    }
    await writable.close();
    return handle;
  }

  async function save() {
    if (!opened) {
      say(kNothingOpen, true);
      return;
    }
    if (busy) {
      say((saving ? 'Still saving "' : 'Still opening "') + opened.name + '": this Save was not run.', true);
      return;
    }
    setBusy(true);
    setSaving(true);
    say('Saving "' + opened.name + '"\u2026');
    const started = performance.now();
    try {
      if (opened.handle && !(await takeFileAsItIsNow())) {
        say("Nothing was saved.");
        return;
      }
      core.FS.chdir(opened.folder);
      boxes.forEach((box, index) => core.setText(index, box.value));
      const answer = JSON.parse(core.save(opened.coreName, spells.textContent, items.textContent, thrust.checked ? 1 : 0));
      if (!answer.ok) {
        say(answer.message, true);
        return;
      }
      const bytes = core.FS.readFile(opened.folder + "/" + opened.coreName);
      performance.measure("orlen2-save", { start: started }); // the rest is the browser's
      // Values that are already saved give the player no second file to
      // tell from the first.
      if (sameBytes(bytes, opened.bytes)) {
        markSaved();
        say('Nothing to save: "' + opened.name + '" already holds these values' + (opened.handle ? "." : ", so nothing was downloaded."));
        return;
      }
      const handed = performance.now();
      let inPlaceFailed = null;
      if (opened.handle) {
        try {
          await writeInPlace(bytes);
          opened.bytes = bytes;
          markSaved();
          keepForGood();
          say('Saved "' + opened.name + '" in place.');
          performance.measure("orlen2-handover", { start: handed });
          return;
        } catch (error) {
          inPlaceFailed = error.message;
        }
      }
      const name = downloadName(opened.name);
      const handle = window.showSaveFilePicker ? await saveThroughDialog(bytes, name) : undefined;
      if (handle === null) {
        say("Nothing was saved: the save dialog was closed.");
        return;
      }
      if (handle) {
        const wasNamed = opened.name;
        opened.handle = handle;
        opened.name = handle.name;
        opened.bytes = bytes;
        $("file-name").textContent = handle.name;
        markSaved();
        keepForGood();
        performance.measure("orlen2-handover", { start: handed });
        const saved = 'Saved the edited state as "' + handle.name + '"; Save now writes to that file.';
        if (inPlaceFailed !== null)
          say('Could not save "' + wasNamed + '" in place (' + inPlaceFailed + "). " + saved, true);
        else say(saved);
        return;
      }
      opened.bytes = bytes;
      download(bytes, name);
      markSaved();
      keepForGood();
      performance.measure("orlen2-handover", { start: handed });
      // The page cannot know whether the browser wrote the file, nor what
      // it named it: a browser that has a file of that name already adds a
      // number ("name (1)"), and that older file holds an older edit.
      const handedOver =
        'handed to your browser to download, with the newest values, as "' +
        name +
        '" or, where your downloads hold a file of that name already, under a name your browser makes of it. Use the newest download: put it where your emulator keeps its states as "' +
        opened.name +
        '", in place of the old file.';
      if (inPlaceFailed !== null)
        say('Could not save "' + opened.name + '" in place (' + inPlaceFailed + "); the state is " + handedOver, true);
      else say("The edited state is " + handedOver);
    } catch (error) {
      say(failure("save", opened.name, error.message), true);
    } finally {
      setSaving(false);
      setBusy(false);
    }
  }

  // --- Wiring --------------------------------------------------------------

  function toggle(button) {
    // Anything but the exact OFF caption becomes OFF, as in the window.
    const captions = kCaptions[button.id];
    button.textContent = button.textContent === captions.off ? captions.on : captions.off;
    button.setAttribute("aria-pressed", String(button.textContent === captions.on));
    markUnsaved();
  }

  function wire() {
    openButton.addEventListener("click", openWithPicker);
    picker.addEventListener("change", () => {
      const file = picker.files && picker.files[0];
      if (file) open(file, null).finally(() => (picker.value = ""));
    });
    // The form is never sent: Save is a button of its own, and a double
    // click on it is one save.
    $("editor").addEventListener("submit", (event) => event.preventDefault());
    saveButton.addEventListener("click", (event) => {
      if (event.detail <= 1) save();
    });
    spells.addEventListener("click", () => toggle(spells));
    items.addEventListener("click", () => toggle(items));
    thrust.addEventListener("change", markUnsaved);
    document.addEventListener("keydown", (event) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      // A key held down repeats: one press, one save.
      if (event.repeat && event.key.toLowerCase() === "s") {
        event.preventDefault();
        return;
      }
      const key = event.key.toLowerCase();
      if (key === "o") {
        event.preventDefault();
        if (!busy && core) openWithPicker();
      } else if (key === "s") {
        event.preventDefault();
        save();
      }
    });
    const zone = document.body;
    zone.addEventListener("dragover", (event) => {
      event.preventDefault();
      zone.classList.add("dragging");
    });
    zone.addEventListener("dragleave", (event) => {
      if (event.target === zone || !zone.contains(event.relatedTarget)) zone.classList.remove("dragging");
    });
    zone.addEventListener("drop", dropped);
  }

  // --- The app: offline, updated whole, and handed files by other apps -----

  function note(text) {
    const line = $("version-note");
    line.textContent = text;
    line.hidden = false;
  }

  function versionOf(worker) {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = (event) => resolve(event.data);
      worker.postMessage("version", [channel.port2]);
      setTimeout(() => resolve(null), 2000);
    });
  }

  // The site's page keeps its files in a service worker; the one-file page
  // names no manifest and needs none.
  const kKeepsFiles = Boolean(document.querySelector('link[rel="manifest"]'));
  function workers() {
    return kKeepsFiles && "serviceWorker" in navigator ? navigator.serviceWorker : null;
  }

  // A version that arrived while the editor last ran is taken now, before
  // anything is open: the page starts again from its cache. Returns false
  // when it does. A first visit has no worker yet and waits for nothing.
  async function takeNewVersion() {
    const container = workers();
    if (!container || !container.controller) return true;
    try {
      const registration = await container.getRegistration("./");
      if (registration && registration.waiting) {
        container.addEventListener("controllerchange", () => location.reload());
        registration.waiting.postMessage("take-over");
        return false;
      }
    } catch (error) {
      // The page runs as it is.
    }
    return true;
  }

  // Resolves with the registration's active worker, or with null when its
  // first version failed to keep the files.
  function activeWorker(container, registration) {
    return new Promise((resolve) => {
      container.ready.then((ready) => resolve(ready.active));
      const worker = registration.installing;
      if (worker)
        worker.addEventListener("statechange", () => {
          if (worker.state === "redundant" && !registration.active) resolve(null);
        });
    });
  }

  // Once the page is ready, on the side: the first start registers the
  // worker, which keeps the site's files (finding them in the browser's
  // cache, as the page has just fetched them); later the browser looks for
  // a new version by itself, and the page says when one has arrived.
  // `data-offline` tells whether the page would start with no network.
  async function keepOffline() {
    if (!kKeepsFiles) return; // the one-file page keeps nothing
    const container = workers();
    const root = document.documentElement;
    if (!container) {
      root.dataset.offline = "not kept"; // the page works with the network
      return;
    }
    try {
      const registration =
        (await container.getRegistration("./")) || (await container.register("sw.js", { scope: "./" }));
      registration.addEventListener("updatefound", () => {
        const worker = registration.installing;
        worker.addEventListener("statechange", () => {
          if (worker.state === "installed" && container.controller)
            note("A new version of the editor has arrived; it is used from the next start.");
        });
      });
      const active = await activeWorker(container, registration);
      root.dataset.offline = active ? "kept" : "not kept";
      const version = active && (await versionOf(active));
      const last = localStorage.getItem("orlen2-version");
      if (version && last && version !== last) note("The editor has been updated to a new version since it last ran.");
      if (version) localStorage.setItem("orlen2-version", version);
    } catch (error) {
      // Without a service worker (or storage) the page still works, with the network.
      if (!root.dataset.offline) root.dataset.offline = "not kept";
    }
  }

  // A file handed over by another app: "Open with" on a desktop (with a
  // handle, so Save writes it back where the browser allows it), or a
  // share on a phone, which the service worker keeps for the page.
  function takeLaunches() {
    if (!("launchQueue" in window)) return;
    window.launchQueue.setConsumer(async (launch) => {
      const handles = (launch.files || []).filter((handle) => handle.kind === "file");
      if (handles.length > 1)
        say("Open one save state at a time: " + handles.length + " files were given, and none was opened.", true);
      else if (handles.length === 1) await open(await handles[0].getFile(), handles[0]);
    });
  }

  async function takeShared() {
    if (!new URLSearchParams(location.search).has("shared") || !("caches" in window)) return;
    history.replaceState(null, "", location.pathname); // a reload does not open it again
    const store = await caches.open("orlen2-shared");
    const address = new URL("shared-state", location.href.replace(/[^/]*$/, ""));
    const response = await store.match(address);
    await store.delete(address);
    if (!response) {
      say("The file shared with the editor did not arrive. Share it again, or open it here.", true);
      return;
    }
    const count = Number(response.headers.get("X-Count") || "1");
    const name = decodeURIComponent(response.headers.get("X-Name") || "state");
    if (count > 1) {
      say("Open one save state at a time: " + count + " files were shared, and none was opened.", true);
      return;
    }
    await open(new File([await response.blob()], name), null);
  }

  // The one-file page carries the core's WebAssembly inside it.
  function inlineWasm() {
    const data = document.getElementById("orlen2-wasm");
    if (!data) return undefined;
    const text = atob(data.textContent.trim());
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  // The core's files could not be fetched: the connection's fault, not the
  // browser's. Each engine words it otherwise.
  function downloadFailed(error) {
    return /fetch|network|load failed|failed to load|could not connect/i.test(String((error && error.message) || error));
  }
  function offerRetry() {
    say("Could not download the editor; check the connection and try again.", true);
    const retry = document.createElement("button");
    retry.type = "button";
    retry.id = "retry";
    retry.textContent = "Retry";
    retry.addEventListener("click", () => location.reload());
    $("save").before(retry);
  }

  async function start() {
    wire();
    try {
      const options = { print: () => {}, printErr: () => {} };
      const wasm = inlineWasm();
      if (wasm) options.wasmBinary = wasm;
      const module = await Orlen2Core(options);
      core = {
        FS: module.FS,
        fields: module.cwrap("orlen2_fields", "string", []),
        open: module.cwrap("orlen2_open", "string", ["string"]),
        edit: module.cwrap("orlen2_edit", "string", ["number", "string"]),
        setText: module.cwrap("orlen2_set_text", null, ["number", "string"]),
        save: module.cwrap("orlen2_save", "string", ["string", "string", "string", "number"]),
        warmUp: module.cwrap("orlen2_warm_up", null, []),
        mayOpen: module.cwrap("orlen2_may_open", "string", ["string", "number"]),
        failure: module.cwrap("orlen2_failure", "string", ["string", "string", "string"]),
      };
      core.FS.mkdir("/states");
      layOut(JSON.parse(core.fields()));
      if (!(await takeNewVersion())) return;
      // Everything is here: from now on the page may fetch nothing at all.
      const policy = document.createElement("meta");
      policy.httpEquiv = "Content-Security-Policy";
      policy.content = "connect-src 'none'";
      document.head.append(policy);
      setBusy(false);
      document.documentElement.dataset.ready = "true";
      performance.mark("orlen2-ready");
      // The browser compiles the core's code as it is first run: run the
      // paths of an open and a save once now, before the player's own.
      setTimeout(() => {
        core.warmUp();
        document.documentElement.dataset.warm = "true";
      }, 0);
      keepOffline();
      takeLaunches();
      await takeShared();
    } catch (error) {
      // The site's page cannot load its WebAssembly from disk; the one-file page can.
      if (location.protocol === "file:" && !document.getElementById("orlen2-wasm"))
        say("This page needs a web server. To use the editor from disk, open orlen2-editor.html instead.", true);
      else if (!navigator.onLine || downloadFailed(error)) offerRetry();
      else say("The editor could not start in this browser: " + (error.message || error), true);
    }
  }

  start();
})();
