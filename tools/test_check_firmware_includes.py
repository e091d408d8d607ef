#!/usr/bin/env python3
"""Shows that the include check refuses an upward include, an emulator include and a stale
allowlist entry, and lets downward and allowlisted includes pass (run by CTest)."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_firmware_includes as check  # noqa: E402


def tree(files):
    folder = tempfile.TemporaryDirectory()
    for name, text in files.items():
        path = pathlib.Path(folder.name) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return folder


class LayerCheck(unittest.TestCase):
    def problems(self, files, allowed=None):
        with tree(files) as root:
            return check.check(pathlib.Path(root), allowed if allowed is not None else {})

    def test_a_new_upward_include_is_refused(self):
        problems = self.problems({
            "setup_model/Model.cpp": '#include "efi/Uefi.h"\n#include "boot/HookTable.h"\n',
            "boot/HookTable.h": "",
        })
        self.assertEqual(len(problems), 1)
        self.assertIn("setup_model/Model.cpp:2", problems[0])
        self.assertIn("boot/HookTable.h", problems[0])

    def test_the_real_allowlist_does_not_cover_a_new_upward_include(self):
        problems = self.problems({"engine_ui/Box.cpp": '#include "gui/core/View.h"\n'},
                                 {k: v for k, v in check.UPWARD_ALLOWED.items()
                                  if k[0] == "engine_ui/Box.cpp"})
        self.assertEqual(len(problems), 1)
        self.assertIn("gui/core", problems[0])

    def test_own_and_lower_layers_pass(self):
        self.assertEqual(self.problems({
            "gui/core/View.cpp": '#include "gui/core/View.h"\n#include "boot/BmpDecode.h"\n'
                                 '#include "setup_model/HelperLib.h"\n#include "efi/Uefi.h"\n',
            "boot/Flow.cpp": '#include "setup_model/HookPoints.h"\n',
        }), [])

    def test_an_allowlisted_include_passes_and_a_stale_entry_fails(self):
        allowed = {("setup_model/A.cpp", "boot/B.h"): "reason"}
        self.assertEqual(self.problems({"setup_model/A.cpp": '#include "boot/B.h"\n'}, allowed), [])
        problems = self.problems({"setup_model/A.cpp": '#include "efi/Uefi.h"\n'}, allowed)
        self.assertEqual(len(problems), 1)
        self.assertIn("is gone", problems[0])

    def test_the_emulator_and_the_cxx_library_stay_out(self):
        problems = self.problems({"boot/X.cpp": '#include "emu/Platform.h"\n#include <vector>\n'})
        self.assertEqual(len(problems), 2)

    def test_every_allowlist_entry_runs_upward_and_has_a_reason(self):
        for (source, header), reason in check.UPWARD_ALLOWED.items():
            self.assertGreater(check.layer_of(header), check.layer_of(source), source)
            self.assertTrue(reason.strip(), source)


if __name__ == "__main__":
    unittest.main()
