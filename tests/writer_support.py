"""What the tests of another program writing a state while ours saves it
share: the tool, the states the other program saves (each numbered in
# of Magic Containers), and what a round leaves beside the file."""
import json
import os
import shutil
import subprocess


class Tool:
    def __init__(self, path):
        self.path = path

    def run(self, *args):
        return subprocess.run([self.path, *args], capture_output=True)

    def magic_containers(self, path):
        """The number the file holds, or None and why it could not be read."""
        shown = self.run("show", "--json", path)
        if shown.returncode != 0:
            return None, shown.stderr.decode(errors="replace").strip()
        return json.loads(shown.stdout)[0]["magic_containers"], ""

    def numbered_saves(self, fixture, path, numbers):
        """The fixture's state with each of `numbers` in # of Magic
        Containers, as the other program would save it; made at `path`."""
        saves = []
        for number in numbers:
            shutil.copyfile(fixture, path)
            if self.run("set", path, "--magic-containers", str(number)).returncode != 0:
                raise SystemExit(f"could not prepare {os.path.basename(path)}")
            with open(path, "rb") as f:
                saves.append(f.read())
        return saves


def clear_leftovers(folder, name):
    """The files beside `name` in its folder (none should be), removed so
    that the next round starts clean."""
    left = sorted(set(os.listdir(folder)) - {name})
    for stray in left:
        os.remove(os.path.join(folder, stray))
    return left
