"""The GNOME Files extension, loaded as nautilus-python loads it, against the real bindings:
which selections it offers an item for, and the command line each item starts."""
import importlib.machinery
import sys
import types
import unittest
from unittest import mock

from gi.repository import Gio

EXTENSION = sys.argv.pop(1)


def load():
    loader = importlib.machinery.SourceFileLoader("quavine_extension", EXTENSION)
    module = types.ModuleType(loader.name)
    loader.exec_module(module)
    return module


class Item:
    """Stands in for a Nautilus.FileInfo: the calls the extension makes of it."""

    def __init__(self, uri, folder=False):
        self.uri, self.folder = uri, folder

    def get_uri_scheme(self):
        return self.uri.split(":", 1)[0]

    def get_location(self):
        return Gio.File.new_for_uri(self.uri)

    def is_directory(self):
        return self.folder


class NautilusExtensionTest(unittest.TestCase):
    def setUp(self):
        self.module = load()
        self.menu = self.module.QuavineMenu()

    def started(self, items):
        """The label of the one item offered and the command it starts."""
        self.assertEqual(len(items), 1)
        with mock.patch.object(self.module.subprocess, "Popen") as popen:
            items[0].activate()
        popen.assert_called_once()
        return items[0].props.label, popen.call_args.args[0]

    def test_files_are_offered_for_renaming_with_their_paths(self):
        files = [Item("file:///home/ann/Photos/IMG_1.jpg"), Item("file:///home/ann/Photos/-x%20y.jpg")]
        self.assertEqual(self.started(self.menu.get_file_items(files)),
                         ("Rename with Quavine",
                          ["quavine", "--", "/home/ann/Photos/IMG_1.jpg", "/home/ann/Photos/-x y.jpg"]))
        # The API of Nautilus 3 gives the window first.
        self.assertEqual(len(self.menu.get_file_items(None, files)), 1)

    def test_a_folder_is_offered_for_opening(self):
        folder = Item("file:///home/ann/Photos", folder=True)
        self.assertEqual(self.started(self.menu.get_file_items([folder])),
                         ("Open with Quavine", ["quavine", "--", "/home/ann/Photos"]))
        self.assertEqual(self.started(self.menu.get_background_items(folder)),
                         ("Open with Quavine", ["quavine", "--", "/home/ann/Photos"]))

    def test_nothing_is_offered_for_what_the_program_cannot_take(self):
        cases = {
            "nothing selected": [],
            "a remote file": [Item("sftp://host/a.jpg")],
            "files and a folder": [Item("file:///a.jpg"), Item("file:///b", folder=True)],
            "two folders": [Item("file:///a", folder=True), Item("file:///b", folder=True)],
        }
        for name, files in cases.items():
            with self.subTest(name):
                self.assertEqual(self.menu.get_file_items(files), [])
        self.assertEqual(self.menu.get_background_items(Item("trash:///", folder=True)), [])


if __name__ == "__main__":
    unittest.main()
