#!/usr/bin/python3
"""Checks what makes the Windows release, from Linux: the resource script compiles with
mingw-w64's windres and holds the icon, the version and the manifest; the manifest says what
the app needs of Windows; the icon has every size; the installer script matches the app's
single-instance lock; the Windows CI recipe and the vcpkg manifest parse.

Run by CTest (tests/CMakeLists.txt), which passes the paths and the expected values.
"""

import argparse
import json
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import yaml

ICON_SIZES = {16, 20, 24, 32, 40, 48, 64, 128, 256}
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

ARGS = None


def read_resources(path):
    """The entries of a .res file: {(type, name): data}, ordinals as ints."""

    def read_id(blob, at):
        if struct.unpack_from("<H", blob, at)[0] == 0xFFFF:
            return struct.unpack_from("<H", blob, at + 2)[0], at + 4
        end = at
        while struct.unpack_from("<H", blob, end)[0] != 0:
            end += 2
        return blob[at:end].decode("utf-16-le"), end + 2

    blob = pathlib.Path(path).read_bytes()
    entries = {}
    at = 0
    while at < len(blob):
        data_size, header_size = struct.unpack_from("<II", blob, at)
        kind, after = read_id(blob, at + 8)
        name, _ = read_id(blob, after)
        data = blob[at + header_size : at + header_size + data_size]
        if data_size:  # the file opens with an empty entry
            entries[(kind, name)] = data
        at += header_size + data_size
        at += -at % 4
    return entries


def image_size(data):
    """Width and height of an icon image: a PNG, or a bitmap whose height counts its mask too."""
    if data.startswith(PNG_SIGNATURE):
        return struct.unpack_from(">II", data, 16)
    header_size, width, height = struct.unpack_from("<Iii", data, 0)
    assert header_size == 40, f"not a BITMAPINFOHEADER ({header_size})"
    return width, height // 2


def version_strings(data):
    """The StringFileInfo values of a version resource, by key."""
    text = data.decode("utf-16-le", errors="replace")
    keys = ["CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
            "OriginalFilename", "ProductName", "ProductVersion"]
    found = {}
    for key in keys:
        match = re.search(re.escape(key) + r"\x00+([^\x00]*)\x00", text)
        if match:
            found[key] = match.group(1)
    return found


def fixed_version(data):
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    assert at >= 0, "no VS_FIXEDFILEINFO"
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


