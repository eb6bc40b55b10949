# "Rename with Quavine" on the files selected in GNOME Files, and "Open with Quavine" on a
# folder, for nautilus-python. Only local files are offered: the program takes paths.
import subprocess

import gi

try:
    gi.require_version("Nautilus", "4.0")
except ValueError:
    gi.require_version("Nautilus", "3.0")
from gi.repository import GObject, Nautilus  # noqa: E402

PROGRAM = "quavine"


def _local_path(item):
    if item.get_uri_scheme() != "file":
        return None
    location = item.get_location()
    return location.get_path() if location is not None else None


def _start(paths):
    # "--": a name that begins with "-" is a path, not an option.
    subprocess.Popen([PROGRAM, "--"] + paths, close_fds=True, start_new_session=True)


class QuavineMenu(GObject.GObject, Nautilus.MenuProvider):
    def _item(self, name, label, tip, paths):
        item = Nautilus.MenuItem(name="Quavine::" + name, label=label, tip=tip,
                                 icon="org.belvarn.Quavine")
        item.connect("activate", lambda *_: _start(paths))
        return item

    def _folder_item(self, folder):
        path = _local_path(folder)
        if path is None:
            return []
        return [self._item("Open", "Open with Quavine", "Show this folder in Quavine", [path])]

    # The window comes first with the API of Nautilus 3 and is not given with that of 4.
    def get_file_items(self, *args):
        files = args[-1]
        if not files:
            return []
        if len(files) == 1 and files[0].is_directory():
            return self._folder_item(files[0])
        paths = [_local_path(f) for f in files]
        if any(p is None for p in paths) or any(f.is_directory() for f in files):
            return []
        return [self._item("Rename", "Rename with Quavine",
                           "Rename or copy the selected files with Quavine", paths)]

    def get_background_items(self, *args):
        return self._folder_item(args[-1])
