#!/usr/bin/python3
"""What a screen reader hears of the editor, asked through AT-SPI.

Starts the real editor on a private X server (Xvfb) and a private session
bus with the accessibility bus, opens a state given on its command line,
and checks the accessible tree: the gauges are progress bars with their
value and range, the two toggles say whether they are on, and the About
window's title, note and picture have names.

Usage: accessibility_test.py ORLEN2_EDITOR   (run inside dbus-run-session)
Needs Debian's xvfb, at-spi2-core and python3-pyatspi.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

EDITOR = sys.argv[1]
failures = []


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what)
    if not condition:
        failures.append(what)


def wait_for(find, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    return None


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def named(root, role, name):
    for node in walk(root):
        if node.getRoleName() == role and node.name == name:
            return node
    return None


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def main():
    work = tempfile.mkdtemp(prefix="orlen2-a11y-")
    state = os.path.join(work, "orlen2.st0")
    data = bytearray(os.urandom(16384))
    data[0x2700], data[0x2774], data[0x2773] = 3, 200, 120  # lives, life, magic
    with open(state, "wb") as f:
        f.write(data)

    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"],
                            stdout=subprocess.PIPE)
    processes = [xvfb]
    try:
        display = ":" + xvfb.stdout.readline().decode().strip()
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1", HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_RUNTIME_DIR=work)
        # In a group of its own: the bus it starts is ended with it.
        processes.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                                          start_new_session=True))
        time.sleep(1)
        processes.append(subprocess.Popen([EDITOR, state], env=env))

        desktop = pyatspi.Registry.getDesktop(0)

        def editor_app():
            for app in desktop:
                if app is not None and app.name in ("Orlen 2 Editor", "orlen2-editor"):
                    return app if named(app, "progress bar", "Magic") else None
            return None

        app = wait_for(editor_app)
        check(app is not None, "the editor appears on the accessibility bus with its gauges")
        if app is None:
            return

        for name, value in (("Life", 200), ("Magic", 120)):
            gauge = named(app, "progress bar", name)
            v = gauge.queryValue() if gauge else None
            check(gauge is not None, f"the gauge {name} is a progress bar named \"{name}\"")
            check(v is not None and (v.currentValue, v.minimumValue, v.maximumValue) == (value, 0, 255),
                  f"{name} reports {value} of 255 (got {v and (v.currentValue, v.minimumValue, v.maximumValue)})")

        # Qt reports a button that keeps a checked state as a check box.
        spells = named(app, "check box", "Have all Spells")
        items = named(app, "check box", "Have all Items")
        check(spells is not None and items is not None, "both toggles are named without their padded state word")
        if spells and items:
            check(not checked(spells) and not checked(items), "both toggles start unchecked (OFF)")
            action = spells.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            index = names.index("Toggle") if "Toggle" in names else names.index("Press")
            action.doAction(index)
            check(wait_for(lambda: checked(spells), 5) is True, "pressing Have all Spells makes it checked (ON)")
            check(not checked(items), "Have all Items stays unchecked")

        lives = named(app, "text", "Lives")
        check(lives is not None and lives.queryText().getText(0, -1) == "3", "the Lives box is named and holds 3")

        about_item = named(app, "menu item", "About")
        check(about_item is not None, "Help > About is a menu item")
        if about_item:
            # The About window is modal: the editor answers the action only
            # once it closes. Ask without waiting long for that answer.
            pyatspi.setTimeout(1000, 15000)
            try:
                about_item.queryAction().doAction(0)
            except Exception:  # the reply's time-out; the window is open
                pass
            pyatspi.setTimeout(25000, 60000)

            def about_window():
                for node in walk(app):
                    if node.getRoleName() == "dialog" and node.name.startswith("About "):
                        return node
                return None

            about = wait_for(about_window, 10)
            check(about is not None, "the About window appears")
            if about:
                check(named(about, "label", "About: Orlen 2 (nes) S.S.E") is not None, "its title is a named label")
                check(any(n.name == "About this program" for n in walk(about)), "its note is named")
                check(any(n.name == "Orlen 2 Editor icon" for n in walk(about)), "its picture is named")
    finally:
        for process in reversed(processes):
            try:
                os.killpg(process.pid, 9) if process.pid == os.getpgid(process.pid) else process.kill()
            except ProcessLookupError:
                pass
            process.wait()
        subprocess.run(["rm", "-rf", work], check=False)

    print(f"{len(failures)} failed" if failures else "all accessibility checks passed")


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