class ResourceScript(unittest.TestCase):
    def compile(self, *defines):
        out = pathlib.Path(self.folder.name) / f"merchant-desk{''.join(defines)}.res"
        result = subprocess.run(
            [ARGS.windres, *[f"-D{d}" for d in defines], "-i", ARGS.rc, "-O", "res", "-o", str(out)],
            capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return read_resources(out)

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def test_mingw_build_embeds_the_manifest(self):
        resources = self.compile("MD_EMBED_MANIFEST")
        self.assertEqual(resources[(RT_MANIFEST, 1)], pathlib.Path(ARGS.manifest).read_bytes())

    def test_msvc_build_leaves_the_manifest_to_the_linker(self):
        resources = self.compile()
        self.assertFalse([key for key in resources if key[0] == RT_MANIFEST])

    def test_icon_group_holds_every_size(self):
        resources = self.compile("MD_EMBED_MANIFEST")
        group = resources[(RT_GROUP_ICON, 1)]
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual(kind, 1)
        sizes = set()
        for index in range(count):
            width, height, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
            width, height = width or 256, height or 256
            self.assertEqual((width, height), image_size(resources[(RT_ICON, icon_id)]))
            self.assertEqual(bits, 32)
            sizes.add(width)
        self.assertEqual(sizes, ICON_SIZES)

    def test_version_resource_names_the_product_and_its_version(self):
        resources = self.compile("MD_EMBED_MANIFEST")
        version = resources[(RT_VERSION, 1)]
        major, minor, patch = (int(part) for part in ARGS.version.split("."))
        self.assertEqual(fixed_version(version), (major, minor, patch, 0))
        self.assertEqual(version_strings(version), {
            "CompanyName": ARGS.company,
            "FileDescription": "Merchant Desk",
            "FileVersion": ARGS.version,
            "InternalName": "merchant-desk",
            "LegalCopyright": f"Copyright (C) {ARGS.company}",
            "OriginalFilename": "merchant-desk.exe",
            "ProductName": "Merchant Desk",
            "ProductVersion": ARGS.version,
        })


class Manifest(unittest.TestCase):
    NS = {
        "asm1": "urn:schemas-microsoft-com:asm.v1",
        "asm3": "urn:schemas-microsoft-com:asm.v3",
        "compat": "urn:schemas-microsoft-com:compatibility.v1",
        "ws2005": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
        "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
        "ws2019": "http://schemas.microsoft.com/SMI/2019/WindowsSettings",
    }

    def setUp(self):
        self.root = ET.parse(ARGS.manifest).getroot()

    def one(self, path):
        found = self.root.findall(path, self.NS)
        self.assertEqual(len(found), 1, path)
        return found[0]

    def test_is_an_assembly_manifest(self):
        self.assertEqual(self.root.tag, "{urn:schemas-microsoft-com:asm.v1}assembly")
        self.assertEqual(self.root.get("manifestVersion"), "1.0")

    def test_runs_as_the_invoker(self):
        level = self.one("asm3:trustInfo/asm3:security/asm3:requestedPrivileges/asm3:requestedExecutionLevel")
        self.assertEqual(level.get("level"), "asInvoker")
        self.assertEqual(level.get("uiAccess"), "false")

    def test_is_per_monitor_v2_dpi_aware(self):
        settings = "asm3:application/asm3:windowsSettings/"
        awareness = [part.strip() for part in self.one(settings + "ws2016:dpiAwareness").text.split(",")]
        self.assertEqual(awareness[0], "PerMonitorV2")
        self.assertEqual(self.one(settings + "ws2005:dpiAware").text, "true/pm")

    def test_uses_utf8_as_active_code_page(self):
        page = self.one("asm3:application/asm3:windowsSettings/ws2019:activeCodePage")
        self.assertEqual(page.text, "UTF-8")

    def test_supports_windows_10_and_11(self):
        supported = self.root.findall("compat:compatibility/compat:application/compat:supportedOS", self.NS)
        self.assertIn(WINDOWS_10_AND_11, [os.get("Id") for os in supported])


class Icon(unittest.TestCase):
    def test_has_every_size_from_16_to_256(self):
        blob = pathlib.Path(ARGS.icon).read_bytes()
        reserved, kind, count = struct.unpack_from("<HHH", blob, 0)
        self.assertEqual((reserved, kind), (0, 1))
        sizes = set()
        for index in range(count):
            width, height, _, _, _, bits, length, offset = struct.unpack_from("<BBBBHHII", blob, 6 + 16 * index)
            width, height = width or 256, height or 256
            self.assertEqual(bits, 32)
            self.assertLessEqual(offset + length, len(blob))
            image = blob[offset:offset + length]
            self.assertEqual(image_size(image), (width, height))
            # The largest is a PNG, which keeps the file small.
            self.assertEqual(image.startswith(PNG_SIGNATURE), width == 256)
            sizes.add(width)
        self.assertEqual(sizes, ICON_SIZES)


class Installer(unittest.TestCase):
    def setUp(self):
        self.script = pathlib.Path(ARGS.nsis_template).read_text()

    def test_installs_per_user_without_elevation(self):
        self.assertRegex(self.script, r"(?m)^RequestExecutionLevel user$")
        self.assertRegex(self.script, r'(?m)^InstallDir "\$LOCALAPPDATA\\Programs\\')
        self.assertNotIn("HKLM", self.script)
        self.assertNotIn("SHCTX", self.script)

    def test_looks_for_the_lock_the_app_takes(self):
        source = pathlib.Path(ARGS.single_instance_source).read_text()
        app_lock = re.search(r'lockFileName\(\) \{\s*[^}]*?QStringLiteral\("([^"]+)"\)', source).group(1)
        packaging = pathlib.Path(ARGS.root_cmake).read_text()
        self.assertIn(f'set(CPACK_MD_LOCK_FILE "{app_lock}")', packaging)
        self.assertIn("@CPACK_MD_LOCK_FILE@", self.script)


class Recipes(unittest.TestCase):
    def test_workflow_is_yaml_for_a_windows_runner(self):
        workflow = yaml.safe_load(pathlib.Path(ARGS.workflow).read_text())
        # YAML 1.1 reads the bare key "on" as true.
        self.assertTrue("on" in workflow or True in workflow)
        jobs = workflow["jobs"]
        self.assertTrue(jobs)
        steps = []
        for job in jobs.values():
            self.assertTrue(str(job["runs-on"]).startswith("windows"))
            steps += job["steps"]
        commands = "\n".join(str(step.get("run", "")) for step in steps)
        for needed in ("aqt install-qt", "--preset release", "ctest", "cpack", "signtool"):
            self.assertIn(needed, commands)
        self.assertTrue(any(str(step.get("uses", "")).startswith("actions/upload-artifact") for step in steps))
        signing = [step for step in steps if "signtool" in str(step.get("run", ""))]
        self.assertTrue(all("secrets." in str(step.get("if", "")) or "env." in str(step.get("if", ""))
                            for step in signing))

    def test_vcpkg_manifest_is_json_with_a_pinned_baseline(self):
        manifest = json.loads(pathlib.Path(ARGS.vcpkg).read_text())
        self.assertRegex(manifest["builtin-baseline"], r"^[0-9a-f]{40}$")
        names = {dep if isinstance(dep, str) else dep["name"] for dep in manifest["dependencies"]}
        self.assertIn("rlottie", names)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("windres", "rc", "manifest", "icon", "nsis-template", "single-instance-source",
                   "root-cmake", "workflow", "vcpkg", "version", "company"):
        parser.add_argument("--" + option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
